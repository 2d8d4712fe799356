// The plug-in as the orvane program loads it: registration and exports end to end.
#include "host/scene_file.h"
#include "tests/plugin/export_fixture.h"
#include "tests/support/program_run.h"

namespace quillet_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::ProgramRun;

// Scenes are built in the test's own process, then handed to a separate program run as a saved
// file. The checks therefore rest on the exit code, the two output streams and the files left in
// the scratch folder, not on the fixture's scene object.
class ThroughProgram : public ExportTest {
  protected:
    // Call this after the last scene edit, since later changes don't reach the file. A failed save
    // is recorded with EXPECT because ASSERT can't be used in a function that returns a value, so
    // the test goes on with the path.
    fs::path saveCurrentScene() {
        const fs::path file = dir / "scene.json";
        std::string error;
        EXPECT_TRUE(orvane::saveScene(scene, file.string(), error)) << error;
        return file;
    }

    static ProgramRun run(const std::vector<std::string>& args) {
        return testkit::runProgram(args);
    }
};

TEST_F(ThroughProgram, ListsTheTranslatorWithItsScriptAndDefaults) {
    const ProgramRun listing = run({"translators"});
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_THAT(listing.out, HasSubstr("Quillet"));
    EXPECT_THAT(listing.out, HasSubstr("quilletOptions"));
    EXPECT_THAT(listing.out, HasSubstr(QuilletDefaultOptions));
}

TEST_F(ThroughProgram, ExportsOneFilePerFrame) {
    addActiveCamera("persp", {0, 0, 10});
    addMesh("thing");
    setRange(1, 3);
    // The scene holds the number of digits, while the option extensionPadding=1 only switches
    // padding on: with 3 here, frame 1 becomes shot.001.rib, not shot.1.rib.
    scene.set(globals(), "extensionPadding", 3);
    const fs::path sceneFile = saveCurrentScene();
    fs::create_directories(dir / "out");

    const ProgramRun exported =
        run({"export", sceneFile.string(), "-o", (dir / "out" / "shot.rib").string(), "--options",
             "singleFile=0;extensionPadding=1"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    // The program reports what the plug-in said it wrote.
    EXPECT_THAT(exported.out, HasSubstr((dir / "out" / "shot.001.rib").string()));
    EXPECT_THAT(exported.out, HasSubstr((dir / "out" / "shot.003.rib").string()));
    // One FrameBegin in each file shows that the range was split, and one ObjectInstance that the
    // single mesh is in each of them.
    for (const char* name : {"shot.001.rib", "shot.002.rib", "shot.003.rib"}) {
        const auto requests = requestsOf(dir / "out" / name);
        EXPECT_EQ(only(requests, "FrameBegin").size(), 1u) << name;
        EXPECT_EQ(only(requests, "ObjectInstance").size(), 1u) << name;
    }
}

TEST_F(ThroughProgram, FailsWithoutACamera) {
    addMesh("thing");
    const fs::path sceneFile = saveCurrentScene();
    const ProgramRun exported =
        run({"export", sceneFile.string(), "-o", (dir / "shot.rib").string()});
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_THAT(exported.err, HasSubstr("Quillet: could not find a renderable camera\n"));
    // Standard output names written files, so a failed export must not mention its target there.
    EXPECT_THAT(exported.out, ::testing::Not(HasSubstr("shot.rib")));
}

// A scene converted with every array in a buffer holds the same numbers, bit for bit, so it
// exports the same RIB, byte for byte.
TEST_F(ThroughProgram, AConversionWithBuffersExportsTheSameRib) {
    // Three steps up from tests/plugin/program_test.cpp lead to the folder that holds examples.
    const fs::path examples =
        fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
    for (const char* name : {"turntable", "still", "minimal"}) {
        SCOPED_TRACE(name);
        const fs::path text = examples / (std::string(name) + ".json");
        const fs::path buffered = dir / (std::string(name) + ".json");
        const ProgramRun converted =
            run({"convert", text.string(), "-o", buffered.string(), "--buffer-above", "0"});
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        // Without these two checks, a conversion that left the arrays in the text would still pass
        // the comparison below.
        EXPECT_TRUE(fs::exists(dir / (std::string(name) + ".bin")));
        EXPECT_THAT(readFile(buffered), HasSubstr("\"buffer\": "));

        // Image names come from the RIB file's name: the same name in two folders.
        std::string ribs[2];
        // Pass 0 exports the original scene and pass 1 the converted one.
        for (int i = 0; i < 2; ++i) {
            fs::create_directories(dir / (i ? "buffered" : "text"));
            const fs::path rib = dir / (i ? "buffered" : "text") / (std::string(name) + ".rib");
            const ProgramRun exported = run({"export", (i ? buffered : text).string(), "-o",
                                             rib.string(), "--options", "singleFile=1"});
            ASSERT_EQ(exported.exitCode, 0) << exported.err;
            ribs[i] = readFile(rib);
        }
        // Two empty or badly cut-short exports would also be equal, hence a minimum size.
        EXPECT_GT(ribs[0].size(), 1000u);
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print both files in full.
        EXPECT_TRUE(ribs[0] == ribs[1]) << "the RIB differs";
    }

    const ProgramRun refused = run({"convert", (examples / "minimal.json").string(), "-o",
                                    (dir / "x.json").string(), "--buffer-above", "many"});
    // A bad argument value exits with 2, unlike the 1 of an export that fails, and leaves no
    // output file.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err,
                HasSubstr("--buffer-above takes a number of elements from 0, got \"many\""));
    EXPECT_FALSE(fs::exists(dir / "x.json"));
}

}  // namespace
}  // namespace quillet_test
