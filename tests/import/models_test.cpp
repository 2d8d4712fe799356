// Real-world files from Debian's assimp-testmodels package: a table of models that import, a
// few behaviours only real exporters' files show, and a sweep over every model of the main
// formats in which each one imports (into well-formed meshes) or is refused with a message, in a
// child process so that a crash or a hang is caught.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include "host/import/scene_import.h"
#include "host/scene_file.h"
#include "tests/import/import_files.h"

namespace {

using namespace orvane;
using namespace import_test;

// The tests import model files into the one scene that Scene::current() returns and inspect the
// nodes that appear there. The table test works in this process: it checks meshes with
// meshProblem, then sends the scene through sceneToText and loadSceneFromText. The sweep hands
// each file to importInChild, where a forked child runs the same import and mesh check and reports
// through a pipe. SetUp clears the shared scene once per test, not per table row, so the exact
// camera and light counts hold only while importScene replaces what an earlier row left.
class ModelTest : public ::testing::Test {
  protected:
    // A skip in SetUp also keeps GoogleTest from running the test body, so no test meets an empty
    // models folder path.
    void SetUp() override {
        if (modelsDir().empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
        Scene::current().clear();
    }

    static std::string model(const std::string& relative) { return modelsDir() + "/" + relative; }

    // The assertion leaves only this helper. After a failed import the calling test still runs on,
    // so tests that look up nodes by name assert that they are not null before using them.
    static void import(const std::string& relative) {
        std::string error;
        ASSERT_TRUE(importScene(Scene::current(), model(relative), error)) << error;
    }
};

// What makes a mesh shape usable: polygons whose corners index the points, normals and UVs
// there are, and one shading group with a shader. Empty when all is well.
std::string meshProblem(Node mesh) {
    const MeshFn fn(mesh);
    const IntArray& counts = fn.polygonCounts();
    const IntArray& connects = fn.polygonConnects();
    const IntArray& normalIds = fn.normalIds();
    const IntArray& uvIds = fn.uvIds();
    const std::string name = nameOf(mesh) + ": ";
    // An empty polygon list has to be caught here. With no corners, empty index arrays would pass
    // the size comparisons below.
    if (counts.empty() || fn.points().size() < 3) return name + "no polygons";
    // Index arrays hold one entry per polygon corner, not per point: a cube of six quads has 8
    // points but 24 corners, so its connects and normal ids need 24 entries each.
    std::size_t corners = 0;
    for (const int count : counts) {
        // Rejecting small counts first also keeps a negative one from wrapping to a huge value in
        // the cast below.
        if (count < 3) return name + "a polygon of " + std::to_string(count) + " corners";
        corners += static_cast<std::size_t>(count);
    }
    // With 8 points, index 7 passes while 8 and -1 fail. An empty list passes too, which is why
    // the callers compare the list's length with the corner count first.
    auto inRange = [](const IntArray& ids, std::size_t size) {
        return std::all_of(ids.begin(), ids.end(),
                           [&](int i) { return i >= 0 && static_cast<std::size_t>(i) < size; });
    };
    if (connects.size() != corners || !inRange(connects, fn.points().size()))
        return name + "polygon corners do not fit the points";
    // Normals are required: the corner count is at least 3 by now, so an empty list fails. UVs may
    // be absent altogether, but if present they must cover each corner.
    if (normalIds.size() != corners || !inRange(normalIds, fn.normals().size()))
        return name + "normal indices do not fit";
    if (!uvIds.empty() && (uvIds.size() != corners || !inRange(uvIds, fn.uValues().size())))
        return name + "UV indices do not fit";
    SelectionList list;
    NodeArray sets;
    // The order matters, because sets[0] may be read only once the size is known to be 1.
    if (!ok(list.add(mesh)) || !ok(getAssociatedSets(list, sets)) || sets.size() != 1 ||
        !sets[0].hasFn(Fn::ShadingGroup) ||
        !DependNodeFn(sets[0]).findPlug("surfaceShader").isConnected())
        return name + "not in exactly one shading group with a shader";
    return {};
}

// A failed import ends the whole table, while a failed EXPECT lets the remaining rows run.
TEST_F(ModelTest, ModelsOfEachFormatImport) {
    struct Row {
        const char* file;
        // A lower bound, unlike the camera and light counts, which must match exactly.
        unsigned minMeshes;
        unsigned cameras;         // in the file; one is added when it has none
        unsigned lights;          // likewise
        Fn shader = Fn::Invalid;  // a shader type that must be there
        bool instanced = false;   // a mesh shape under several transforms
        TimeUnit unit = TimeUnit::Film;
        bool animated = false;
    };
    const Row rows[] = {
        {"glTF2/BoxTextured-glTF/BoxTextured.gltf", 1, 0, 0, Fn::Lambert},
        {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 1, 0, 0},
        {"glTF2/cameras/Cameras.gltf", 1, 2, 0},
        {"glTF2/simple_skin/simple_skin.gltf", 1, 0, 0, Fn::Invalid, false, TimeUnit::Film, true},
        {"FBX/box.fbx", 1, 0, 0},
        {"FBX/phong_cube.fbx", 1, 0, 0, Fn::Phong},
        {"FBX/spider.fbx", 19, 2, 2},  // its camera and lamp sit inside it: added ones stand in
        {"FBX/global_settings.fbx", 2, 2, 2},
        {"FBX/huesitos.fbx", 1, 1, 1, Fn::Invalid, false, TimeUnit::Pal, true},
        {"Collada/duck.dae", 1, 1, 1, Fn::Blinn},
        {"Collada/Cinema4D.dae", 3, 0, 0, Fn::Blinn},
        {"Collada/teapot_instancenodes.DAE", 1, 0, 0, Fn::Invalid, true},
        {"Collada/lights.dae", 0, 0, 5},
        {"Collada/box_nested_animation.dae", 1, 0, 0, Fn::Invalid, false, TimeUnit::Film, true},
        {"OBJ/spider.obj", 19, 0, 0},
        {"OBJ/box.obj", 1, 0, 0},
        {"3DS/fels.3ds", 1, 0, 0},
        {"3DS/test1.3ds", 9, 0, 0},
        {"3DS/CameraRollAnim.3ds", 1, 1, 0, Fn::Invalid, false, TimeUnit::Film, true},
        {"PLY/cube.ply", 1, 0, 0},
        {"PLY/Wuson.ply", 1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Scene& scene = Scene::current();
        std::string error;
        ASSERT_TRUE(importScene(scene, model(row.file), error)) << error;

        const NodeArray meshes = nodesOf(Fn::Mesh);
        EXPECT_GE(meshes.size(), row.minMeshes);
        bool instanced = false;
        for (const Node mesh : meshes) {
            // Comparing with an empty string makes a failure print the problem and the mesh's
            // name.
            EXPECT_EQ(meshProblem(mesh), "");
            // A shape with more than one parent is an instance. One such mesh sets the flag for
            // the file, and the comparison below also fails a file that has instances its row does
            // not expect.
            instanced = instanced || DagNodeFn(mesh).parentCount() > 1;
        }
        EXPECT_EQ(instanced, row.instanced);
        // A row with 0 cameras expects the single added one, so max(0, 1) gives 1, while a row
        // with 2 still expects exactly 2. Lights follow the same rule.
        EXPECT_EQ(nodesOf(Fn::Camera).size(), std::max(row.cameras, 1u));
        EXPECT_EQ(nodesOf(Fn::Light).size(), std::max(row.lights, 1u));
        if (row.shader != Fn::Invalid) {
            // The search asks for Lambert even when the row wants Phong or Blinn, so it relies on
            // nodesOf returning derived types as well. apiType then tells the exact type.
            const NodeArray shaders = nodesOf(Fn::Lambert);
            EXPECT_TRUE(std::any_of(shaders.begin(), shaders.end(),
                                    [&](Node n) { return n.apiType() == row.shader; }));
        }
        ASSERT_TRUE(scene.activeCamera().isValid());
        EXPECT_TRUE(scene.activeCamera().hasFn(Fn::Camera));
        EXPECT_FALSE(named("defaultRenderGlobals").isNull());
        EXPECT_EQ(scene.timeUnit(), row.unit);
        bool animation = false;
        ASSERT_TRUE(ok(
            DependNodeFn(named("defaultRenderGlobals")).findPlug("animation").getValue(animation)));
        EXPECT_EQ(animation, row.animated);
        if (row.animated) {
            EXPECT_LT(scene.playbackStart(), scene.playbackEnd());
        }

        // The host's own reader is the strictest judge of a scene: counts, indices, numbers.
        Scene reloaded;
        EXPECT_TRUE(loadSceneFromText(reloaded, sceneToText(scene), row.file, error)) << error;
    }
}

// Each assimp light type lands on ours; Blender's Collada writer gives full cone angles and puts
// the ambient ("hemi") colour in the ambient term.
TEST_F(ModelTest, LightTypesAndSpotCone) {
    import("Collada/lights.dae");
    const std::pair<const char*, Fn> lights[] = {{"LampShape", Fn::PointLight},
                                                 {"SunShape", Fn::DirectionalLight},
                                                 {"SpotShape", Fn::SpotLight},
                                                 {"HemiShape", Fn::AmbientLight},
                                                 {"AreaShape", Fn::PointLight}};
    for (const auto& [name, type] : lights) {
        const Node light = named(name);
        ASSERT_FALSE(light.isNull()) << name;
        EXPECT_EQ(light.apiType(), type) << name;
        // Point, spot and area lights: strength 1 at the model, more than a unit away.
        if (type == Fn::DirectionalLight || type == Fn::AmbientLight)
            EXPECT_FLOAT_EQ(LightFn(light).intensity(), 1) << name;
        else
            EXPECT_GT(LightFn(light).intensity(), 1) << name;
        EXPECT_FLOAT_EQ(LightFn(light).color().g, 1) << name;
    }
    const SpotLightFn spot(named("SpotShape"));
    // The angles are in radians, so pi / 4 is 45 degrees.
    EXPECT_NEAR(spot.coneAngle(), std::numbers::pi / 4, 1e-6);
    EXPECT_NEAR(spot.penumbraAngle(), std::numbers::pi / 4, 1e-6);
    EXPECT_TRUE(nodesOf(Fn::Mesh).empty());  // the stand-in skeleton assimp adds is not a mesh
}

// FBX cameras look down their +X axis; Blender's default camera looks at the origin.
TEST_F(ModelTest, FbxCameraLooksWhereItsFileSays) {
    import("FBX/global_settings.fbx");
    const Node shape = named("CameraShape");
    ASSERT_FALSE(shape.isNull());
    DagPath path;
    ASSERT_TRUE(ok(DagNodeFn(shape).getPath(path)));
    const Matrix toWorld = path.inclusiveMatrix();
    const Vector eye = transformPoint({0, 0, 0}, toWorld);
    // In its own space a camera looks along -Z with +Y up. The matrix carries both directions, and
    // the origin as the eye, into world space.
    const Vector forward = transformDirection({0, 0, -1}, toWorld);
    const Vector up = transformDirection({0, 1, 0}, toWorld);
    const double eyeLength = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
    const double forwardLength =
        std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    // The direction from the eye to the origin is -eye, hence the minus sign. An eye at (0, 0, 10)
    // looking along (0, 0, -1) gives -(-10) / (10 * 1) = 1, a perfect aim. Dividing by both
    // lengths keeps scale in the matrix from affecting the result.
    const double cosine =
        -(eye.x * forward.x + eye.y * forward.y + eye.z * forward.z) / (eyeLength * forwardLength);
    // The aim may be off by less than 5 degrees. This says nothing about roll, so the next check
    // makes sure the camera is not upside down.
    EXPECT_GT(cosine, std::cos(5 * std::numbers::pi / 180));
    EXPECT_GT(up.y, 0);
    String imageName;
    ASSERT_TRUE(ok(DependNodeFn(shape).findPlug("imageName").getValue(imageName)));
    EXPECT_EQ(imageName.str(), "Camera");  // not the helper transform that turns it
}

// Keys a quarter turn or more apart must not make the Euler angles jump by a turn.
TEST_F(ModelTest, RotationKeysDoNotJump) {
    import("Collada/anims_with_full_rotations_between_keys.DAE");
    const nlohmann::json saved = nlohmann::json::parse(sceneToText(Scene::current()));
    int keyed = 0;
    for (const auto& node : saved["nodes"]) {
        if (!node.contains("attributes") || !node["attributes"].contains("rotate")) continue;
        const auto& rotate = node["attributes"]["rotate"];
        // Only an animated attribute is saved as an object with keys; other rotations have nothing
        // to compare.
        if (!rotate.is_object()) continue;
        ++keyed;
        const auto& keys = rotate["keys"];
        // Element 1 of a key is its value, here three angles in degrees. Adding full turns to an
        // angle leaves the rotation unchanged, so a step above 180 means a nearer equal angle
        // existed: 10 to 350 steps by 340 and fails, while 10 to -10 steps by 20 and passes.
        for (std::size_t k = 1; k < keys.size(); ++k)
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_LE(
                    std::abs(keys[k][1][axis].get<double>() - keys[k - 1][1][axis].get<double>()),
                    180.0 + 1e-6)
                    << node["name"] << " key " << k;
    }
    // Without this, a file that lost its animation would pass with no comparison made.
    EXPECT_GT(keyed, 0);
}

// Runs one import in a child process with a time limit. The result is what the child wrote.
struct Outcome {
    // The text is the importer's message for Refused, the mesh problem for Malformed and the
    // reason for Crashed; it is empty for the other two. Crashed also covers a pipe that could not
    // be made and a child that exits without a report.
    enum Kind { Imported, Refused, Malformed, Crashed, TimedOut } kind;
    std::string text;
};

Outcome importInChild(const std::string& file, unsigned seconds) {
    int channel[2];
    if (pipe(channel) != 0) return {Outcome::Crashed, "pipe failed"};
    // The child works on its own copy of memory, so whatever the import does to the scene there
    // never reaches the parent.
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // SIGALRM's default action kills the process, which ends even an import stuck in an
        // endless loop.
        alarm(seconds);
        Scene& scene = Scene::current();
        scene.clear();
        std::string error, report = "I";
        if (!importScene(scene, file, error)) report = "R" + error;
        // This loop runs after a refusal too, but the test on report lets only the first problem
        // of a successful import replace the verdict.
        for (const Node mesh : nodesOf(Fn::Mesh))
            if (const std::string problem = meshProblem(mesh); !problem.empty() && report == "I")
                report = "U" + problem;
        const char* data = report.data();
        // write may take only part of the data, so the loop continues from where it stopped.
        for (std::size_t left = report.size(); left > 0;) {
            const ssize_t n = write(channel[1], data, left);
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        // _exit keeps the child from going on with the remaining tests, and skips exit handlers
        // and the flushing of output buffers inherited from the parent.
        _exit(0);
    }
    // read reports the end of the data only once every write end is closed, so keeping this one
    // open would leave the parent waiting forever.
    close(channel[1]);
    std::string report;
    char buffer[4096];
    // The pipe is drained before waitpid. A report larger than the pipe's buffer would otherwise
    // block the child in write while the parent waits for it to exit.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The signal is checked before the report, since a child may die after it has written
    // something.
    if (WIFSIGNALED(status)) {
        if (WTERMSIG(status) == SIGALRM) return {Outcome::TimedOut, ""};
        return {Outcome::Crashed, "signal " + std::to_string(WTERMSIG(status))};
    }
    if (report.empty()) return {Outcome::Crashed, "no report"};
    const Outcome::Kind kind = report[0] == 'I'   ? Outcome::Imported
                               : report[0] == 'R' ? Outcome::Refused
                                                  : Outcome::Malformed;
    return {kind, report.substr(1)};
}

TEST_F(ModelTest, SweepEveryModelImportsOrIsRefusedWithAMessage) {
    const std::map<std::string, std::set<std::string>> formats = {
        {"glTF2", {"gltf", "glb"}}, {"FBX", {"fbx"}}, {"Collada", {"dae", "zae"}},
        {"OBJ", {"obj"}},           {"3DS", {"3ds"}}, {"PLY", {"ply"}}};
    constexpr unsigned SecondsPerFile = 20;
    for (const auto& [folder, extensions] : formats) {
        SCOPED_TRACE(folder);
        int imported = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(model(folder))) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            // The empty check must come before substr(1), which throws on an empty string.
            // Lower-casing above lets a name ending in .DAE match "dae".
            if (!entry.is_regular_file() || ext.empty() || !extensions.count(ext.substr(1)))
                continue;
            const std::string file = entry.path().string();
            const Outcome outcome = importInChild(file, SecondsPerFile);
            switch (outcome.kind) {
                case Outcome::Imported:
                    ++imported;
                    break;
                case Outcome::Refused:
                    // rfind with position 0 tests whether the message starts with the file's path
                    // and a colon.
                    EXPECT_EQ(outcome.text.rfind(file + ": ", 0), 0u) << outcome.text;
                    // The 2 counts the colon and the space, so some text has to follow the prefix.
                    EXPECT_GT(outcome.text.size(), file.size() + 2) << file;
                    break;
                case Outcome::Malformed:
                    ADD_FAILURE() << file << " imports a malformed mesh: " << outcome.text;
                    break;
                case Outcome::Crashed:
                    ADD_FAILURE() << file << " crashes: " << outcome.text;
                    break;
                case Outcome::TimedOut:
                    ADD_FAILURE() << file << " takes more than " << SecondsPerFile << " s";
                    break;
            }
        }
        // Refusals count as passes above, so without this a format whose files were all refused
        // would go unnoticed.
        EXPECT_GT(imported, 0) << "no model of this format imported";
    }
}

}  // namespace
