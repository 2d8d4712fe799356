// Scene files: rejected documents and their messages, the save/load round trip, what loading
// fills in, and attribute changes from command-line text.
#include "host/scene_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <thread>

#include "host/scene.h"
#include "io/file_read.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace orvane;

// Supplies a valid header, so a case fails on its own body and not on the format or version check.
// The body is a comma-separated run of top-level members without the outer braces. It can't be
// empty, because the comma after the version would then stand before the closing brace and break
// the JSON.
std::string doc(const std::string& body) {
    return R"({"format": "orvane-scene", "version": 1, )" + body + "}";
}

// Loads through the public entry point and returns the message ("" when it loaded).
std::string loadError(const std::string& text, Scene& scene = Scene::current()) {
    // The fixed file name "bad.json" is what the table of bad files expects at the start of its
    // messages. A load that fails without setting a message would come back as "" and so read as a
    // success, which the caller then reports as "loaded".
    std::string error;
    return loadSceneFromText(scene, text, "bad.json", error) ? std::string() : error;
}

// One rejected document. The fragments are searched for separately, so their order within the
// message is not checked, and a case can list just the parts that matter to it.
struct BadFile {
    const char* what;
    std::string text;
    std::vector<std::string> expected;  // fragments the one message must hold
};

// Left open on purpose, ending in a comma inside "attributes". A case adds at least one more
// attribute and then closes with }}], for attributes, node and nodes array, while doc() adds the
// last brace. The three points make 0 to 2 the valid point indices.
const std::string Mesh3 =
    R"({"type": "mesh", "name": "m", "attributes": {"points": [[0,0,0],[1,0,0],[0,1,0]], )";
// Left open in the same way as Mesh3. A 2 by 2 grid of degree 1 needs 2 * 2 = 4 cvs, and cvs +
// degree - 1 = 2 + 1 - 1 = 2 knots in each direction, so a case has to supply exactly these for
// what it isn't testing.
const std::string Plane =
    R"({"type": "nurbsSurface", "name": "s", "attributes": {"degreeU": 1, "degreeV": 1, "cvCountU": 2, "cvCountV": 2, )";

// Each entry should have a single fault, or several of which the first is expected, as with the
// two infinite numbers where only width is named. Node numbers such as #1 count from 0 in the
// order of the "nodes" array, so adding a node ahead of the faulty one changes the expected text.
std::vector<BadFile> badFiles() {
    return {
        {"broken JSON",
         "{\n  \"format\": \"orvane-scene\",\n  \"version\": 1,,\n}",
         {"bad.json: line 3, column 16: invalid JSON"}},
        {"infinite number",
         doc(R"("nodes": [{"type": "transform", "name": "t", "attributes": {"translate": [0, -1e999, 0]}}])"),
         {"bad.json: node \"t\" (#0): attribute \"translate\": index 1: number out of range: "
          "-1e999 is too large for a double"}},
        {"two infinite numbers",
         doc(R"("nodes": [{"type": "mesh", "name": "m", "primitive": {"type": "polyCube", "width": 1e400, "height": 1e400}}])"),
         {"node \"m\" (#0): primitive: width: number out of range: 1e400"}},
        // A literal cut short by the end of the text: nothing past the end may be read.
        {"text ends inside true",
         R"({"format":  [[[[[t)",
         {"bad.json: line 1, column 18: invalid JSON"}},
        {"text ends inside false",
         R"({"version": fals)",
         {"bad.json: line 1, column 16: invalid JSON"}},
        {"text ends inside null", R"({"nodes": nu)", {"bad.json: line 1, column 12: invalid JSON"}},
        {"not an object", "[1, 2]", {"bad.json: expected a JSON object"}},
        {"other format", R"({"format": "other", "version": 1})", {"not an orvane scene file"}},
        {"unknown version",
         R"({"format": "orvane-scene", "version": 2})",
         {"unsupported version 2; this host reads version 1"}},
        {"unknown top-level key", doc(R"("node": [])"), {"unknown key \"node\""}},
        {"node without a name",
         doc(R"("nodes": [{"type": "transform"}])"),
         {"node 0: needs a non-empty \"name\""}},
        {"unknown attribute type",
         doc(R"("nodes": [{"type": "note", "name": "n", "attributes": {"x": {"type": "quaternion", "value": 1}}}])"),
         {"node \"n\" (#0): attribute \"x\": type: unknown attribute type \"quaternion\""}},
        {"wrong value type",
         doc(R"("nodes": [{"type": "transform", "name": "a"}, {"type": "transform", "name": "t", "attributes": {"translate": "up"}}])"),
         {"node \"t\" (#1): attribute \"translate\": expected 3 numbers"}},
        {"wrong element type",
         doc(R"("nodes": [)" + Mesh3 + R"("polygonCounts": [3, "x"]}}])"),
         {"attribute \"polygonCounts\": index 1: expected an integer, got a string"}},
        {"integer with a fraction",
         doc(R"("nodes": [{"type": "camera", "name": "c", "attributes": {"filmFit": 1.5}}])"),
         {"attribute \"filmFit\": expected an integer, got 1.5"}},
        {"value on a message attribute",
         doc(R"("nodes": [{"type": "transform", "name": "t", "attributes": {"message": 1}}])"),
         {"attribute \"message\"", "holds no value"}},
        {"keys of different lengths",
         doc(R"("nodes": [{"type": "mesh", "name": "m", "attributes": {)"
             R"("points": {"keys": [[1, [[0,0,0]]], [2, [[0,0,0],[1,1,1]]]]}}}])"),
         {"attribute \"points\": key 1: has 2 elements but key 0 has 1"}},
        {"bad interpolation",
         doc(R"("nodes": [{"type": "transform", "name": "t", "attributes": {"translateX": {"keys": [[1, 0, "cubic"]]}}}])"),
         {"key 0: interpolation must be"}},
        {"missing parent",
         doc(R"("nodes": [{"type": "transform", "name": "t", "parents": ["nobody"]}])"),
         {"node \"t\" (#0): parents: index 0: parent \"nobody\" is not in the file"}},
        {"parent cycle",
         doc(R"("nodes": [{"type": "transform", "name": "a", "parents": ["b"]}, {"type": "transform", "name": "b", "parents": ["a"]}])"),
         {"node \"a\" (#0): parents: index 0: parent cycle: a -> b -> a"}},
        {"cycle through a second parent",
         doc(R"("nodes": [{"type": "transform", "name": "a", "parents": ["|", "b"]}, {"type": "transform", "name": "b", "parents": ["a"]}])"),
         {"node \"a\" (#0): parents: index 1:", "cycle"}},
        {"parent that is no DAG node",
         doc(R"("nodes": [{"type": "lambert", "name": "l"}, {"type": "transform", "name": "t", "parents": ["l"]}])"),
         {"node \"t\" (#1): parents: index 0: parent \"l\" is not a DAG node"}},
        {"connection to a missing node",
         doc(R"("nodes": [{"type": "shadingEngine", "name": "sg"}], "connections": [["ghost.outColor", "sg.surfaceShader"]])"),
         {"connections: connection 0 (ghost.outColor -> sg.surfaceShader): no node \"ghost\""}},
        {"connection to a missing plug",
         doc(R"("nodes": [{"type": "lambert", "name": "l"}, {"type": "shadingEngine", "name": "sg"}], "connections": [["l.outColor", "sg.surfaceShadr"]])"),
         {"connection 0", "node \"sg\" has no attribute \"surfaceShadr\""}},
        {"polygon corner past the points",
         doc(R"("nodes": [)" + Mesh3 + R"("polygonCounts": [3], "polygonConnects": [0, 1, 3]}}])"),
         {"node \"m\" (#0): attribute \"polygonConnects\": index 2: refers to point 3 but there "
          "are 3"}},
        {"polygon counts that don't add up",
         doc(R"("nodes": [)" + Mesh3 + R"("polygonCounts": [4], "polygonConnects": [0, 1, 2]}}])"),
         {"attribute \"polygonConnects\": has 3 corners but polygonCounts adds up to 4"}},
        {"negative polygon count",
         doc(R"("nodes": [)" + Mesh3 + R"("polygonCounts": [-3], "polygonConnects": []}}])"),
         {"attribute \"polygonCounts\": index 0: a polygon needs at least 3 corners, got -3"}},
        {"normalIds of the wrong length",
         doc(R"("nodes": [)" + Mesh3 +
             R"("polygonCounts": [3], "polygonConnects": [0, 1, 2], "normals": [[0,0,1]], "normalIds": [0, 0]}}])"),
         {"attribute \"normalIds\": has 2 entries; the mesh has 3 polygon corners"}},
        {"uv index past the UVs",
         doc(R"("nodes": [)" + Mesh3 +
             R"("polygonCounts": [3], "polygonConnects": [0, 1, 2], "uvs": [[0,0],[1,0]], "uvIds": [0, 1, 2]}}])"),
         {"attribute \"uvIds\": index 2: refers to UV 2 but there are 2"}},
        {"knot vector of the wrong length",
         doc(R"("nodes": [)" + Plane +
             R"("cvs": [[0,0,0],[0,0,1],[1,0,0],[1,0,1]], "knotsU": [0, 1, 2], "knotsV": [0, 1]}}])"),
         {"node \"s\" (#0): attribute \"knotsU\": has 3 knots; 2 cvs of degree 1 need 2"}},
        {"cvs that don't fill the grid",
         doc(R"("nodes": [)" + Plane +
             R"("cvs": [[0,0,0],[0,0,1],[1,0,0]], "knotsU": [0, 1], "knotsV": [0, 1]}}])"),
         {"attribute \"cvs\": has 3 cvs; cvCountU * cvCountV is 2 * 2 = 4"}},
        {"negative cv count",
         doc(R"("nodes": [{"type": "nurbsSurface", "name": "s", "attributes": {"cvCountU": -4}}])"),
         {"attribute \"cvCountU\": cannot be negative: -4"}},
        {"trim curve knots",
         doc(R"("nodes": [)" + Plane +
             R"("cvs": [[0,0,0],[0,0,1],[1,0,0],[1,0,1]], "knotsU": [0, 1], "knotsV": [0, 1]},
              "trims": [{"boundaries": [{"edges": [{"curves": [{"degree": 1, "cvs": [[0,0],[1,0],[1,1]], "knots": [0, 1]}]}]}]}]}])"),
         {"trims: region 0: boundary 0: edge 0: curve 0: knots: has 2 knots; 3 cvs of degree 1 "
          "need 3"}},
        {"unknown primitive",
         doc(R"("nodes": [{"type": "mesh", "name": "m", "primitive": {"type": "polyTorus"}}])"),
         {"primitive: type: unknown primitive \"polyTorus\""}},
        {"primitive on the wrong node type",
         doc(R"("nodes": [{"type": "mesh", "name": "m", "primitive": {"type": "nurbsSphere"}}])"),
         {"a nurbsSphere primitive belongs on a nurbsSurface node, not a mesh"}},
        {"negative subdivisions",
         doc(R"("nodes": [{"type": "mesh", "name": "m", "primitive": {"type": "polyPlane", "subdivisionsX": -2}}])"),
         {"primitive: subdivisionsX: must be from 1 to"}},
        {"set member that is missing",
         doc(R"("nodes": [{"type": "shadingEngine", "name": "sg"}], "sets": {"sg": ["ghost"]})"),
         {"sets: set \"sg\": member 0: no node \"ghost\""}},
        {"set member path that is no instance",
         doc(R"("nodes": [{"type": "transform", "name": "a"}, {"type": "transform", "name": "b"}, {"type": "mesh", "name": "m", "parents": ["a"]}, {"type": "objectSet", "name": "set"}], "sets": {"set": ["|b|m"]})"),
         {"member 0: no DAG path \"|b|m\""}},
        {"active camera that is missing",
         doc(R"("settings": {"activeCamera": "nobody"})"),
         {"settings: activeCamera: no node \"nobody\""}},
        {"active camera that is no camera",
         doc(R"("settings": {"activeCamera": "t"}, "nodes": [{"type": "transform", "name": "t"}])"),
         {"\"t\" is not a camera"}},
        {"unknown time unit",
         doc(R"("settings": {"timeUnit": "fortnights"})"),
         {"settings: timeUnit: unknown time unit \"fortnights\""}},
    };
}

// Runs the whole table against one populated scene. Nothing is rebuilt between cases, so a load
// that damages the scene also shows up in the cases after it; the first trace printed names the
// one to look at.
TEST(SceneFile, EveryBadFileGetsOneMessageAndLeavesTheSceneAlone) {
    Scene& scene = Scene::current();
    scene.clear();
    Node keep = scene.createNode("transform", "keep");
    scene.set(keep, "translate", Double3{1, 2, 3});
    // The unit is part of what a rejected file must not touch, including one that gets as far as
    // its settings before it fails.
    scene.setTimeUnit(TimeUnit::Pal);
    // Taken once, before the loop: each case is compared with the original state and not with
    // whatever the previous case left.
    const std::string before = sceneToText(scene);
    for (const BadFile& bad : badFiles()) {
        SCOPED_TRACE(bad.what);
        const std::string error = loadError(bad.text);
        // Fatal, because a document that loaded would have replaced the scene, and the comparisons
        // with the earlier text would mean nothing for the remaining cases.
        ASSERT_FALSE(error.empty()) << "loaded";
        // Searching backwards from position 0 can match only at position 0, so this is a "starts
        // with" test.
        EXPECT_EQ(error.rfind("bad.json: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        for (const auto& fragment : bad.expected) {
            EXPECT_NE(error.find(fragment), std::string::npos) << error;
        }
        // Comparing the saved text covers whatever the writer puts out, without a list of fields
        // to keep up to date here.
        EXPECT_EQ(sceneToText(scene), before);
        // Checked apart from the text because the unit is read here through Time and not through
        // the scene object, so the two could disagree after a load that was undone halfway.
        EXPECT_EQ(Time::uiUnit(), TimeUnit::Pal);
    }
}

TEST(SceneFile, UnreadableFilesNameTheFile) {
    std::string error;
    EXPECT_FALSE(loadScene(Scene::current(), "/nonexistent/shot.json", error));
    EXPECT_NE(error.find("/nonexistent/shot.json: cannot open"), std::string::npos) << error;
    // A directory exists and on POSIX can be opened for reading, so it gets past the check that
    // the first path fails and needs a message of its own.
    const testkit::ScratchDir dir;
    EXPECT_FALSE(loadScene(Scene::current(), dir.path().string(), error));
    EXPECT_NE(error.find(": is a directory"), std::string::npos) << error;
}

// A pipe has no size to ask for beforehand and can't be read at an offset, so the loader has to
// read on until the end of the stream.
TEST(SceneFile, APipeLoadsAsItsText) {
    const testkit::ScratchDir dir;
    const std::string text = doc(R"("nodes": [{"type": "transform", "name": "piped"}])");
    const std::string pipe = (dir.path() / "scene.json").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe blocks until its other end is opened too, so writer and loader need separate
    // threads. The stream is a temporary that closes at the end of the statement, and that close
    // is what gives the loader its end of file.
    std::thread writer([&] { std::ofstream(pipe) << text; });
    std::string error;
    // A scene of its own instead of the current one, so this also shows that loading fills the
    // scene it is given.
    Scene scene;
    const bool loaded = loadScene(scene, pipe, error);
    // Must come before the assertion. A failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the program.
    writer.join();
    ASSERT_TRUE(loaded) << error;
    EXPECT_FALSE(scene.findNode("piped").isNull());
}

// Reads one file with different sizes, thread counts and piece sizes, and expects the same bytes
// each time, however the work was divided.
TEST(FileRead, PiecesReadSideBySideGiveTheFileUpToItsEnd) {
    const testkit::ScratchDir dir;
    // The odd length is no multiple of the piece sizes used below, so the end of the file falls
    // inside a piece and not on a boundary.
    std::string bytes(3'000'001, '\0');
    // The multiplication happens before the shift, and the cast keeps bits 24 to 31: byte 1 is
    // 0x9E and byte 2 is 0x3C. Bytes 65536 apart differ by 0x79 or 0x7A modulo 256, so data put
    // one such piece too early or too late can't compare equal.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    testkit::writeFile(dir.path() / "data", bytes);
    struct Case {
        const char* what;
        std::size_t size;  // bytes asked for
        unsigned threads;
        std::size_t piece;
    };
    // The sizes ask for exactly the file, for more than it holds and for less. Three times the
    // file asks for 9,000,003 bytes, so whole pieces lie past the end and have nothing to read.
    const Case cases[] = {
        {"one thread", bytes.size(), 1, 1 << 20},
        {"pieces of several huge pages", bytes.size(), 8, 1},
        {"more pieces than the limit of 64", bytes.size(), 200, 1000},
        {"the file ends in the last piece", bytes.size() + 100, 5, 1 << 16},
        {"the file ends pieces before the last", bytes.size() * 3, 6, 1 << 16},
        {"less than the file", 1'000'000, 3, 1 << 16},
    };
    // All cases share this descriptor and each expects bytes from the start of the file, so a read
    // must not depend on a file position left by the one before.
    const int fd = ::open((dir.path() / "data").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const Case& c : cases) {
        std::vector<char> to(c.size + 1, '#');
        const fileio::ReadResult read =
            fileio::readFileAt(fd, to.data(), c.size, c.threads, c.piece);
        EXPECT_EQ(read.error, 0) << c.what;
        // Reaching the end early is not an error: asking for 3,000,101 bytes gives error 0 and a
        // count of 3,000,001.
        const std::size_t expected = std::min(c.size, bytes.size());
        // Fatal, so the contents are compared only once the count is known to be right.
        ASSERT_EQ(read.bytes, expected) << c.what;
        EXPECT_EQ(std::string(to.data(), expected), bytes.substr(0, expected)) << c.what;
    }
    ::close(fd);
    // Opening a directory read-only succeeds and it is the read that fails, so this reaches the
    // error path inside the reader. The error field holds the plain errno value.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
    char one[64];
    EXPECT_EQ(fileio::readFileAt(folder, one, sizeof one, 4, 1).error, EISDIR);
    ::close(folder);
}

// Everything a file can hold, built in code.
void buildFullScene(Scene& scene) {
    // The current scene is shared by the tests in this process, so what an earlier one left has to
    // go first.
    scene.clear();
    scene.setTimeUnit(TimeUnit::Pal);
    scene.setPlaybackRange(5, 30);
    scene.setCurrentFrame(7);
    scene.setExportOptions("pixelSamples=4;singleFile=0");
    Node g1 = scene.createNode("transform", "group1");
    Node g2 = scene.createNode("transform", "group2");
    scene.set(g2, "rotateOrder", 3);
    Node cam = scene.createNode("transform", "cam", g1);
    Node camShape = scene.createNode("camera", "camShape", cam);
    scene.set(camShape, "focalLength", 50.0);
    scene.set(camShape, "orthographic", true);
    // A second parent makes a second instance. The camera shape below is now reached as
    // |group1|cam|camShape and as |group2|cam|camShape, in that order.
    scene.addParent(cam, g2);
    // Keys on the whole attribute, one for each way of giving the interpolation: step, smooth and
    // left to the default. The first key holds x at 0 until frame 10, which the round trip test
    // reads back at frame 5.
    scene.setKeys(g1, "translate",
                  {{1, Double3{0, 0, 0}, Interpolation::Step},
                   {10, Double3{5, 0, 0}, Interpolation::Smooth},
                   {20, Double3{5, 1, 0}}});
    // Keys on a single component, the counterpart of the keys on the whole translate above.
    scene.setKeys(g2, "rotateY", {{1, 0.0}, {24, 360.0}});
    scene.set(g2, "matrix", Matrix());

    Node mesh = scene.createNode("mesh", "tri", g1);
    // Both keys hold three points. The loader refuses keys whose element counts differ, so a
    // changed shape here must keep the counts equal.
    scene.setKeys(mesh, "points",
                  {{1, PointArray{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                   {5, PointArray{{0, 0, 0}, {2, 0, 0}, {0, 2.5, 0}}}});
    scene.set(mesh, "polygonCounts", IntArray{3});
    scene.set(mesh, "polygonConnects", IntArray{0, 1, 2});
    // 0.1 and 1/3 have no exact binary form, so they come back unchanged only if the writer prints
    // enough digits.
    scene.set(mesh, "uValues", FloatArray{0.1f, 1, 0});
    scene.set(mesh, "vValues", FloatArray{0, 0, 1.0f / 3});
    scene.set(mesh, "uvIds", IntArray{0, 1, 2});
    scene.addParent(mesh, g2);

    Node surface = scene.createNode("nurbsSurface", "patch", g2);
    scene.set(surface, "degreeU", 1);
    scene.set(surface, "degreeV", 1);
    scene.set(surface, "cvCountU", 2);
    scene.set(surface, "cvCountV", 2);
    // The fourth number is the weight. Weights of 2 and 0.5 are there because a writer that
    // dropped them would go unnoticed if they were all 1. The last cv is the one at (1, 1) that
    // the round trip test reads.
    scene.set(surface, "cvs", PointArray{{0, 0, 0, 1}, {0, 0, 1, 2}, {1, 0, 0, 1}, {1, 0, 1, 0.5}});
    scene.set(surface, "knotsU", DoubleArray{0, 1});
    scene.set(surface, "knotsV", DoubleArray{0, 1});
    // A closed triangle: the first and last cvs are the same point. Degree 1 with 4 cvs needs 4 +
    // 1 - 1 = 4 knots.
    TrimCurveData curve{
        1, {{0.2, 0.2, 0, 1}, {0.8, 0.2, 0, 1}, {0.5, 0.8, 0, 2}, {0.2, 0.2, 0, 1}}, {0, 1, 2, 3}};
    scene.setTrims(surface, {TrimRegionData{{TrimBoundaryData{{TrimEdgeData{{curve}}}}}}});

    Node light = scene.createNode("spotLight", "spot", g1);
    scene.set(light, "coneAngle", 30.0);
    Node shader = scene.createNode("phong", "shiny");
    scene.set(shader, "color", Double3{0.1, 0.2, 0.3});
    Node sg = scene.createNode("shadingEngine", "shinySG");
    scene.connect(shader, "outColor", sg, "surfaceShader");
    // Only element 2 is connected. A file that stored the connection by position and not by
    // logical index would bring it back as element 0.
    scene.connect(light, "message", sg, "ignoredLights[2]");
    scene.addMember(sg, surface);
    DagPathArray paths;
    // An ASSERT returns without a value, which is why this helper has to return void.
    ASSERT_TRUE(ok(DagNodeFn(mesh).getAllPaths(paths)));
    ASSERT_EQ(paths.size(), 2u);
    // Adds one path, so only the instance under group2 is a member, while the surface above went
    // in as a whole node. The file has to keep the two kinds apart.
    scene.addMember(sg, paths[1]);

    Node note = scene.createNode("note", "shotInfo");
    scene.set(note, "artist", std::string("kim"));
    // A whole number held as a double, next to an integer attribute. Its type has to survive even
    // though the value alone could pass for an integer.
    scene.set(note, "ratio", 2.0);
    scene.set(note, "take", 3);
    scene.set(note, "weights", FloatArray{0.5f});
    scene.set(note, "start", Time(12, TimeUnit::Pal));
    // Added explicitly because a message attribute holds no value and so can't come into being by
    // setting one.
    scene.addAttribute(note, "links", AttrType::Message, true);
    // Has to come before the lookup of defaultRenderGlobals, which nothing above creates. It also
    // puts the defaults into the saved text, so what loading would fill in makes no difference to
    // the comparison.
    scene.completeDefaults();
    Node globals = scene.findNode("defaultRenderGlobals");
    scene.set(globals, "startFrame", Time(3, TimeUnit::Pal));
    DagPathArray camPaths;
    ASSERT_TRUE(ok(DagNodeFn(camShape).getAllPaths(camPaths)));
    // The second instance, because a file that named only the node, or a load that picked a camera
    // itself, could end up with the first one and still look right.
    scene.setActiveCamera(camPaths[1]);
}

TEST(SceneFile, SavedSceneLoadsBackTheSame) {
    Scene& scene = Scene::current();
    buildFullScene(scene);
    // The scene is loaded over itself from this text, and saving it again has to give the same
    // text. This catches what loading loses, but not what the writer leaves out, hence the value
    // checks that follow.
    const std::string saved = sceneToText(scene);
    std::string error;
    ASSERT_TRUE(loadSceneFromText(scene, saved, "saved.json", error)) << error << "\n" << saved;
    EXPECT_EQ(sceneToText(scene), saved);

    // The same values through the host's own readers, so that a fault shared by the writer and
    // the reader cannot hide.
    EXPECT_EQ(scene.timeUnit(), TimeUnit::Pal);
    EXPECT_EQ(scene.playbackStart(), 5);
    EXPECT_EQ(scene.currentFrame(), 7);
    EXPECT_EQ(scene.activeCamera().fullPathName().str(), "|group2|cam|camShape");
    EXPECT_EQ(scene.exportOptions(), "pixelSamples=4;singleFile=0");
    Node tri = scene.findNode("tri");
    EXPECT_EQ(DagNodeFn(tri).instanceCount(), 2u);
    // Frame 5 is itself a key of the points, so the expected 2.5 is the stored value and not an
    // interpolated one.
    scene.setCurrentFrame(5);
    EXPECT_DOUBLE_EQ(MeshFn(tri).points()[2].y, 2.5);
    EXPECT_FLOAT_EQ(MeshFn(tri).vValues()[2], 1.0f / 3);
    scene.setCurrentFrame(5);  // a step key holds its value until the next key
    Plug tx = DependNodeFn(scene.findNode("group1")).findPlug("translateX");
    // Starts at a value that can't be the answer, so a call that reports success without writing
    // the result still fails the check.
    double x = -1;
    ASSERT_TRUE(ok(tx.getValue(x)));
    EXPECT_EQ(x, 0);
    NurbsSurfaceFn patch(scene.findNode("patch"));
    Point cv;
    ASSERT_TRUE(ok(patch.getCV(1, 1, cv)));
    EXPECT_EQ(cv.w, 0.5);
    EXPECT_TRUE(patch.isTrimmedSurface());
    Plug start = DependNodeFn(scene.findNode("shotInfo")).findPlug("start");
    Time t;
    ASSERT_TRUE(ok(start.getValue(t)));
    EXPECT_EQ(t.as(TimeUnit::Pal), 12);
    double ratio = 0;
    ASSERT_TRUE(ok(DependNodeFn(scene.findNode("shotInfo")).findPlug("ratio").getValue(ratio)));
    EXPECT_EQ(ratio, 2.0);

    // Set membership: the surface as a whole, the mesh through its second instance only.
    DagPathArray triPaths;
    ASSERT_TRUE(ok(DagNodeFn(tri).getAllPaths(triPaths)));
    // Instance 0 must be in no set and instance 1 in one. Membership saved for the whole node
    // would give 1 for both.
    for (unsigned i = 0; i < 2; ++i) {
        SelectionList list;
        list.add(triPaths[i]);
        NodeArray sets;
        ASSERT_TRUE(ok(getAssociatedSets(list, sets)));
        EXPECT_EQ(sets.size(), i == 1 ? 1u : 0u) << "instance " << i;
    }
    PlugArray sources;
    EXPECT_TRUE(DependNodeFn(scene.findNode("shinySG"))
                    .findPlug("ignoredLights")
                    .elementByLogicalIndex(2)
                    .connectedTo(sources, true, false));
}

TEST(SceneFile, SaveWritesAFileThatLoads) {
    Scene& scene = Scene::current();
    buildFullScene(scene);
    const testkit::ScratchDir dir;
    const std::string path = (dir / "saved_scene.json").string();
    std::string error;
    ASSERT_TRUE(saveScene(scene, path, error)) << error;
    const std::string saved = sceneToText(scene);
    // Emptied so that the comparison can pass only with what the file brought back.
    scene.clear();
    ASSERT_TRUE(loadScene(scene, path, error)) << error;
    EXPECT_EQ(sceneToText(scene), saved);
    EXPECT_FALSE(saveScene(scene, "/nonexistent/dir/x.json", error));
    EXPECT_NE(error.find("/nonexistent/dir/x.json: cannot write"), std::string::npos) << error;
}

TEST(SceneFile, RepeatedNamesAreSavedAsPathsOrRefused) {
    Scene& scene = Scene::current();
    scene.clear();
    Node a = scene.createNode("transform", "a");
    Node b = scene.createNode("transform", "b");
    scene.createNode("mesh", "m", a);
    Node second = scene.createNode("mesh", "m", b);
    // Both meshes now have a path through a, so only |b|m picks out the second one. That is the
    // path the saved set has to use.
    scene.addParent(second, a);
    Node set = scene.createNode("objectSet", "picked");
    scene.addMember(set, second);  // the whole node, both of its instances
    scene.completeDefaults();
    const std::string saved = sceneToText(scene);
    // The object form stands for the whole node. A bare path string would name one instance, and
    // the loop below would then find the other one outside the set.
    EXPECT_NE(saved.find(R"({"node": "|b|m"})"), std::string::npos) << saved;
    std::string error;
    ASSERT_TRUE(loadSceneFromText(scene, saved, "names.json", error)) << error;
    EXPECT_EQ(sceneToText(scene), saved);
    DagPathArray paths;
    ASSERT_TRUE(ok(DagNodeFn(scene.findNode("|b|m")).getAllPaths(paths)));
    ASSERT_EQ(paths.size(), 2u);
    for (const DagPath& path : paths) {
        SelectionList list;
        list.add(path);
        NodeArray sets;
        ASSERT_TRUE(ok(getAssociatedSets(list, sets)));
        EXPECT_EQ(sets.size(), 1u) << path.fullPathName().str();
    }

    // Two shaders of one name: a connection from either could not be told apart on loading.
    scene.createNode("lambert", "grey");
    Node grey = scene.createNode("lambert", "grey");
    Node sg = scene.createNode("shadingEngine", "sg");
    // The connection is what makes the repeated name a problem. Unlike the meshes, a lambert is
    // not a DAG node, so there is no path to tell the two apart.
    scene.connect(grey, "outColor", sg, "surfaceShader");
    const testkit::ScratchDir dir;
    // The folder exists and is the test's own, so the refusal comes from the names and not from
    // the place being written to.
    EXPECT_FALSE(saveScene(scene, (dir / "names.json").string(), error));
    EXPECT_NE(error.find("cannot save: \"grey\" names more than one node"), std::string::npos)
        << error;

    // A name no reference could spell.
    scene.clear();
    // Connections are written as node.attribute, so a dot inside a node name would make it unclear
    // where the name ends.
    scene.createNode("transform", "a.b");
    EXPECT_FALSE(saveScene(scene, (dir / "names.json").string(), error));
    EXPECT_NE(error.find("node name \"a.b\" holds a character"), std::string::npos) << error;
}

TEST(SceneFile, LoadingFillsDefaultsAndPicksTheFirstCameraInDagOrder) {
    Scene& scene = Scene::current();
    // The camera's first parent comes later in the DAG than its second, so the first camera
    // met in DAG order is instance 1.
    const std::string reordered = doc(R"("nodes": [
        {"type": "transform", "name": "early"},
        {"type": "transform", "name": "late"},
        {"type": "camera", "name": "camShape", "parents": ["late", "early"]},
        {"type": "mesh", "name": "m", "attributes": {"points": [[0,0,0],[1,0,0],[0,1,0]],
         "polygonCounts": [3], "polygonConnects": [0, 1, 2]}}])");
    std::string error;
    ASSERT_TRUE(loadSceneFromText(scene, reordered, "defaults.json", error)) << error;
    EXPECT_EQ(scene.activeCamera().fullPathName().str(), "|early|camShape");
    // Instances are numbered in the order of "parents": late gives 0 and early gives 1. The path
    // and the number together show that the choice follows DAG order and not that numbering.
    EXPECT_EQ(scene.activeCamera().instanceNumber(), 1u);
    // The file gives no focal length, so this is the default of the attribute.
    EXPECT_EQ(CameraFn(scene.findNode("camShape")).focalLength(), 35);

    Node globals = scene.findNode("defaultRenderGlobals");
    ASSERT_FALSE(globals.isNull());
    PlugArray sources;
    ASSERT_TRUE(DependNodeFn(globals).findPlug("resolution").connectedTo(sources, true, false));
    EXPECT_EQ(DependNodeFn(sources[0].node()).name().str(), "defaultResolution");
    MeshFn mesh(scene.findNode("m"));
    // The file has no normals. Loading makes one for each of the 3 points and reuses the polygon's
    // point indices as normal indices, so corners at the same point share a normal.
    EXPECT_EQ(mesh.numNormals(), 3);
    EXPECT_EQ(mesh.normalIds(), mesh.polygonConnects());
}

TEST(SceneFile, ParentsMayComeLaterInTheFile) {
    Scene& scene = Scene::current();
    std::string error;
    // Both children stand before their parents, so names can't be resolved while the nodes are
    // read one by one. The parents are given once as a plain name and once as a path.
    ASSERT_TRUE(loadSceneFromText(scene, doc(R"("nodes": [
        {"type": "mesh", "name": "m", "parents": ["t"]},
        {"type": "transform", "name": "t", "parents": ["|top"]},
        {"type": "transform", "name": "top"}])"),
                                  "order.json", error))
        << error;
    DagPath path;
    ASSERT_TRUE(ok(DagNodeFn(scene.findNode("m")).getPath(path)));
    EXPECT_EQ(path.fullPathName().str(), "|top|t|m");
}

TEST(SceneFile, TheFormatReferenceExampleLoads) {
    const std::string md = testkit::readFile(SCENE_FORMAT_DOC);
    ASSERT_FALSE(md.empty()) << SCENE_FORMAT_DOC;
    // The complete example is the block after the "complete-example" marker.
    const auto marker = md.find("<!-- complete-example -->");
    ASSERT_NE(marker, std::string::npos);
    const auto start = md.find("```json\n", marker);
    // The search starts 8 characters on, the length of the opening fence with its newline.
    // Starting at the fence itself would find its own backticks and give an empty block.
    const auto end = md.find("```", start + 8);
    ASSERT_NE(start, std::string::npos);
    std::string error;
    ASSERT_TRUE(loadSceneFromText(Scene::current(), md.substr(start + 8, end - start - 8),
                                  "scene-format.md", error))
        << error;
    EXPECT_TRUE(Scene::current().activeCamera().isValid());
}

struct TextCase {
    std::string target, text;
    bool accepted;
    std::string fragment;  // in the message, or the saved form of the value
};

TEST(SceneFile, AttributesFromCommandLineText) {
    Scene& scene = Scene::current();
    std::string error;
    ASSERT_TRUE(loadSceneFromText(scene, doc(R"("nodes": [
        {"type": "transform", "name": "t", "attributes": {"translateX": {"keys": [[1, 0], [9, 9]]}}},
        {"type": "camera", "name": "c", "parents": ["t"]},
        {"type": "renderGlobals", "name": "defaultRenderGlobals"},
        {"type": "note", "name": "n", "attributes": {"ids": [1, 2]}}])"),
                                  "set.json", error))
        << error;
    // The cases run in order on one scene and build on each other: translate becomes [1, 2, 3],
    // and setting translateX to 4 then gives [4, 2, 3]. The first case also has to replace the
    // keys that the file put on translateX. Moving or removing a case can change what a later one
    // expects.
    const std::vector<TextCase> cases = {
        {"t.translate", "0 2 10", true, "\"translate\": [0, 2, 10]"},
        {"t.translate", "[1, 2, 3]", true, "\"translate\": [1, 2, 3]"},
        {"t.translateX", "4", true, "\"translate\": [4, 2, 3]"},
        {"c.focalLength", "85", true, "\"focalLength\": 85"},
        {"c.renderable", "off", true, "\"renderable\": false"},
        {"c.imageName", "beauty pass", true, "\"imageName\": \"beauty pass\""},
        {"|t|c.filmFit", "2", true, "\"filmFit\": 2"},
        {"defaultRenderGlobals.endFrame", "48", true, "\"endFrame\": 48"},
        {"n.ids", "3, 4, 5", true, "\"value\": [3, 4, 5]"},
        {"t.translate", "1 2", false, "attribute \"t.translate\": expected 3 numbers"},
        {"c.focalLength", "long", false, "attribute \"c.focalLength\": expected a number"},
        {"c.renderable", "maybe", false, "expected true or false"},
        {"c.filmFit", "1.5", false, "expected an integer"},
        {"c.focalLength", "1e999", false, "number out of range: 1e999"},
        {"t.translate", "0 1e999 0", false, "index 1: number out of range: 1e999"},
        {"ghost.focalLength", "1", false, "no node \"ghost\""},
        {"c.focal", "1", false, "node \"c\" has no attribute \"focal\""},
        {"c", "1", false, "not of the form node.attribute"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.target + "=" + c.text);
        const bool accepted = setAttributeFromText(scene, c.target, c.text, error);
        EXPECT_EQ(accepted, c.accepted) << error;
        // An accepted value is looked for in the saved scene and a refused one in the message, so
        // a success is judged by its effect and not only by the return value. If the conditional
        // makes a temporary, the reference keeps it alive to the end of the loop body.
        const std::string& where = accepted ? sceneToText(scene) : error;
        EXPECT_NE(where.find(c.fragment), std::string::npos) << where;
    }
}

}  // namespace
