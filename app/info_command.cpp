// orvane info: a plain-text description of a scene.
#include <iostream>
#include <sstream>
#include <unordered_map>

#include "app/arguments.h"
#include "app/commands.h"
#include "app/scene_lookup.h"

namespace orvane::app {

namespace {

const char* const Help =
    "usage: orvane info SCENE\n"
    "\n"
    "Loads SCENE and describes it: cameras, lights, shapes, shading groups and render settings.\n"
    "\n"
    "  -h, --help   show this help\n";

// Uses the default stream format, which keeps six significant digits and drops trailing zeros:
// 35.0 prints as "35" and 1234567.0 as "1.23457e+06". Every floating-point figure in the report
// goes through here, so a change of precision affects all sections.
std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The default branch gives a generic word for a light type outside the four named ones, so
// describeLights can still print a line for it.
const char* lightType(Fn type) {
    switch (type) {
        case Fn::AmbientLight:
            return "ambient";
        case Fn::DirectionalLight:
            return "directional";
        case Fn::PointLight:
            return "point";
        case Fn::SpotLight:
            return "spot";
        default:
            return "light";
    }
}

std::string yesNo(bool value) { return value ? "on" : "off"; }

// Lines are gathered before anything is written because the heading carries their count, which is
// known only once the iteration ends. describeLights, describeShapes and describeShadingGroups
// follow the same pattern.
void describeCameras(const Scene& scene, std::ostream& out) {
    std::vector<std::string> lines;
    const DagPath active = scene.activeCamera();
    for (DagIterator it(Fn::Camera); !it.isDone(); it.next()) {
        DagPath path;
        it.getPath(path);
        CameraFn camera(path);
        // The result of getValue is not examined, so true is what gets reported if the call leaves
        // the variable unwritten.
        bool renderable = true;
        camera.findPlug("renderable").getValue(renderable);
        std::string line = "  " + path.fullPathName().str() + ": focal length " +
                           number(camera.focalLength()) + " mm, film aperture " +
                           number(camera.horizontalFilmAperture()) + " x " +
                           number(camera.verticalFilmAperture()) + " in";
        if (camera.isOrtho()) line += ", orthographic (width " + number(camera.orthoWidth()) + ")";
        line += renderable ? ", renderable" : ", not renderable";
        // The validity test comes first so that a scene with no active camera marks none of them.
        // The match is on the path, not on the node.
        if (active.isValid() && path == active) line += ", active";
        lines.push_back(line);
    }
    out << "cameras (" << lines.size() << "):\n";
    for (const auto& line : lines) out << line << "\n";
}

void describeLights(std::ostream& out) {
    std::vector<std::string> lines;
    for (DagIterator it(Fn::Light); !it.isDone(); it.next()) {
        DagPath path;
        it.getPath(path);
        LightFn light(path);
        const Color c = light.color();
        std::string line = "  " + path.fullPathName().str() + ": " + lightType(path.apiType()) +
                           ", colour " + number(c.r) + " " + number(c.g) + " " + number(c.b) +
                           ", intensity " + number(light.intensity());
        if (path.apiType() == Fn::SpotLight) {
            SpotLightFn spot(path);
            // The angle is held in radians and shown in degrees: 0.785398 * 180 / pi prints as
            // "45".
            line += ", cone " + number(spot.coneAngle() * 180.0 / 3.14159265358979323846) + " deg";
        }
        lines.push_back(line);
    }
    out << "lights (" << lines.size() << "):\n";
    for (const auto& line : lines) out << line << "\n";
}

// Handles meshes, NURBS surfaces and NURBS curves. Any other shape type is skipped before its line
// is stored, so the heading counts printed lines, not visited shapes. A new shape type needs its
// own branch ahead of the final else.
void describeShapes(std::ostream& out) {
    std::vector<std::string> lines;
    for (DagIterator it(Fn::Shape); !it.isDone(); it.next()) {
        DagPath path;
        it.getPath(path);
        const Fn type = path.apiType();
        std::string line = "  " + path.fullPathName().str() + ": ";
        if (type == Fn::Mesh) {
            MeshFn mesh(path);
            line += "mesh, " + std::to_string(mesh.numPolygons()) + " polygons, " +
                    std::to_string(mesh.numVertices()) + " points";
            if (mesh.numUVs() > 0) line += ", " + std::to_string(mesh.numUVs()) + " UVs";
        } else if (type == Fn::NurbsSurface) {
            NurbsSurfaceFn surface(path);
            line += "NURBS surface, " + std::to_string(surface.numCVsInU()) + " x " +
                    std::to_string(surface.numCVsInV()) + " CVs, degree " +
                    std::to_string(surface.degreeU()) + " x " + std::to_string(surface.degreeV());
            if (surface.isTrimmedSurface()) line += ", trimmed";
        } else if (type == Fn::NurbsCurve) {
            NurbsCurveFn curve(path.node());
            line += "NURBS curve, " + std::to_string(curve.numCVs()) + " CVs, degree " +
                    std::to_string(curve.degree());
        } else {
            continue;  // cameras and lights have their own sections
        }
        // The instance number comes last, after the type-specific details, and applies to all
        // three shape types.
        if (path.isInstanced()) line += ", instance " + std::to_string(path.instanceNumber());
        lines.push_back(line);
    }
    out << "shapes (" << lines.size() << "):\n";
    for (const auto& line : lines) out << line << "\n";
}

// Works in two passes: the first walks the DAG and builds a map from each set to the names of its
// members, the second walks the scene's nodes and prints the shading groups with what the map
// holds for them. The map may also hold sets that are not shading groups; the second pass never
// looks those up.
void describeShadingGroups(const Scene& scene, std::ostream& out) {
    // Members come from the other side: every DAG path asks which sets hold it.
    std::unordered_map<Node, std::vector<std::string>, NodeHash> members;
    for (DagIterator it; !it.isDone(); it.next()) {
        DagPath path;
        // A path that can't be fetched, or has length zero, is left out before any set lookup.
        if (!ok(it.getPath(path)) || path.length() == 0) continue;
        SelectionList list;
        list.add(path);
        NodeArray sets;
        // A failed lookup costs only this path its memberships; the walk goes on.
        if (!ok(getAssociatedSets(list, sets))) continue;
        // Indexing creates the list the first time a set is seen, and names then stay in traversal
        // order. A path in two sets is added to both lists.
        for (const Node& set : sets) members[set].push_back(path.fullPathName().str());
    }
    std::vector<std::string> lines;
    for (const Node& node : scene.nodes()) {
        if (!node.hasFn(Fn::ShadingGroup)) continue;
        DependNodeFn group(node);
        std::string shader = "none";
        PlugArray sources;
        // The emptiness test guards the front() calls below. With nothing connected, shader keeps
        // its initial "none".
        if (group.findPlug("surfaceShader").connectedTo(sources, true, false) && !sources.empty()) {
            shader = sources.front().node().isNull()
                         ? "none"
                         : DependNodeFn(sources.front().node()).name().str() + " (" +
                               DependNodeFn(sources.front().node()).typeName().str() + ")";
        }
        std::string line = "  " + group.name().str() + ": shader " + shader + ", members: ";
        // Indexing adds an empty list for a group the first pass never met, so a group without
        // members prints "none".
        const auto& list = members[node];
        if (list.empty()) line += "none";
        // The separator goes before every name but the first: a and b give "a, b".
        for (std::size_t i = 0; i < list.size(); ++i) line += (i ? ", " : "") + list[i];
        lines.push_back(line);
    }
    out << "shading groups (" << lines.size() << "):\n";
    for (const auto& line : lines) out << line << "\n";
}

void describeRenderSettings(const Scene& scene, std::ostream& out) {
    out << "render settings:\n";
    const Node globals = scene.findNode("defaultRenderGlobals");
    if (globals.isNull()) {
        out << "  none\n";
        return;
    }
    DependNodeFn fn(globals);
    // The zeros are printed as they are if a plug leaves its variable unwritten.
    int width = 0, height = 0;
    PlugArray sources;
    if (fn.findPlug("resolution").connectedTo(sources, true, false) && !sources.empty()) {
        DependNodeFn resolution(sources.front().node());
        resolution.findPlug("width").getValue(width);
        resolution.findPlug("height").getValue(height);
        out << "  resolution " << width << " x " << height << "\n";
    } else {
        out << "  resolution: none connected\n";
    }
    bool animation = false, motionBlur = false;
    int imageFormat = 0;
    // Initial values here serve as fallbacks for plugs that yield nothing; the step starts at 1,
    // not 0.
    double step = 1;
    fn.findPlug("animation").getValue(animation);
    fn.findPlug("motionBlur").getValue(motionBlur);
    fn.findPlug("imageFormat").getValue(imageFormat);
    fn.findPlug("byFrameStep").getValue(step);
    double start = 0, end = 0;
    // Fills start and end from the scene. With animation off only start is printed, as the single
    // frame.
    renderRange(scene, start, end);
    if (animation) {
        out << "  range " << number(start) << " to " << number(end) << " by " << number(step)
            << " (animation on)\n";
    } else {
        out << "  frame " << number(start) << " (animation off)\n";
    }
    out << "  image format " << imageFormat << "\n";
    out << "  motion blur " << yesNo(motionBlur) << "\n";
}

}  // namespace

// Bad arguments return what usageError gives, a failed load returns 1, and help or a full report
// returns 0. Load errors go to std::cerr, keeping them apart from the report on std::cout.
int runInfo(const std::vector<std::string>& args) {
    Arguments parsed;
    std::string error;
    if (!parseArguments(args, {{{"-h", "--help"}, false}}, parsed, error)) {
        return usageError("info", error);
    }
    // Tested before the positional count, so "info --help" works without a scene.
    if (parsed.has("help")) {
        std::cout << Help;
        return 0;
    }
    if (parsed.positionals.size() != 1) return usageError("info", "give one scene file");
    // The scene must be opened here before any section runs: describeLights and describeShapes
    // receive no scene and iterate without naming one.
    Scene& scene = Scene::current();
    if (!openScene(scene, parsed.positionals.front(), error)) {
        std::cerr << "orvane: " << error << "\n";
        return 1;
    }
    std::ostream& out = std::cout;
    out << "scene " << parsed.positionals.front() << ": time unit "
        << timeUnitName(scene.timeUnit()) << ", playback " << number(scene.playbackStart())
        << " to " << number(scene.playbackEnd()) << ", current frame "
        << number(scene.currentFrame()) << "\n";
    const DagPath active = scene.activeCamera();
    out << "active camera: " << (active.isValid() ? active.fullPathName().str() : "none") << "\n\n";
    describeCameras(scene, out);
    out << "\n";
    describeLights(out);
    out << "\n";
    describeShapes(out);
    out << "\n";
    describeShadingGroups(scene, out);
    out << "\n";
    describeRenderSettings(scene, out);
    return 0;
}

}  // namespace orvane::app
