// The Orvane host interface: what a plug-in sees of the host application and its scene.
//
// Everything here reads the host's one current scene (orvane::Scene::current(), host/scene.h) at the
// scene's current time. Function sets attach to a node or a DAG path and read it; they never own it.
// Conventions: matrices use row vectors (p' = p * M, translation in row 3); angles returned by
// function sets are radians; film apertures are inches, focal lengths millimetres.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#define ORVANE_EXPORT __declspec(dllexport)
#else
#define ORVANE_EXPORT __attribute__((visibility("default")))
#endif

// The plug-in interface version this host speaks. A plug-in exports it as the data symbol
// `orvaneInterfaceVersion` (see ORVANE_DECLARE_INTERFACE_VERSION) and the host refuses a library
// whose text differs.
#define ORVANE_INTERFACE_VERSION "200"
#define ORVANE_DECLARE_INTERFACE_VERSION \
    extern "C" ORVANE_EXPORT const char orvaneInterfaceVersion[] = ORVANE_INTERFACE_VERSION

namespace orvane {

struct NodeData;  // the scene's node record, host/scene.h
struct AttributeData;

enum class Status { Success = 0, Failure = 1 };
inline bool ok(Status s) { return s == Status::Success; }

// 8-bit text. Indices are byte positions counted from 0.
class String {
public:
    String() = default;
    String(const char* text) : text_(text ? text : "") {}
    String(std::string text) : text_(std::move(text)) {}
    String(std::string_view text) : text_(text) {}

    const char* asChar() const { return text_.c_str(); }
    const std::string& str() const { return text_; }
    unsigned length() const { return static_cast<unsigned>(text_.size()); }
    bool empty() const { return text_.empty(); }
    // Position of the last occurrence of c, or -1.
    int rindex(char c) const;
    int index(char c) const;
    // The bytes from start to end, both included; empty when the range is empty or outside.
    String substring(int start, int end) const;
    // Splits at every c; an empty text gives no pieces, "a;;b" gives "a", "", "b" and a trailing
    // separator gives no trailing empty piece.
    Status split(char c, std::vector<String>& pieces) const;
    // Leading optional sign and decimal digits after optional blanks, like atoi; 0 when there are none.
    int asInt() const;
    double asDouble() const;
    bool isInt() const;

    String operator+(const String& other) const { return String(text_ + other.text_); }
    String& operator+=(const String& other) {
        text_ += other.text_;
        return *this;
    }
    bool operator==(const String& other) const { return text_ == other.text_; }
    bool operator!=(const String& other) const { return text_ != other.text_; }
    bool operator<(const String& other) const { return text_ < other.text_; }

private:
    std::string text_;
};

// Time units, numbered as the host numbers them (film is code 6).
enum class TimeUnit {
    Invalid = 0,
    Hours = 1,
    Minutes = 2,
    Seconds = 3,
    Milliseconds = 4,
    Game = 5,       // 15 fps
    Film = 6,       // 24 fps
    Pal = 7,        // 25 fps
    Ntsc = 8,       // 30 fps
    Show = 9,       // 48 fps
    PalField = 10,  // 50 fps
    NtscField = 11  // 60 fps
};
// Frames per second of a unit (hours, minutes, seconds and milliseconds as fractions of a second).
double unitsPerSecond(TimeUnit unit);
// "film", "pal", "ntsc", "game", "show", "palf", "ntscf", "sec", "min", "hour", "millisec".
const char* timeUnitName(TimeUnit unit);
bool timeUnitFromName(std::string_view name, TimeUnit& unit);

// A moment: a value in a unit. Kept exactly for whole frames of every frame-based unit.
class Time {
public:
    Time() = default;
    Time(double value, TimeUnit unit);
    explicit Time(double value) : Time(value, uiUnit()) {}

    double value() const;  // in the unit it was built with
    TimeUnit unit() const { return unit_; }
    double as(TimeUnit unit) const;
    void setValue(double value) { *this = Time(value, unit_); }

    // The user-interface unit: the unit frame numbers are shown and keyed in.
    static TimeUnit uiUnit();
    static void setUIUnit(TimeUnit unit);

    bool operator==(const Time& o) const { return ticks_ == o.ticks_; }
    bool operator!=(const Time& o) const { return ticks_ != o.ticks_; }
    bool operator<(const Time& o) const { return ticks_ < o.ticks_; }
    bool operator<=(const Time& o) const { return ticks_ <= o.ticks_; }

private:
    double ticks_ = 0.0;  // 141120000 ticks a second: whole frames of every unit are whole ticks
    TimeUnit unit_ = TimeUnit::Film;
};

enum class Space { Object, Transform, World };

struct Vector {
    double x = 0, y = 0, z = 0;
};
struct FloatVector {
    float x = 0, y = 0, z = 0;
};
// A control point or position: Cartesian x, y, z and a weight w (1 for plain positions).
struct Point {
    double x = 0, y = 0, z = 0, w = 1;
};
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};

using IntArray = std::vector<int>;
using FloatArray = std::vector<float>;
using DoubleArray = std::vector<double>;
using PointArray = std::vector<Point>;
using FloatVectorArray = std::vector<FloatVector>;

// 4x4 doubles, row vectors.
class Matrix {
public:
    Matrix();  // identity
    explicit Matrix(const double m[4][4]);
    double operator()(unsigned row, unsigned col) const { return m_[row][col]; }
    double& operator()(unsigned row, unsigned col) { return m_[row][col]; }
    Matrix operator*(const Matrix& right) const;
    // Exact element-wise comparison.
    bool operator==(const Matrix& other) const;
    bool operator!=(const Matrix& other) const { return !(*this == other); }
    Matrix inverse() const;
    Matrix transpose() const;
    bool isIdentity() const;
    // Row by row, as single-precision floats.
    void get(float out[4][4]) const;
    const double (*data() const)[4] { return m_; }
    static Matrix identity() { return Matrix(); }

private:
    double m_[4][4];
};

// Applies M to a point (with translation) or a direction (without), row-vector convention.
Vector transformPoint(const Vector& p, const Matrix& m);
Vector transformDirection(const Vector& d, const Matrix& m);

enum class RotateOrder { XYZ = 0, YZX = 1, ZXY = 2, XZY = 3, YXZ = 4, ZYX = 5 };

// A matrix seen as its transformation. Built from a matrix, or from the components of a
// transform node (scale, rotation, translation).
class TransformationMatrix {
public:
    TransformationMatrix() = default;
    explicit TransformationMatrix(const Matrix& m) : matrix_(m) {}
    // scale, then rotate (radians, in the given order), then translate.
    static TransformationMatrix fromComponents(const Vector& translate, const Vector& rotate,
                                               RotateOrder order, const Vector& scale);
    Vector translation(Space space = Space::Transform) const;
    // Scales in transform space: the result is diag(scale) * M, applied before M. In world space
    // the scale applies after M instead (M * diag(scale)).
    Status addScale(const double scale[3], Space space = Space::Transform);
    Matrix asMatrix() const { return matrix_; }
    Matrix asMatrixInverse() const { return matrix_.inverse(); }

private:
    Matrix matrix_;
};

// Kinds a node can be tested for. A node has every kind of its type's ancestry: a spot light is a
// Light, a DagNode and a DependencyNode; Blinn and Phong are Lambert too. apiType() gives the exact one.
enum class Fn {
    Invalid = 0,
    DependencyNode,
    DagNode,
    World,  // the DAG root
    Transform,
    Shape,
    Camera,
    NurbsSurface,
    NurbsCurve,
    Mesh,
    Light,
    AmbientLight,
    DirectionalLight,
    PointLight,
    SpotLight,
    Lambert,
    Blinn,
    Phong,
    Set,           // object sets
    ShadingGroup,  // a Set restricted to renderables ("shadingEngine")
    RenderGlobals,
    Resolution,
};

// A handle on a node of the scene; null when it names none.
class Node {
public:
    Node() = default;
    explicit Node(NodeData* data) : data_(data) {}
    bool isNull() const { return data_ == nullptr; }
    bool hasFn(Fn kind) const;
    Fn apiType() const;
    bool operator==(const Node& o) const { return data_ == o.data_; }
    bool operator!=(const Node& o) const { return data_ != o.data_; }
    NodeData* data() const { return data_; }
    // A value that is the same for handles on one node and differs between nodes, for hashing.
    std::size_t identity() const { return reinterpret_cast<std::size_t>(data_); }

private:
    NodeData* data_ = nullptr;
};
using NodeArray = std::vector<Node>;

// Hashes a node handle by the node it names, for unordered containers keyed by node.
struct NodeHash {
    std::size_t operator()(const Node& node) const { return std::hash<std::size_t>()(node.identity()); }
};

class Plug;
using PlugArray = std::vector<Plug>;

// An attribute of a node, or one element of an array attribute, or a child of a compound.
class Plug {
public:
    Plug() = default;
    bool isNull() const { return attribute_ == nullptr; }
    Node node() const { return Node(node_); }
    // "node.attribute", "node.attribute[3]", "node.compound.child".
    String name() const;
    String attributeName() const;

    // Typed reads at the scene's current time. Numeric kinds convert into each other (bool, short,
    // int, float, double; time reads a time attribute, or a number as frames in the UI unit). A
    // missing plug or an incompatible type returns Failure and leaves `value` unchanged.
    Status getValue(bool& value) const;
    Status getValue(short& value) const;
    Status getValue(int& value) const;
    Status getValue(float& value) const;
    Status getValue(double& value) const;
    Status getValue(String& value) const;
    Status getValue(Time& value) const;

    // Connections of this plug: as destination the one plug feeding it, as source the plugs it
    // feeds. Returns whether any was found; `status` gets Failure for a null plug.
    bool connectedTo(PlugArray& plugs, bool asDst, bool asSrc, Status* status = nullptr) const;
    bool isConnected() const;

    bool isArray() const;
    // Elements that exist (logical indices in increasing order form the physical order).
    unsigned numElements() const;
    // Elements with at least one connection, in physical order.
    unsigned numConnectedElements() const;
    Plug elementByPhysicalIndex(unsigned index, Status* status = nullptr) const;
    Plug connectionByPhysicalIndex(unsigned index, Status* status = nullptr) const;
    Plug elementByLogicalIndex(unsigned index, Status* status = nullptr) const;
    int logicalIndex() const { return element_; }

    bool isCompound() const;
    unsigned numChildren() const;
    Plug child(unsigned index, Status* status = nullptr) const;

    bool operator==(const Plug& o) const {
        return node_ == o.node_ && attribute_ == o.attribute_ && element_ == o.element_;
    }

    // Host internals build plugs; plug-ins get them from findPlug and friends.
    Plug(NodeData* node, AttributeData* attribute, int element = -1)
        : node_(node), attribute_(attribute), element_(element) {}
    AttributeData* attribute() const { return attribute_; }

private:
    NodeData* node_ = nullptr;
    AttributeData* attribute_ = nullptr;
    int element_ = -1;  // logical index of an array element, -1 for the whole plug
};

// One instance of a DAG node: the nodes from the top level down to it (the root excluded).
class DagPath {
public:
    DagPath() = default;
    // A path of the given nodes, top level first; valid when it holds at least one node.
    explicit DagPath(std::vector<NodeData*> nodes)
        : nodes_(std::move(nodes)), valid_(!nodes_.empty()) {}

    // Nodes below the root; 0 for the root's own path or an empty path.
    unsigned length() const { return static_cast<unsigned>(nodes_.size()); }
    // Drops the last `count` nodes.
    Status pop(unsigned count = 1);
    Status push(const Node& child);
    Node node() const;  // the last node; the world root for a length-0 valid path
    Node transform() const;  // the last transform on the path (the node itself when it is one)
    // Index of this path in the node's getAllPaths list.
    unsigned instanceNumber() const;
    bool isInstanced() const;
    // Product of the local matrices along the path, the node's own included.
    Matrix inclusiveMatrix() const;
    // The same without the node's own local matrix.
    Matrix exclusiveMatrix() const;
    bool isValid() const { return valid_; }
    String fullPathName() const;     // "|group|shape"
    String partialPathName() const;  // shortest unique form; the node name when unique
    bool hasFn(Fn kind) const { return node().hasFn(kind); }
    Fn apiType() const { return node().apiType(); }
    bool operator==(const DagPath& o) const { return valid_ == o.valid_ && nodes_ == o.nodes_; }
    bool operator!=(const DagPath& o) const { return !(*this == o); }

    // How many nodes from the top level down this path and `other` have in common; 0 when either
    // is invalid.
    unsigned sharedLength(const DagPath& other) const;
    // The path of this path's first `count` nodes (the root's path for 0); invalid when this path
    // is invalid or shorter.
    DagPath prefix(unsigned count) const;
    // The node at `index` from the top level (0) down; the null node past the end.
    Node nodeAt(unsigned index) const;

    const std::vector<NodeData*>& nodes() const { return nodes_; }
    static DagPath root();

private:
    std::vector<NodeData*> nodes_;
    bool valid_ = false;
    friend class DagIterator;
    friend struct DagPathAccess;
};
using DagPathArray = std::vector<DagPath>;

// matrices[i] = paths[i].inclusiveMatrix(), the same numbers, for many paths at once: the products
// over the nodes a path shares at its lower end with the path before it (as getAllPaths lists a
// node's paths) are reused, so n paths of depth d cost about n multiplications instead of n * d.
void inclusiveMatrices(const DagPathArray& paths, Matrix* matrices);

// Depth-first walk of the DAG from the world root, parents before children, children in their
// order, every instance path visited. Without a filter the root itself comes first.
class DagIterator {
public:
    explicit DagIterator(Fn filter = Fn::Invalid, Status* status = nullptr);
    bool isDone() const;
    Node item() const;
    Status getPath(DagPath& path) const;
    String fullPathName() const;
    // Moves to the next node that passes the filter.
    Status next();
    // The next call of next() skips everything below the current node.
    void prune();
    void reset();

private:
    struct Frame {
        NodeData* node;
        unsigned childIndex;
    };
    void advance();
    bool accepted() const;
    Fn filter_;
    std::vector<Frame> stack_;  // the current path, root first
    bool pruned_ = false;
    bool done_ = false;
};

enum class SetRestriction { None, VerticesOnly, EdgesOnly, FacetsOnly, EditPointsOnly, RenderableOnly };

// An ordered list of nodes and DAG paths.
class SelectionList {
public:
    // Adds the node(s) with this name ("name", or a full path "|a|b"); Failure when none matches.
    Status add(const String& name);
    Status add(const Node& node);
    Status add(const DagPath& path);
    unsigned length() const { return static_cast<unsigned>(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    Status getDependNode(unsigned index, Node& node) const;
    Status getDagPath(unsigned index, DagPath& path) const;

private:
    struct Item {
        Node node;
        DagPath path;  // valid for DAG items
    };
    std::vector<Item> items_;
};

// The sets (in scene order) that any item of the list belongs to: a set holding a node holds all
// of its instances, a set holding one DAG path holds that instance only.
Status getAssociatedSets(const SelectionList& list, NodeArray& sets);

class DependNodeFn {
public:
    DependNodeFn() = default;
    explicit DependNodeFn(const Node& node, Status* status = nullptr);
    Status setObject(const Node& node);
    Node object() const { return node_; }
    String name() const;
    String typeName() const;
    // The plug of an attribute by name ("color", "translateX", "ignoredLights"); null when missing.
    Plug findPlug(const String& attribute, Status* status = nullptr) const;
    bool hasAttribute(const String& attribute) const;

protected:
    Node node_;
};

class DagNodeFn : public DependNodeFn {
public:
    DagNodeFn() = default;
    explicit DagNodeFn(const Node& node, Status* status = nullptr);
    explicit DagNodeFn(const DagPath& path, Status* status = nullptr);
    Status setObject(const Node& node);
    Status setObject(const DagPath& path);
    // Every DAG path of the node in the fixed instance order: the paths through the first parent
    // (in that parent's own order), then through the second, and so on.
    Status getAllPaths(DagPathArray& paths) const;
    unsigned instanceCount() const;
    unsigned parentCount() const;
    Node parent(unsigned index) const;
    unsigned childCount() const;
    Node child(unsigned index) const;
    Status getPath(DagPath& path) const;  // the attached path, or the node's first path

protected:
    DagPath path_;
};

class SetFn : public DependNodeFn {
public:
    explicit SetFn(const Node& node, Status* status = nullptr);
    SetRestriction restriction() const;
};

class TransformFn : public DagNodeFn {
public:
    explicit TransformFn(const Node& node, Status* status = nullptr);
    explicit TransformFn(const DagPath& path, Status* status = nullptr);
    // The node's local transformation at the current time.
    TransformationMatrix transformation() const;
};

enum class FilmFit { Fill = 0, Horizontal = 1, Vertical = 2, Overscan = 3 };

class CameraFn : public DagNodeFn {
public:
    explicit CameraFn(const DagPath& path, Status* status = nullptr);
    explicit CameraFn(const Node& node, Status* status = nullptr);
    double shutterAngle() const;  // radians
    bool isMotionBlur() const;
    bool isClippingPlanes() const;
    double nearClippingPlane() const;
    double farClippingPlane() const;
    bool isOrtho() const;
    double orthoWidth() const;
    // 2 atan(cameraScale * horizontalFilmAperture / (2 * focalLength * 0.03937)), radians.
    double horizontalFieldOfView() const;
    double verticalFieldOfView() const;
    // The film-fit code as stored (normally 0 to 3).
    int filmFit() const;
    double horizontalFilmAperture() const;  // inches
    double verticalFilmAperture() const;    // inches
    // Film aspect: horizontalFilmAperture / verticalFilmAperture.
    double aspectRatio() const;
    double focalLength() const;  // millimetres
    double cameraScale() const;
};

class NurbsCurveFn : public DependNodeFn {
public:
    explicit NurbsCurveFn(const Node& node, Status* status = nullptr);
    int degree() const;
    int numCVs() const;
    int numKnots() const;  // numCVs + degree - 1
    // Control point i: Cartesian x, y, z and weight w (for a curve in a surface's parameter space,
    // x is u and y is v).
    Status getCV(int index, Point& point, Space space = Space::Object) const;
    Status getCVs(PointArray& points, Space space = Space::Object) const;
    Status getKnots(DoubleArray& knots) const;
    Status getKnotDomain(double& start, double& end) const;
};

class NurbsSurfaceFn : public DagNodeFn {
public:
    explicit NurbsSurfaceFn(const Node& node, Status* status = nullptr);
    explicit NurbsSurfaceFn(const DagPath& path, Status* status = nullptr);
    int degreeU() const;
    int degreeV() const;
    int numCVsInU() const;
    int numCVsInV() const;
    // numCVs + degree - 1 knots per direction.
    Status getKnotsInU(DoubleArray& knots) const;
    Status getKnotsInV(DoubleArray& knots) const;
    Status getKnotDomain(double& startU, double& endU, double& startV, double& endV) const;
    // Control point (u, v), Cartesian with its weight.
    Status getCV(int u, int v, Point& point, Space space = Space::Object) const;
    bool isTrimmedSurface() const;
    unsigned numRegions() const;
    unsigned numBoundaries(unsigned region) const;
    unsigned numEdges(unsigned region, unsigned boundary) const;
    // The curves of one edge of a trim boundary. With paramEdge true they are 2D curves in the
    // surface's parameter space (the only form this host keeps); each is a NurbsCurve node.
    NodeArray edge(unsigned region, unsigned boundary, unsigned edge, bool paramEdge,
                   Status* status = nullptr) const;
};

// Walks the control points of a surface row by row. With useURows false a row holds the points of
// one U index with V increasing, and rows go by increasing U; with true the other way round.
class SurfaceCVIterator {
public:
    SurfaceCVIterator(const Node& surface, bool useURows = false, Status* status = nullptr);
    bool isDone() const;
    bool isRowDone() const;
    Status next();
    Status nextRow();
    Point position(Space space = Space::Object) const;
    Status getIndex(int& u, int& v) const;
    Status reset();

private:
    Node surface_;
    bool useURows_;
    int row_ = 0, column_ = 0, rows_ = 0, columns_ = 0;
    const Point* points_ = nullptr;
    int numV_ = 0;
};

class MeshFn : public DagNodeFn {
public:
    explicit MeshFn(const Node& node, Status* status = nullptr);
    explicit MeshFn(const DagPath& path, Status* status = nullptr);
    int numVertices() const;
    int numPolygons() const;
    int numFaceVertices() const;  // corners of all polygons
    int numNormals() const;
    int numUVs() const;
    Status getPoints(PointArray& points, Space space = Space::Object) const;
    Status getNormals(FloatVectorArray& normals, Space space = Space::Object) const;
    Status getUVs(FloatArray& u, FloatArray& v) const;
    // Direct read-only views of the evaluated data at the current time (valid until the time or
    // the scene changes).
    const PointArray& points() const;
    const FloatVectorArray& normals() const;
    const IntArray& polygonCounts() const;
    const IntArray& polygonConnects() const;  // position index of every corner
    const IntArray& normalIds() const;        // normal index of every corner
    const FloatArray& uValues() const;
    const FloatArray& vValues() const;
    const IntArray& uvIds() const;  // UV index of every corner; empty without UVs
};

// Walks a mesh's polygons in order. Corner indices are local to the polygon (0 .. count-1).
class MeshPolygonIterator {
public:
    explicit MeshPolygonIterator(const Node& mesh, Status* status = nullptr);
    bool isDone() const { return index_ >= count_; }
    Status next();
    Status reset();
    int index() const { return index_; }
    int polygonVertexCount() const;
    int vertexIndex(int corner) const;
    int normalIndex(int corner) const;
    // Failure (and uvIndex unchanged) when the mesh has no UVs.
    Status getUVIndex(int corner, int& uvIndex) const;
    Point point(int corner, Space space = Space::Object) const;

private:
    Node mesh_;
    int index_ = 0;
    int count_ = 0;
    int firstCorner_ = 0;
    // The mesh's evaluated arrays, taken at construction or reset.
    const IntArray* counts_ = nullptr;
    const IntArray* connects_ = nullptr;
    const IntArray* normalIds_ = nullptr;
    const IntArray* uvIds_ = nullptr;
    const PointArray* points_ = nullptr;
};

class LightFn : public DagNodeFn {
public:
    explicit LightFn(const DagPath& path, Status* status = nullptr);
    explicit LightFn(const Node& node, Status* status = nullptr);
    Color color() const;
    float intensity() const;
};

class SpotLightFn : public LightFn {
public:
    explicit SpotLightFn(const DagPath& path, Status* status = nullptr);
    explicit SpotLightFn(const Node& node, Status* status = nullptr);
    double coneAngle() const;      // radians, full angle
    double penumbraAngle() const;  // radians
    double dropOff() const;
};

class LambertShaderFn : public DependNodeFn {
public:
    explicit LambertShaderFn(const Node& node, Status* status = nullptr);
    Color color() const;
};
class BlinnShaderFn : public LambertShaderFn {
public:
    explicit BlinnShaderFn(const Node& node, Status* status = nullptr);
};
class PhongShaderFn : public LambertShaderFn {
public:
    explicit PhongShaderFn(const Node& node, Status* status = nullptr);
};

class AnimControl {
public:
    static Time currentTime();
    static Time minTime();  // playback range
    static Time maxTime();
    static Status setCurrentTime(const Time& time);
    static Status setMinMaxTime(const Time& min, const Time& max);
};

// Sets the current time and re-evaluates the scene; Failure for a time that isn't finite.
Status viewFrame(const Time& time);

// Tells the host that a plug-in finished writing a file, so the host can report what was written.
void notifyFileWritten(const String& fileName);

// Files no output may replace: the scene or model being read, the program, the host library and
// the loaded plug-in libraries (the host adds these itself). `what` says what the file is.
void protectFromOutput(const String& fileName, const String& what);
// Why `fileName` must not be written ("it is the scene file being read"), or empty when it may.
// Names are compared as the files they reach (links followed), not as text.
String outputRefusal(const String& fileName);

// The view the user looks through.
class View3D {
public:
    static View3D active3dView(Status* status = nullptr);
    // Failure, and `camera` unchanged, when the view has no camera.
    Status getCamera(DagPath& camera) const;
};

class FileObject {
public:
    FileObject() = default;
    explicit FileObject(const String& fullName) { setFullName(fullName); }
    void setFullName(const String& fullName);
    String fullName() const { return fullName_; }
    // The name without its directory.
    String name() const;
    // The directory part, ending with "/"; empty for a bare name.
    String path() const;

private:
    String fullName_;
};

enum class FileAccessMode { Unknown, New, Open, Save, Import, Export, Reference };
enum class FileKind { IsMyFileType = 0, CouldBeMyFileType = 1, NotMyFileType = 2 };

// Base of every file translator a plug-in registers. The virtual operations stand in this slot
// order: destructor, reader, writer, canRead, canWrite, fileExtension, canBeOpened, classifyFile.
class FileTranslator {
public:
    FileTranslator() = default;
    FileTranslator(const FileTranslator&) = delete;
    FileTranslator& operator=(const FileTranslator&) = delete;
    virtual ~FileTranslator();
    virtual Status reader(const FileObject& file, const String& options, FileAccessMode mode);
    virtual Status writer(const FileObject& file, const String& options, FileAccessMode mode);
    virtual bool canRead() const;        // false
    virtual bool canWrite() const;       // false
    virtual String fileExtension() const;  // empty
    virtual bool canBeOpened() const;    // true
    virtual FileKind classifyFile(const FileObject& file, const char* buffer, short size) const;
};

using TranslatorCreator = FileTranslator* (*)();

struct PluginData;

// The handle the host passes to a plug-in's initializePlugin and uninitializePlugin.
class PluginObject {
public:
    PluginObject() = default;
    explicit PluginObject(PluginData* data) : data_(data) {}
    PluginData* data() const { return data_; }

private:
    PluginData* data_ = nullptr;
};

// The plug-in accessor: records who made the plug-in and registers what it provides.
class PluginFn {
public:
    PluginFn(PluginObject object, const String& vendor, const String& version,
             const String& requiredApiVersion, Status* status = nullptr);
    String vendor() const;
    String version() const;
    String apiVersion() const;
    String name() const;  // the library's file name
    // Failure when the name is empty, already registered, or the creator is null.
    Status registerFileTranslator(const String& name, const char* pixmapName,
                                  TranslatorCreator creator, const char* optionsScriptName,
                                  const char* defaultOptions, bool requiresFullMel = false);
    Status deregisterFileTranslator(const String& name);

private:
    PluginObject object_;
};

// What the host knows of a registered translator.
struct TranslatorInfo {
    String name;
    String pixmapName;
    TranslatorCreator creator = nullptr;
    String optionsScript;
    String defaultOptions;
    bool requiresFullMel = false;
    String plugin;  // the library that registered it
};

class TranslatorRegistry {
public:
    static const TranslatorInfo* find(const String& name);
    static std::vector<TranslatorInfo> all();
};

}  // namespace orvane
