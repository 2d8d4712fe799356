// The host's in-memory scene: building and editing it in code and evaluating it at a time (scene
// files are host/scene_file.h, plug-in loading host/plugin_library.h). Plug-ins read it through
// host_api.h only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <variant>

#include "host/host_api.h"

namespace orvane {

// Attribute value types.
enum class AttrType {
    Bool,
    Int,
    Double,
    String,
    Time,
    Double3,  // vectors and colours
    Matrix,
    IntArray,
    FloatArray,
    DoubleArray,
    PointArray,   // x, y, z, w
    VectorArray,  // float x, y, z
    Message,      // a connection point with no value ("message", "ignoredLights[i]")
    Compound,
};
const char* attrTypeName(AttrType type);
bool attrTypeFromName(std::string_view name, AttrType& type);

using Double3 = std::array<double, 3>;
using Value = std::variant<bool, int, double, std::string, Time, Double3, Matrix, IntArray,
                           FloatArray, DoubleArray, PointArray, FloatVectorArray>;

enum class Interpolation { Step, Linear, Smooth };
const char* interpolationName(Interpolation interpolation);
bool interpolationFromName(std::string_view name, Interpolation& interpolation);

// One key of an animated attribute. Times are frames in the scene's UI unit. Arrays are
// interpolated element by element and all keys of one attribute must have the same length.
struct Keyframe {
    double frame = 0;
    Value value;
    Interpolation interpolation = Interpolation::Linear;  // towards the next key
};

// Trim data of a NURBS surface, in its parameter space: control points are (u, v) in x and y with
// a weight w, Cartesian (not multiplied by w).
struct TrimCurveData {
    int degree = 1;
    PointArray cvs;
    DoubleArray knots;  // cvs.size() + degree - 1 values
};
struct TrimEdgeData {
    std::vector<TrimCurveData> curves;
};
struct TrimBoundaryData {
    std::vector<TrimEdgeData> edges;
};
struct TrimRegionData {
    std::vector<TrimBoundaryData> boundaries;
};

// A scene problem: what is wrong and where (file, node, attribute, index).
struct SceneError {
    std::string message;
};

// The scene. Node types are named as in scene files: "transform", "camera", "nurbsSurface",
// "nurbsCurve", "mesh", "ambientLight", "directionalLight", "pointLight", "spotLight", "lambert",
// "blinn", "phong", "shadingEngine", "objectSet", "renderGlobals", "resolution"; any other type is
// a plain dependency node. Every node gets its type's attributes with their defaults (see
// docs/scene-format.md). Angles are stored in degrees in attributes ("rotate", "shutterAngle",
// "coneAngle", "penumbraAngle"); function sets return radians.
class Scene {
  public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The scene the host works on; function sets, iterators and viewFrame read this one.
    static Scene& current();

    // Empties the scene: only the world root remains; settings back to their defaults (film,
    // playback 1 to 24, current time 1, no active camera). The time observer and the list of
    // files written are reset too, so that nothing of an earlier use reaches the next one.
    void clear();

    // A new node. DAG nodes go under `parent` (the world when null). Fails with SceneError for an
    // empty name, or a parent that is not a DAG node or would make a cycle. Names need not be
    // unique.
    Node createNode(const String& type, const String& name, Node parent = Node());
    // Another parent for a DAG node: a new instance, appended to the node's parent list.
    void addParent(Node child, Node parent);
    Node findNode(const String& nameOrPath) const;  // first node of that name, or a "|a|b" path
    NodeArray nodes() const;  // in creation order; the world and internal trim curves excluded
    Node world() const;

    // Sets an attribute's static value, creating a dynamic attribute of the value's type when the
    // node type has none of that name. Throws SceneError on a type mismatch. A value of the
    // attribute's own type is kept as it is given: pass a large array with std::move to store it
    // without a copy.
    void set(Node node, const String& attribute, Value value);
    // Adds an attribute of a given type (for Message and Compound, which have no Value).
    void addAttribute(Node node, const String& attribute, AttrType type, bool isArray = false);
    // Animates an attribute; keys are sorted by frame.
    void setKeys(Node node, const String& attribute, std::vector<Keyframe> keys);
    // Connects src ("node.attr") to dst ("node.attr" or "node.attr[3]"); a destination has one
    // source.
    void connect(Node src, const String& srcAttribute, Node dst, const String& dstAttribute);
    void setTrims(Node surface, std::vector<TrimRegionData> regions);
    const std::vector<TrimRegionData>& trims(Node surface) const;
    // Set membership: a whole node (all instances) or one instance.
    void addMember(Node set, Node member);
    void addMember(Node set, const DagPath& member);

    TimeUnit timeUnit() const;
    // Frame numbers (keys, playback range, current frame) keep their values in the new unit.
    void setTimeUnit(TimeUnit unit);
    void setPlaybackRange(double startFrame, double endFrame);
    double playbackStart() const;
    double playbackEnd() const;
    // Current time as a frame in the UI unit; setting it re-evaluates.
    void setCurrentFrame(double frame);
    double currentFrame() const;
    void setActiveCamera(const DagPath& camera);  // an invalid path means none
    DagPath activeCamera() const;
    // The translator options the scene asks for ("key=value;..."), which an export reads after
    // the translator's defaults and before the command line's.
    void setExportOptions(std::string options);
    const std::string& exportOptions() const;

    // Fills what a loaded file may leave out: a "defaultRenderGlobals" with a "defaultResolution"
    // node connected to its "resolution", and smooth normals for meshes that have none.
    void completeDefaults();

    // Called after every successful viewFrame with the new time (progress display, tests).
    void setTimeObserver(std::function<void(const Time&)> observer);
    // Files that plug-ins reported with notifyFileWritten since the last clear.
    const std::vector<std::string>& filesWritten() const;
    void clearFilesWritten();

    // Exchanges everything the two scenes hold, settings, observer and files written included.
    // Node handles keep pointing at the same nodes, which now belong to the other scene object.
    void swap(Scene& other) noexcept;

    struct Impl;
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
