// Hostile and impossible input through the orvane program: every case is refused with a message
// saying what and where, exit status 1, no crash and nothing written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scenes.h"
#include "tests/support/scratch_dir.h"

namespace faults {
namespace {

using namespace testkit;

using ::testing::HasSubstr;
using ::testing::Not;

// A scene of one camera "perspShape" (under "persp") and the nodes given, as JSON text.
std::string sceneWith(const std::string& cameraAttributes, const std::string& nodes = "") {
    // Nodes are numbered from 0, so persp is #0, perspShape is #1 and the first node passed in is
    // #2. The expected messages quote these numbers, so a node added in front would change them.
    return R"({"format": "orvane-scene", "version": 1, "nodes": [
      {"type": "transform", "name": "persp", "attributes": {"translate": [0, 0, 10]}},
      {"type": "camera", "name": "perspShape", "parents": ["persp"], "attributes": {)" +
           cameraAttributes + "}}" + (nodes.empty() ? "" : ", " + nodes) + "]}";
}

// The patch has degree 1 and 2 by 2 control points, so the callers give two knots in each
// direction and four points. They add only the attributes under test.
std::string surface(const std::string& attributes) {
    return R"({"type": "transform", "name": "t"},
      {"type": "nurbsSurface", "name": "s", "parents": ["t"], "attributes": {"degreeU": 1,
       "degreeV": 1, "cvCountU": 2, "cvCountV": 2, )" +
           attributes + "}}";
}

// A glTF file of one triangle whose buffer is `uri`, under `nodes` nested nodes.
std::string gltf(const std::string& uri, int depth = 1) {
    std::string nodes;
    // Each node but the last has the next one as its only child. A depth of 3 gives node 0 holding
    // 1, node 1 holding 2, and node 2 with the mesh; a depth of 1 skips the loop and leaves the
    // mesh in node 0.
    for (int i = 0; i + 1 < depth; ++i) nodes += "{\"children\": [" + std::to_string(i + 1) + "]},";
    nodes += "{\"mesh\": 0}";
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [)" +
           nodes + R"(], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                     "min": [0, 0, 0], "max": [1, 1, 0]}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}],
      "buffers": [{"byteLength": 36, "uri": ")" +
           uri + R"("}]})";
}

// One triangle, base64 of nine little-endian floats (0,0,0 1,0,0 0,1,0).
const std::string Triangle =
    "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";

// One row of the table: prepare builds the input, and the test runs the program on it and looks
// for the message in its error output.
struct InputFault {
    const char* name;
    // Writes what the case needs into the folder and returns the program's arguments.
    std::function<std::vector<std::string>(const ScratchDir&)> prepare;
    // The test searches for this as a substring, so a row may quote only the part that does not
    // depend on the scratch folder or on a long value.
    std::string message;
    // Rows that need no setting keep this default with its null value, so the test can treat every
    // row alike.
    std::pair<const char*, const char*> environment{"ORVANE_UNUSED", nullptr};
};

// This only writes the scene and returns the arguments; the test runs the program. The extra
// arguments go last, and out.rib is the file the test later expects to be missing.
std::vector<std::string> exportScene(const ScratchDir& d, const std::string& text,
                                     std::vector<std::string> more = {}) {
    writeFile(d / "scene.json", text);
    std::vector<std::string> args{"export", (d / "scene.json").string(), "-o",
                                  (d / "out.rib").string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The model may lie in a subfolder of the scratch folder, as in "model/scene.gltf", so that a case
// can place other files outside the model's own folder. The parent has to exist before the file
// can be written.
std::vector<std::string> convertModel(const ScratchDir& d, const std::string& relative,
                                      const std::string& text) {
    fs::create_directories((d / relative).parent_path());
    writeFile(d / relative, text);
    return {"convert", (d / relative).string(), "-o", (d / "out.json").string()};
}

// Input is made inside the lambdas, so the texts of many megabytes are built only when their own
// test runs, not while the table is set up.
const InputFault inputFaults[] = {
    // Values the scene file gives that no RIB can hold.
    {"FocalLengthZero",
     [](const ScratchDir& d) { return exportScene(d, sceneWith(R"("focalLength": 0)")); },
     R"(node "perspShape" (#1): attribute "focalLength": must be above 0)"},
    {"NearClipAtFar",
     [](const ScratchDir& d) {
         // Equal distances are the edge case: the far plane has to be strictly beyond the near
         // one.
         return exportScene(d, sceneWith(R"("nearClipPlane": 5, "farClipPlane": 5)"));
     },
     R"(attribute "farClipPlane": must be above nearClipPlane)"},
    {"NearClipZero",
     [](const ScratchDir& d) { return exportScene(d, sceneWith(R"("nearClipPlane": 0)")); },
     R"(attribute "nearClipPlane": must be above 0 while clippingPlanes is on)"},
    {"NegativeShutterAngle",
     [](const ScratchDir& d) { return exportScene(d, sceneWith(R"("shutterAngle": -10)")); },
     R"(attribute "shutterAngle": cannot be negative)"},
    {"KeyedFocalLengthZero",
     [](const ScratchDir& d) {
         // Keys are counted from 0, so the bad value at time 2 is key 1. The first key is valid,
         // which shows that every key is checked and not just the first.
         return exportScene(d, sceneWith(R"("focalLength": {"keys": [[1, 35], [2, 0]]})"));
     },
     R"(attribute "focalLength": key 1: must be above 0)"},
    {"WeightVanishingInFloat",
     [](const ScratchDir& d) {
         // The fourth point carries a weight of 1e-300. That is above zero as a double, but the
         // smallest positive float is about 1.4e-45, so it would become 0 in single precision.
         return exportScene(d, sceneWith("", surface(R"("knotsU": [0, 1], "knotsV": [0, 1],
             "cvs": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0, 1e-300]])")));
     },
     R"(attribute "cvs": index 3: weight 1e-300 is out of single precision's range)"},
    {"KnotRangeVanishingInFloat",
     [](const ScratchDir& d) {
         // The knots differ by 1e-12, while floats just above 1 are about 1.2e-7 apart. Both would
         // round to 1 and leave an empty range, although they increase as doubles.
         return exportScene(d, sceneWith("", surface(R"("knotsU": [1, 1.000000000001],
             "knotsV": [0, 1], "cvs": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]])")));
     },
     R"(attribute "knotsU": the knot domain 1.0 to 1.000000000001 vanishes in single precision)"},
    {"DegreeIntMax",
     [](const ScratchDir& d) {
         // The count is left out, so the message reports 0. The count needed is the degree plus
         // one, 2147483648, which does not fit a 32-bit int; the expected text shows that the sum
         // must not wrap round.
         return exportScene(d, sceneWith("", R"({"type": "transform", "name": "t"},
             {"type": "nurbsSurface", "name": "s", "parents": ["t"],
              "attributes": {"degreeU": 2147483647}})"));
     },
     R"(attribute "cvCountU": too small: 0 (degree 2147483647 needs at least 2147483648))"},
    // The same values made by --set, after the file was read: the exporter refuses them.
    {"FocalLengthZeroBySet",
     [](const ScratchDir& d) {
         // The scene itself is valid here and the bad value comes in by the command line, so the
         // message is worded differently from the one for the file.
         return exportScene(d, threeFrameScene, {"--set", "perspShape.focalLength=0"});
     },
     "Bad camera: perspShape: focalLength 0 must be above 0"},
    {"FarBeforeNearBySet",
     [](const ScratchDir& d) {
         return exportScene(d, threeFrameScene, {"--set", "perspShape.farClipPlane=0.01"});
     },
     "Bad camera: perspShape: farClipPlane 0.01 must be above nearClipPlane 0.1"},
    {"DegreeIntMaxBySet",
     [](const ScratchDir& d) {
         // The message names the 4 control points that the sheet has in U, far fewer than this
         // degree needs.
         return exportScene(d, threeFrameScene, {"--set", "sheetShape.degreeU=2147483647"});
     },
     "Bad nurbs object: sheetShape: U has degree 2147483647 for 4 control points"},
    // Input the loader used to change or ignore.
    {"MatrixOfThreeNumbers",
     [](const ScratchDir& d) {
         return exportScene(d, sceneWith("", R"({"type": "transform", "name": "t",
             "attributes": {"matrix": [1, 2, 3]}})"));
     },
     R"(node "t" (#2): attribute "matrix": expected a matrix of 16 numbers (row by row), got 3 values)"},
    {"RotateOrder99",
     [](const ScratchDir& d) {
         return exportScene(d, sceneWith("", R"({"type": "transform", "name": "t",
             "attributes": {"rotateOrder": 99}})"));
     },
     R"(node "t" (#2): attribute "rotateOrder": must be from 0 to 5)"},
    {"DuplicateKey",
     [](const ScratchDir& d) {
         // The second line starts with a space, so the first key begins at column 2 and the
         // repeated one at column 16, the place the message gives.
         return exportScene(d, "{\"format\": \"orvane-scene\",\n \"version\": 1, \"version\": 1}");
     },
     R"(scene.json: line 2, column 16: invalid JSON: the key "version" appears twice in one object)"},
    {"TextAfterNul",
     [](const ScratchDir& d) {
         // The string is built with a count because a literal would end at its first NUL. The
         // scene before the NULs is complete, so a reader that took a NUL for the end of the text
         // would accept this file.
         return exportScene(d, threeFrameScene + std::string(1000, '\0') + "{}");
     },
     "invalid JSON: a NUL byte after the document"},
    // Sizes the machine cannot hold, refused before anything is made.
    {"PolyPlaneOfTenBillionQuads",
     [](const ScratchDir& d) {
         // 100000 times 100000 is 10000000000 faces, more than 32 bits can count. The 969 GiB in
         // the message come to about 104 bytes a face, far above the 1 GiB limit set for this row.
         return exportScene(d, sceneWith("", R"({"type": "transform", "name": "t"},
             {"type": "mesh", "name": "m", "parents": ["t"], "primitive": {"type": "polyPlane",
              "subdivisionsX": 100000, "subdivisionsY": 100000}})"));
     },
     "primitive: a polyPlane of 10000000000 faces needs about 969 GiB, more than the memory "
     "limit of 1.0 GiB (set ORVANE_MEMORY_LIMIT to change it)",
     {"ORVANE_MEMORY_LIMIT", "1G"}},
    {"ArrayAboveTheMemoryLimit",
     [](const ScratchDir& d) {
         std::string points;
         // Each point takes 8 bytes of text with its comma, so 2000 of them make about 16 KB. The
         // file therefore stays below the 50K limit, and it is the array made from it that goes
         // over.
         for (int i = 0; i < 2000; ++i) points += std::string(i ? "," : "") + "[0,0,0]";
         return exportScene(d, sceneWith("", R"({"type": "transform", "name": "t"},
             {"type": "mesh", "name": "m", "parents": ["t"], "attributes": {"points": [)" +
                                                 points + "]}}"));
     },
     R"(attribute "points": an array of 2000 elements (with the arrays before it) needs about)",
     {"ORVANE_MEMORY_LIMIT", "50K"}},
    {"SceneFileAboveTheMemoryLimit",
     [](const ScratchDir& d) { return exportScene(d, threeFrameScene + std::string(5000, ' ')); },
     "scene.json: reading the scene file of 5.6 KiB needs about 5.6 KiB, more than the memory "
     "limit of 4.0 KiB (set ORVANE_MEMORY_LIMIT to change it)",
     {"ORVANE_MEMORY_LIMIT", "4K"}},
    {"MemoryLimitUnreadable",
     [](const ScratchDir& d) { return exportScene(d, threeFrameScene); },
     "ORVANE_MEMORY_LIMIT=lots is not a number of bytes",
     {"ORVANE_MEMORY_LIMIT", "lots"}},
    {"TenMegabyteToken",
     [](const ScratchDir& d) {
         // The text is 10485760 characters long. The message has to give its kind only, since the
         // test also limits the length of the error output.
         return exportScene(d, sceneWith("", R"({"type": "transform", "name": "t",
             "attributes": {"translate": ")" + std::string(10 << 20, 'x') +
                                                 "\"}}"));
     },
     R"(node "t" (#2): attribute "translate": expected 3 numbers [x, y, z], got a string)"},
    {"UnknownKeyOfTenMegabytes",
     [](const ScratchDir& d) {
         // Here the key itself is huge, so the message may show only its beginning, followed by
         // the full size in bytes.
         return exportScene(d, sceneWith("", R"({"type": "transform", "name": "t", ")" +
                                                 std::string(10 << 20, 'k') + R"(": 1})"));
     },
     "... (10485760 bytes)"},
    {"SetWithALongValue",
     [](const ScratchDir& d) {
         // At 100000 characters the value still fits the 128 KiB that Linux allows for a single
         // argument, so the program does start and can refuse it.
         return exportScene(d, threeFrameScene,
                            {"--set", "perspShape.focalLength=" + std::string(100000, 'x')});
     },
     R"(attribute "perspShape.focalLength": expected a number, got a string)"},
    // Ranges.
    {"RangeAboveTheFrameLimit",
     [](const ScratchDir& d) {
         // Both ends of the range count, so frames 1 to 1000000000 are 1000000000 frames.
         return exportScene(d, threeFrameScene, {"--set", "defaultRenderGlobals.endFrame=1e9"});
     },
     "Quillet: the frame range 1 to 1000000000 is 1000000000 frames, more than the limit of "
     "100000 (set ORVANE_MAX_FRAMES to raise it); nothing was written"},
    {"RangeAboveALoweredFrameLimit",
     [](const ScratchDir& d) { return exportScene(d, threeFrameScene); },
     "the frame range 1 to 3 is 3 frames, more than the limit of 2",
     {"ORVANE_MAX_FRAMES", "2"}},
    // Models: their files stay in their folder, and what breaks the importer stays in its child.
    {"GltfBufferOutsideItsFolder",
     [](const ScratchDir& d) {
         // The file exists and has the 36 bytes that the buffer declares, so only its place
         // outside the model's folder can be the reason for the refusal.
         writeFile(d / "secret.bin", std::string(36, '\0'));
         return convertModel(d, "model/scene.gltf", gltf("../secret.bin"));
     },
     R"(scene.gltf: refers to ")"},
    {"GltfBufferAtEtcPasswd",
     [](const ScratchDir& d) {
         // Surplus ".." steps stay at the root, so the path reaches its target from any scratch
         // folder that is not nested deeper than this.
         return convertModel(d, "model/scene.gltf", gltf("../../../../../../../../../etc/passwd"));
     },
     "which is not a file in the model's folder"},
    {"GltfBufferThroughALink",
     [](const ScratchDir& d) {
         writeFile(d / "secret.bin", std::string(36, '\0'));
         fs::create_directories(d / "model");
         // The buffer's name looks local, but the link leads out of the folder. Checking the text
         // of the name would not be enough; the link has to be followed.
         fs::create_symlink(d / "secret.bin", d / "model/buffer.bin");
         return convertModel(d, "model/scene.gltf", gltf("buffer.bin"));
     },
     R"(refers to ")"},
    {"ObjMaterialLibraryOutsideItsFolder",
     [](const ScratchDir& d) {
         // The material file exists and is well formed, so again only its place can be the reason
         // for the refusal.
         writeFile(d / "x.mtl", "newmtl m\nKd 1 0 0\n");
         return convertModel(d, "model/m.obj",
                             "mtllib ../x.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n");
     },
     "which is not a file in the model's folder"},
    {"PlyDeclaringTwoBillionVertices",
     [](const ScratchDir& d) {
         // The header promises 2000000000 vertices of three 4-byte floats, 24 GB in all, but only
         // 36 bytes follow. The expected message stops at "need", so it fixes no wording or figure
         // after that.
         return convertModel(d, "huge.ply",
                             "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\n"
                             "property float x\nproperty float y\nproperty float z\nend_header\n" +
                                 std::string(36, '\0'));
     },
     "huge.ply: the import need",
     {"ORVANE_MEMORY_LIMIT", "2G"}},
    {"ModelThatAbortsTheImporter",
     [](const ScratchDir& d) {
         // This model is a file kept with the tests and is copied into the scratch folder. It goes
         // straight to export, so the row also covers a model imported without a separate
         // conversion.
         fs::copy_file(fs::path(FAULT_MODELS) / "aborting.3mf", d / "aborting.3mf");
         return std::vector<std::string>{"export", (d / "aborting.3mf").string(), "-o",
                                         (d / "out.rib").string()};
     },
     "aborting.3mf: the importer stopped on one of its own checks (Aborted); the file is damaged"},
    {"ImportPastItsTimeLimit",
     [](const ScratchDir& d) {
         std::string obj;
         for (int i = 0; i < 600000; ++i) obj += "v 0.5 0.25 " + std::to_string(i) + "\n";
         // OBJ numbers its vertices from 1, and each face takes the next three: 1 2 3, then 4 5 6.
         // The size is meant to keep the importer busy for longer than the one second allowed.
         for (int i = 1; i + 2 < 600000; i += 3)
             obj += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " +
                    std::to_string(i + 2) + "\n";
         return convertModel(d, "slow.obj", obj);
     },
     "slow.obj: the import took longer than the limit of 1 s and was stopped (set "
     "ORVANE_IMPORT_SECONDS to change it)",
     {"ORVANE_IMPORT_SECONDS", "1"}},
    {"AnimationKeysFarApart",
     [](const ScratchDir& d) {
         // One triangle, then key times 0 and 1e9 seconds, then translations 0 and (1, 0, 0).
         const std::string model = R"({"asset": {"version": "2.0"}, "scene": 0,
           "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
           "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
           "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                          "min": [0, 0, 0], "max": [1, 1, 0]},
                         {"bufferView": 1, "componentType": 5126, "count": 2, "type": "SCALAR",
                          "min": [0], "max": [1e9]},
                         {"bufferView": 2, "componentType": 5126, "count": 2, "type": "VEC3"}],
           "bufferViews": [{"buffer": 0, "byteLength": 36},
                           {"buffer": 0, "byteOffset": 36, "byteLength": 8},
                           {"buffer": 0, "byteOffset": 44, "byteLength": 24}],
           "buffers": [{"byteLength": 68, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAChrbk4AAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAA="}],
           "animations": [{"channels": [{"sampler": 0,
                                         "target": {"node": 0, "path": "translation"}}],
                           "samplers": [{"input": 1, "output": 2}]}]})";
         // The buffer holds 36 bytes of points, 8 of key times and 24 of translations, 68 in all.
         // Two keys are enough, because the distance between them sets the frame range and not
         // their number.
         return convertModel(d, "keys.gltf", model);
     },
     "keys.gltf: the animation's keys span frames 0 to 23999999"},
};

// The name alone identifies a row; the other members are a function and long texts.
void PrintTo(const InputFault& fault, std::ostream* out) { *out << fault.name; }

class InputFaults : public ::testing::TestWithParam<InputFault> {};

TEST_P(InputFaults, AreRefusedWithAMessageAndNothingWritten) {
    const InputFault& fault = GetParam();
    ScratchDir dir;
    // The variable has to be set before the program starts, and the object has to live until it
    // has ended, so it is a named variable and not a temporary.
    const ScopedEnvironment environment(fault.environment.first, fault.environment.second);
    const ProgramRun run = runProgram(fault.prepare(dir));
    // This stops the test on a crash, because the exit code and message mean nothing after one.
    // The checks below use EXPECT, so one run reports all that is wrong.
    ASSERT_TRUE(run.exited) << "died by signal " << run.signal << "\n" << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(fault.message));
    // Messages quote what they must, cut: no megabytes of a bad token.
    EXPECT_LT(run.err.size(), 2000u) << run.err.substr(0, 2000);
    EXPECT_THAT(run.out, Not(HasSubstr("wrote")));
    // A row uses either export or convert, so both possible output names are checked for every
    // row.
    EXPECT_FALSE(fs::exists(dir / "out.rib"));
    EXPECT_FALSE(fs::exists(dir / "out.json"));
}

INSTANTIATE_TEST_SUITE_P(Table, InputFaults, ::testing::ValuesIn(inputFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A model linked into another folder with its files reads them: they lie beside its target.
TEST(ModelFolder, AModelThroughALinkReadsItsOwnFolder) {
    ScratchDir dir;
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "shot");
    // The bytes are three points of three 4-byte floats. The length of 36 is given because the
    // data starts with a NUL, at which a string made from the literal alone would end.
    writeFile(dir / "real/triangle.bin", std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x80\x3f"
                                                     "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x80\x3f"
                                                     "\0\0\0\0",
                                                     36));
    writeFile(dir / "real/scene.gltf", gltf("triangle.bin"));
    // Both the model and its buffer are links in shot, and their targets lie side by side in real.
    // This is the permitted counterpart of GltfBufferThroughALink, where the target lies outside
    // the model's folder.
    fs::create_symlink(dir / "real/scene.gltf", dir / "shot/scene.gltf");
    fs::create_symlink(dir / "real/triangle.bin", dir / "shot/triangle.bin");
    const ProgramRun run = runProgram(
        {"convert", (dir / "shot/scene.gltf").string(), "-o", (dir / "out.json").string()});
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "out.json"));
}

// An interrupt during an import stops the child and removes the folder its scene was to travel
// in, then ends the program as the signal would.
TEST(ModelFolder, ATerminatedImportLeavesNoTemporaryFolder) {
    ScratchDir dir;
    std::string obj;
    // The model is made this large so that the import is still running when the signal arrives.
    for (int i = 0; i < 1500000; ++i) obj += "v 0.5 0.25 " + std::to_string(i) + "\n";
    for (int i = 1; i + 2 < 1500000; i += 3)
        obj += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " +
               std::to_string(i + 2) + "\n";
    writeFile(dir / "slow.obj", obj);
    fs::create_directories(dir / "tmp");
    // Searching backwards from position 0 can match only at the start of the name, so other
    // entries in the folder add 0 to the count.
    auto temporaries = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir / "tmp"))
            count += entry.path().filename().string().rfind("orvane-import-", 0) == 0;
        return count;
    };
    RunOptions options;
    // With a temporary folder of its own, the program's folder cannot be confused with those of
    // other imports on the machine.
    options.environment = {"TMPDIR=" + (dir / "tmp").string()};
    // The program is started without waiting for it, since the test has to act while the import
    // runs.
    const pid_t child =
        startProgram({"convert", (dir / "slow.obj").string(), "-o", (dir / "out.json").string()},
                     "/dev/null", "/dev/null", options);
    ASSERT_GT(child, 0);
    // This polls every 5 ms for up to 2000 rounds, about 10 seconds, and goes on as soon as the
    // folder appears. A signal sent earlier would end the program before there was anything to
    // remove.
    for (int i = 0; i < 2000 && temporaries() == 0; ++i) ::usleep(5000);
    EXPECT_EQ(temporaries(), 1);
    ::kill(child, SIGTERM);
    // The folder may be counted again only after the program has ended, because removing it is
    // part of how the program stops.
    const ProgramRun run = waitForProgram(child);
    // The program has to die by the signal itself and not exit with a status, so that whoever
    // started it can see that it was interrupted.
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(temporaries(), 0);
    EXPECT_FALSE(fs::exists(dir / "out.json"));
}

// What the limits let through still works: a deep glTF chain, which overflows the importer's
// stack on an ordinary thread, and a deep chain of transforms in a scene file, whose path
// bookkeeping used to recurse once per level and whose export took the square of its depth.
TEST(Scale, DeepGltfChainConvertsAndDeepTransformChainExports) {
    ScratchDir dir;
    writeFile(dir / "deep.gltf", gltf(Triangle, 10000));
    ProgramRun run =
        runProgram({"convert", (dir / "deep.gltf").string(), "-o", (dir / "deep.json").string()});
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // With a depth of 10000 the nodes run from 0 to 9999 and the last one holds the mesh, so
    // finding this name shows that the whole chain was converted.
    EXPECT_NE(readFile(dir / "deep.json").find("\"nodes_9999_Shape\""), std::string::npos);

    std::string nodes = R"({"type": "transform", "name": "t0"})";
    // The transforms run from t0 to t99999, each listed after its parent, and the box hangs from
    // the last.
    constexpr int Depth = 100000;
    for (int i = 1; i < Depth; ++i)
        nodes += R"(, {"type": "transform", "name": "t)" + std::to_string(i) +
                 R"(", "parents": ["t)" + std::to_string(i - 1) + "\"]}";
    nodes += R"(, {"type": "mesh", "name": "box", "parents": ["t)" + std::to_string(Depth - 1) +
             R"("], "primitive": {"type": "polyCube"}})";
    // The camera attributes stay empty, as only the depth of the chain matters here.
    writeFile(dir / "chain.json", sceneWith("", nodes));
    run = runProgram({"export", (dir / "chain.json").string(), "-o", (dir / "chain.rib").string()});
    ASSERT_TRUE(run.exited) << "died by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Every level opens a block; the box is written inside the deepest.
    const std::string rib = readFile(dir / "chain.rib");
    // The quotes are part of the search, so only the complete name of the deepest transform
    // matches.
    EXPECT_NE(rib.find("\"t99999\""), std::string::npos);
    EXPECT_NE(rib.find("PointsGeneralPolygons"), std::string::npos);
}

}  // namespace
}  // namespace faults
