// Scene files with arrays in a binary buffer beside them: the round trip, and every bound the
// loader checks before it reads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "host/host_api.h"
#include "host/scene.h"
#include "host/scene_file.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace orvane;
namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class BufferFiles : public testing::Test {
  protected:
    void write(const fs::path& file, const std::string& bytes) { testkit::writeFile(file, bytes); }
    std::string read(const fs::path& file) { return testkit::readFile(file); }
    // Loads `json` written as dir/scene.json; the message, or "" when it loaded.
    std::string loadError(const std::string& json) {
        // The fixed name matters: messages begin with this path, and the file stays on disk after
        // the call, so a test can load it again itself.
        const fs::path file = dir / "scene.json";
        write(file, json);
        // A scene of its own, so nothing from an earlier case can carry over and the current scene
        // is left alone.
        Scene scene;
        std::string error;
        return loadScene(scene, file.string(), error) ? std::string() : error;
    }

    testkit::ScratchDir scratch;
    // Refers to the path held by scratch, so it has to be declared after it: members are
    // initialised in the order they are declared.
    const fs::path& dir = scratch.path();
};

// Every array type, keyed points among them, and a value a decimal text cannot hold exactly.
void buildArrays(Scene& scene) {
    scene.clear();
    Node t = scene.createNode("transform", "t");
    Node mesh = scene.createNode("mesh", "quad", t);
    // The same attribute keyed at 1 and 5, so a buffered save has to store an array for each key.
    // All weights are left at their default here, unlike those of the surface below.
    scene.setKeys(mesh, "points",
                  {{1, PointArray{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.1}}},
                   {5, PointArray{{0, 0, 0}, {2, 0, 0}, {2, 2, 1.0 / 3}, {0, 2, 0}}}});
    scene.set(mesh, "polygonCounts", IntArray{4});
    scene.set(mesh, "polygonConnects", IntArray{0, 1, 2, 3});
    scene.set(mesh, "normals", FloatVectorArray{{0, 0, 1}, {0, 0.6f, 0.8f}});
    scene.set(mesh, "normalIds", IntArray{0, 0, 1, 1});
    scene.set(mesh, "uValues", FloatArray{0, 1, 1, 0.3f});
    scene.set(mesh, "vValues", FloatArray{0, 0, 1, 1});
    scene.set(mesh, "uvIds", IntArray{0, 1, 2, 3});
    Node surface = scene.createNode("nurbsSurface", "patch", t);
    scene.set(surface, "degreeU", 1);
    scene.set(surface, "degreeV", 1);
    scene.set(surface, "cvCountU", 2);
    scene.set(surface, "cvCountV", 2);
    // Weights other than 1 force the four-number form in a buffer; dropping them would change the
    // surface.
    scene.set(surface, "cvs", PointArray{{0, 0, 0, 1}, {0, 0, 1, 2}, {1, 0, 0, 1}, {1, 0, 1, 0.5}});
    // Two CVs of degree 1 need 2 + 1 - 1 = 2 knots in each direction.
    scene.set(surface, "knotsU", DoubleArray{0, 1});
    scene.set(surface, "knotsV", DoubleArray{0, 0.1});
    scene.completeDefaults();
}

TEST_F(BufferFiles, ABufferedSaveLoadsBackTheSameScene) {
    Scene scene;
    buildArrays(scene);
    // Taken before anything is saved, as the reference for both the buffered and the plain round
    // trip.
    const std::string text = sceneToText(scene);
    const fs::path file = dir / "shot.json";
    std::string error;
    // The limit is 3 elements: the four points and the four CVs go to the buffer, while
    // polygonCounts with one element and knotsU with two stay in the text.
    ASSERT_TRUE(saveScene(scene, file.string(), SaveOptions{3}, error)) << error;
    EXPECT_EQ(bufferFileFor(file.string()), (dir / "shot.bin").string());
    ASSERT_TRUE(fs::exists(dir / "shot.bin"));
    const std::string json = read(file);
    // Arrays above the limit go to the buffer, the rest stay text.
    EXPECT_NE(json.find(R"({"buffer": "shot.bin", "offset": 0, "count": 4, "type": "float64x3"})"),
              std::string::npos)
        << json;
    // The points went out as float64x3, having no weight but 1; the CVs need the fourth number.
    EXPECT_NE(json.find(R"("type": "float64x4")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("polygonCounts": [4])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("knotsU": [0, 1])"), std::string::npos) << json;

    Scene loaded;
    ASSERT_TRUE(loadScene(loaded, file.string(), error)) << error;
    // Scenes are compared through their text form, which covers nodes, attributes and keys in one
    // step.
    EXPECT_EQ(sceneToText(loaded), text);

    // Saved again without buffers, the same text as ever.
    ASSERT_TRUE(saveScene(loaded, file.string(), error)) << error;
    EXPECT_EQ(read(file), text);
    // The working names used while saving must be gone once both saves have succeeded.
    EXPECT_FALSE(fs::exists(dir / "shot.json.saving"));
    EXPECT_FALSE(fs::exists(dir / "shot.bin.saving"));
}

TEST_F(BufferFiles, AFailedSaveLeavesTheEarlierPairWhole) {
    Scene scene;
    buildArrays(scene);
    const fs::path file = dir / "shot.json";
    std::string error;
    // With a limit of 0, any array that has an element goes to the buffer.
    ASSERT_TRUE(saveScene(scene, file.string(), SaveOptions{0}, error)) << error;
    const std::string json = read(file), buffer = read(dir / "shot.bin");

    // The scene file cannot be written whole (a file size limit lets the buffer through but not
    // the longer scene text), so the new buffer must not replace the old one either.
    ASSERT_GT(json.size(), buffer.size() + 64);
    Scene other;
    buildArrays(other);
    // One knot changes from 0.1 to 0.5. The new buffer has the same length as the old but other
    // bytes, so the comparison at the end would show it if it had taken the old one's place.
    other.set(other.findNode("patch"), "knotsV", DoubleArray{0, 0.5});
    {
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with "File too large" instead, the error the save has to report.
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        // Only the soft limit is lowered; the hard one stays, so the process may raise it again
        // afterwards.
        limit.rlim_cur = buffer.size() + 64;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // EXPECT and not ASSERT: a return from here would leave the limit and the ignored signal
        // in force for the tests that follow.
        EXPECT_FALSE(saveScene(other, file.string(), SaveOptions{0}, error));
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_NE(error.find("shot.json: cannot write: File too large"), std::string::npos) << error;
    // Nothing of the failed save is left beside the pair.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    // A directory is listed in no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shot.bin", "shot.json"}));
    // Both halves have to be the old ones. A new buffer beside the old text would still load, but
    // with the wrong knots.
    EXPECT_EQ(read(file), json);
    EXPECT_EQ(read(dir / "shot.bin"), buffer);
    Scene loaded;
    EXPECT_TRUE(loadScene(loaded, file.string(), error)) << error;
}

// Standard output and devices have no folder for a buffer: refused, and nothing made beside them.
TEST_F(BufferFiles, BuffersNeedASceneFile) {
    Scene scene;
    buildArrays(scene);
    std::string error;
    EXPECT_FALSE(saveScene(scene, "/dev/null", SaveOptions{0}, error));
    EXPECT_EQ(error,
              "/dev/null: cannot write buffers beside it: it is not a regular file (write the "
              "scene to a file, or save it without buffers)");
    EXPECT_FALSE(fs::exists("/dev/null.bin"));
    // The same target is accepted once no buffer is asked for, so it was the buffer that was
    // refused and not the device.
    EXPECT_TRUE(saveScene(scene, "/dev/null", error)) << error;
}

// Lowest byte first, made by shifting, so the result does not depend on the byte order of the
// machine: 7 becomes 07 00 00 00.
std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}
std::string le64(double d) {
    std::uint64_t bits;
    // Copies the bit pattern, as a cast would convert the value. 1.0 is 3FF0000000000000 in hex,
    // so its bytes end in F0 3F.
    std::memcpy(&bits, &d, 8);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (8 * i));
    return out;
}

// A triangle whose points (or, with `connects` set, polygonConnects) are the buffer reference.
std::string triangle(const std::string& points, const std::string& connects = "[0, 1, 2]") {
    // One polygon of three corners, so valid data has exactly the point indices 0, 1 and 2.
    return R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m",
        "attributes": {"points": )" +
           points + R"(, "polygonCounts": [3], "polygonConnects": )" + connects + "}}]}";
}

TEST_F(BufferFiles, EveryBoundIsCheckedWithAMessage) {
    // points.bin: three points as float64x3 (72 bytes); ints.bin: 0, 1, 7 as int32.
    write(dir / "points.bin",
          le64(0) + le64(0) + le64(0) + le64(1) + le64(0) + le64(0) + le64(0) + le64(1) + le64(0));
    // The 7 at index 2 is a sound int32 but names no point of a triangle: the values of a buffer
    // have to pass the same checks as those written in the text.
    write(dir / "ints.bin", le32(0) + le32(1) + le32(7));
    // The NaN is the y of the third point, number 7 of the nine doubles counted from 0. The
    // message has to say index 2, the element and not the double.
    write(dir / "nan.bin", le64(0) + le64(0) + le64(0) + le64(1) + le64(0) + le64(0) + le64(0) +
                               le64(std::nan("")) + le64(0));
    fs::create_directories(dir / "folder");
    fs::create_directories(dir / "inner");
    // The same bytes as the file beside the scene, so a refusal can only come from where the file
    // lies.
    write(dir / "inner" / "points.bin", read(dir / "points.bin"));
    // One link leads out of the scene's folder and has to be refused, the next leads to a file
    // beside the scene and has to load.
    fs::create_symlink(dir / "inner" / "points.bin", dir / "outside.bin");
    fs::create_symlink(dir / "points.bin", dir / "beside.bin");
    // Opening a pipe for reading normally waits for a writer. None comes here, so a loader that
    // opened it like a plain file would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);

    // The rest is given as raw JSON so that a case can leave out or add keys. Without an offset
    // the reading starts at byte 0, as the first case shows; a missing count is an error.
    auto ref = [](const std::string& name, const std::string& rest) {
        return R"({"buffer": ")" + name + R"(", )" + rest + "}";
    };
    // Shared start of the messages about the points, once the folder is cut off; the two cases
    // about other attributes spell out their own.
    const std::string at = "scene.json: node \"m\" (#0): attribute \"points\": ";
    struct Case {
        const char* what;
        std::string json;
        std::string expected;  // "" when the scene loads
    };
    // A float64x3 element takes 24 bytes, so three need 72; from offset 8 only 64 remain. The
    // largest count times 24 does not fit in 64 bits, so it has to be refused before it is
    // multiplied, or the wrapped size could pass the check. Several cases ask for 0 elements: the
    // offset, the name and the kind of file are checked even when there is nothing to read.
    const Case cases[] = {
        {"whole", triangle(ref("points.bin", R"("count": 3, "type": "float64x3")")), ""},
        {"a link to a file beside it",
         triangle(ref("beside.bin", R"("count": 3, "type": "float64x3")")), ""},
        {"too short",
         triangle(ref("points.bin", R"("offset": 8, "count": 3, "type": "float64x3")")),
         at + "buffer \"points.bin\": too short: 3 float64x3 elements from offset 8 need 72 bytes, "
              "the file has 64 from there"},
        {"offset past the end",
         triangle(ref("points.bin", R"("offset": 80, "count": 0, "type": "float64x3")")),
         at + "buffer \"points.bin\": offset 80 is past the end of the file (72 bytes)"},
        {"count that overflows",
         triangle(ref("points.bin", R"("count": 9223372036854775807, "type": "float64x3")")),
         at + "buffer \"points.bin\": count 9223372036854775807 is too large"},
        {"negative count", triangle(ref("points.bin", R"("count": -1, "type": "float64x3")")),
         at + "count: expected a whole number from 0, got -1"},
        {"no count", triangle(ref("points.bin", R"("type": "float64x3")")),
         at + "count: is missing"},
        {"wrong type", triangle(ref("points.bin", R"("count": 3, "type": "int32")")),
         at + "type: a buffer of int32 cannot hold an attribute of type pointArray (use "
              "\"float64x3\" or \"float64x4\")"},
        {"unknown type", triangle(ref("points.bin", R"("count": 3, "type": "double")")),
         at + "type: unknown buffer type \"double\""},
        {"unknown key",
         triangle(ref("points.bin", R"("count": 3, "type": "float64x3", "stride": 8)")),
         at + "unknown key \"stride\""},
        {"missing file", triangle(ref("gone.bin", R"("count": 3, "type": "float64x3")")),
         at + "buffer \"gone.bin\": cannot open: No such file or directory"},
        {"a folder", triangle(ref("folder", R"("count": 0, "type": "float64x3")")),
         at + "buffer \"folder\": is a directory, not a buffer file"},
        {"a pipe", triangle(ref("pipe.bin", R"("count": 0, "type": "float64x3")")),
         at + "buffer \"pipe.bin\": is not a regular file"},
        {"up a folder", triangle(ref("../points.bin", R"("count": 3, "type": "float64x3")")),
         at + "buffer: expected the name of a file beside the scene file, got \"../points.bin\""},
        {"dot dot", triangle(ref("..", R"("count": 0, "type": "float64x3")")),
         at + "buffer: expected the name of a file beside the scene file"},
        {"absolute path",
         triangle(ref((dir / "points.bin").string(), R"("count": 3, "type": "float64x3")")),
         at + "buffer: expected the name of a file beside the scene file"},
        {"into a folder", triangle(ref("inner/points.bin", R"("count": 3, "type": "float64x3")")),
         at + "buffer: expected the name of a file beside the scene file"},
        {"a link out of the folder",
         triangle(ref("outside.bin", R"("count": 3, "type": "float64x3")")),
         at + "buffer \"outside.bin\": is a link to "},
        {"no name", triangle(ref("", R"("count": 3, "type": "float64x3")")),
         at + "buffer: expected the name of a file beside the scene file, got \"\""},
        {"not finite", triangle(ref("nan.bin", R"("count": 3, "type": "float64x3")")),
         at + "buffer \"nan.bin\": index 2: number is not finite"},
        {"an index out of range",
         triangle("[[0,0,0],[1,0,0],[0,1,0]]", ref("ints.bin", R"("count": 3, "type": "int32")")),
         "scene.json: node \"m\" (#0): attribute \"polygonConnects\": index 2: refers to point 7"},
        {"a buffer for a single value",
         R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "camera", "name": "c",
            "attributes": {"focalLength": {"buffer": "points.bin", "count": 1, "type": "float64"}}}]})",
         "scene.json: node \"c\" (#0): attribute \"focalLength\": a buffer holds an array, but "
         "this "
         "attribute is of type double"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error = loadError(c.json);
        if (c.expected.empty()) {
            EXPECT_EQ(error, "");
        } else {
            const std::string folder = dir.string() + "/";
            // Messages open with the full path of the scene file, and the folder differs from run
            // to run, so it is cut off before comparing. ASSERT, because the erase below would
            // otherwise remove the wrong text.
            ASSERT_EQ(error.rfind(folder, 0), 0u) << error;
            error.erase(0, folder.size());
            // Compares the start only, so a case may stop before a part that varies, such as the
            // target of a link.
            EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
}

TEST_F(BufferFiles, ALargeBufferIsReadInSharesSideBySide) {
    // 600,000 points (14 MB): several shares of the elements, each read by a thread of its own.
    const testkit::ScopedEnvironment threads("ORVANE_READ_THREADS", "4");
    constexpr std::size_t Count = 600000;
    // Point i fills the 24 bytes from i * 24, with x = i and y = i / 2, both exact in a double. A
    // share placed at the wrong offset therefore shows up as wrong coordinates.
    auto pointBytes = [](std::size_t i, double z) {
        return le64(static_cast<double>(i)) + le64(0.5 * static_cast<double>(i)) + le64(z);
    };
    std::string bytes;
    bytes.reserve(Count * 24);
    for (std::size_t i = 0; i < Count; ++i) bytes += pointBytes(i, -1.0);
    const std::string json =
        triangle(R"({"buffer": "big.bin", "count": 600000, "type": "float64x3"})");
    write(dir / "big.bin", bytes);
    // Also writes scene.json, which the block below loads again to look at the values.
    ASSERT_EQ(loadError(json), "");
    {
        Scene& scene = Scene::current();
        std::string error;
        ASSERT_TRUE(loadScene(scene, (dir / "scene.json").string(), error)) << error;
        const PointArray& points = MeshFn(scene.findNode("m")).points();
        // Has to hold before the loop, which indexes up to Count.
        ASSERT_EQ(points.size(), Count);
        // Mismatches are counted, so a broken read gives one failure and not up to 600,000.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < Count; ++i) {
            // A float64x3 buffer carries no weight, so w has to come out as 1.
            const Point expected{static_cast<double>(i), 0.5 * static_cast<double>(i), -1.0, 1.0};
            if (points[i].x != expected.x || points[i].y != expected.y ||
                points[i].z != expected.z || points[i].w != expected.w)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        scene.clear();
    }

    // Values that are not finite in several shares: the message names the first of them.
    struct Case {
        // The points to spoil, in any order; first is the lowest of them, the one a single reader
        // would meet first.
        std::vector<std::size_t> at;
        std::size_t first;
    };
    // Four equal shares would be 150,000 points each, so the two bad points of the first case
    // would open the second and the fourth share. Whichever thread finishes first, the message has
    // to name 150000. The other cases put a bad point at the very end and at the very start.
    const Case cases[] = {{{450000, 150000}, 150000}, {{Count - 1}, Count - 1}, {{0, 599000}, 0}};
    for (const Case& c : cases) {
        // Starts from the good bytes each time, so the spoiled points of one case do not stay for
        // the next. Replacing 24 bytes by 24 keeps the length, so the size check still passes and
        // only the values can be refused.
        std::string broken = bytes;
        for (const std::size_t i : c.at)
            broken.replace(i * 24, 24, pointBytes(i, std::numeric_limits<double>::infinity()));
        write(dir / "big.bin", broken);
        const std::string error = loadError(json);
        EXPECT_NE(error.find("buffer \"big.bin\": index " + std::to_string(c.first) +
                             ": number is not finite"),
                  std::string::npos)
            << error;
    }
}

}  // namespace
