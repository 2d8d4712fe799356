// Faults end to end through the orvane program: each one gives a clear message on standard
// error and exit status 1, without a crash, without reporting a file as written, and leaves no
// RIB file that a renderer could not read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "tests/faults/program_run.h"
#include "tests/faults/scenes.h"
#include "tests/support/rib_lint.h"

namespace faults {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One fault: `prepare` sets up the scratch folder and returns the program's arguments; a
// program copied into the folder's "bin" runs instead of the build's.
struct Fault {
    const char* name;
    std::function<std::vector<std::string>(const ScratchDir&)> prepare;
    std::string message;        // expected on standard error
    bool unprivileged = false;  // needs the program to run without root's rights
};

std::string saveScene(const ScratchDir& dir, const std::string& text = threeFrameScene) {
    const fs::path scene = dir / "scene.json";
    writeFile(scene, text);
    return scene.string();
}

// A copy of the program and its host library, alone in a folder: no quillet.so beside it.
fs::path lonelyProgram(const ScratchDir& dir) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::copy_file(ORVANE_PROGRAM, bin / fs::path(ORVANE_PROGRAM).filename());
    fs::copy_file(ORVANE_HOST_LIBRARY, bin / fs::path(ORVANE_HOST_LIBRARY).filename());
    return bin / fs::path(ORVANE_PROGRAM).filename();
}

const Fault faultTable[] = {
    {"OutputDirectoryMissing",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export", saveScene(d), "-o",
                                         (d / "gone/out.rib").string()};
     },
     "cannot open the file for writing: No such file or directory"},
    {"OutputDirectoryMissingPerFrame",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export",    saveScene(d),
                                         "-o",        (d / "gone/out.rib").string(),
                                         "--options", "singleFile=0"};
     },
     "cannot open the file for writing: No such file or directory"},
    {"OutputIsADirectory",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export", saveScene(d), "-o", d.path().string()};
     },
     "cannot open the file for writing: Is a directory"},
    {"OutputNameTooLong",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export", saveScene(d), "-o",
                                         (d / (std::string(300, 'n') + ".rib")).string()};
     },
     "cannot open the file for writing: File name too long"},
    {"NoWritePermission",
     [](const ScratchDir& d) {
         fs::create_directories(d / "locked");
         fs::permissions(d / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
         return std::vector<std::string>{"export", saveScene(d), "-o",
                                         (d / "locked/out.rib").string()};
     },
     "cannot open the file for writing: Permission denied", true},
    {"DiskFull",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export", saveScene(d), "-o", "/dev/full"};
     },
     "No space left on device"},
    {"SceneFileMissing",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export", (d / "none.json").string(), "-o",
                                         (d / "out.rib").string()};
     },
     "none.json: cannot open: No such file or directory"},
    {"SceneFileUnreadable",
     [](const ScratchDir& d) {
         const std::string scene = saveScene(d);
         fs::permissions(scene, fs::perms::none);
         return std::vector<std::string>{"export", scene, "-o", (d / "out.rib").string()};
     },
     "scene.json: cannot open: Permission denied", true},
    {"SceneFileIsADirectory",
     [](const ScratchDir& d) {
         fs::create_directories(d / "folder.json");
         return std::vector<std::string>{"export", (d / "folder.json").string(), "-o",
                                         (d / "out.rib").string()};
     },
     "folder.json: is a directory, not a scene file"},
    {"SceneFileEmpty",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export", saveScene(d, ""), "-o",
                                         (d / "out.rib").string()};
     },
     "scene.json: line 1, column 1: invalid JSON"},
    {"SceneFileNestedTooDeep",
     [](const ScratchDir& d) {
         const std::string deep = std::string(100000, '[') + std::string(100000, ']');
         const std::string text = "{\"format\": " + deep + ", \"version\": 1}";
         return std::vector<std::string>{"export", saveScene(d, text), "-o",
                                         (d / "out.rib").string()};
     },
     "scene.json: line 1, column 523: invalid JSON: nested deeper than 512 levels"},
    {"NulInANodeName",
     [](const ScratchDir& d) {
         std::string text = threeFrameScene;
         text.replace(text.find("\"name\": \"box\""), 13, "\"name\": \"b\\u0000x\"");
         return std::vector<std::string>{"export", saveScene(d, text), "-o",
                                         (d / "out.rib").string()};
     },
     "a node name cannot contain a NUL character"},
    {"NulInTheImageName",
     [](const ScratchDir& d) {
         std::string text = threeFrameScene;
         const std::string camera = "\"parents\": [\"persp\"]";
         text.replace(text.find(camera), camera.size(),
                      camera + ", \"attributes\": {\"imageName\": \"shot\\u0000.exr\"}");
         return std::vector<std::string>{"export", saveScene(d, text), "-o",
                                         (d / "out.rib").string()};
     },
     "attribute \"imageName\": a string cannot contain a NUL character"},
    {"PluginMissing",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export",   saveScene(d),
                                         "-o",       (d / "out.rib").string(),
                                         "--plugin", (d / "none/quillet.so").string()};
     },
     "cannot load plug-in"},
    {"NoPluginBesideTheProgram",
     [](const ScratchDir& d) {
         lonelyProgram(d);
         return std::vector<std::string>{"export", saveScene(d), "-o", (d / "out.rib").string()};
     },
     "no translator \"Quillet\" is registered (no plug-ins found"},
    {"PluginOfAnotherInterfaceVersion",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export",   saveScene(d),
                                         "-o",       (d / "out.rib").string(),
                                         "--plugin", OTHER_VERSION_PLUGIN};
     },
     "was built for interface version 201; this host speaks 200"},
    {"PluginOfAnotherInterfaceVersionBesideTheProgram",
     [](const ScratchDir& d) {
         fs::copy_file(OTHER_VERSION_PLUGIN, lonelyProgram(d).parent_path() / "quillet.so");
         return std::vector<std::string>{"export", saveScene(d), "-o", (d / "out.rib").string()};
     },
     "was built for interface version 201; this host speaks 200"},
    {"IllDefinedSurfaceAtFrame5",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export", saveScene(d, illDefinedAtFrame5Scene), "-o",
                                         (d / "out.rib").string()};
     },
     "Ill-defined nurbs object: sheetShape\n"},
    {"IllDefinedSurfaceAtFrame5PerFrame",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export",    saveScene(d, illDefinedAtFrame5Scene),
                                         "-o",        (d / "out.rib").string(),
                                         "--options", "singleFile=0"};
     },
     "Ill-defined nurbs object: sheetShape\n"},
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class ProgramFault : public ::testing::TestWithParam<Fault> {};

TEST_P(ProgramFault, FailsWithAClearMessage) {
    const Fault& fault = GetParam();
    ScratchDir dir;
    RunOptions options;
    if (fault.unprivileged && ::geteuid() == 0) {
        options.user = unprivilegedUser();
        if (!options.user)
            GTEST_SKIP() << "root ignores file permissions and there is no user nobody";
    }
    const std::vector<std::string> args = fault.prepare(dir);
    if (fs::exists(dir / "bin"))
        options.program = (dir / "bin" / fs::path(ORVANE_PROGRAM).filename()).string();

    const ProgramRun run = runProgram(args, options);
    ASSERT_TRUE(run.exited) << "killed by signal " << run.signal << "\n" << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(fault.message));
    EXPECT_THAT(run.out, Not(HasSubstr("wrote")));
    // Whatever was left behind is still RIB a renderer can read, never a cut-off file.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (entry.path().extension() != ".rib") continue;
        const riblint::Result read = riblint::lintFile(entry.path().string());
        EXPECT_TRUE(read.ok) << entry.path() << ": " << read.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramFault, ::testing::ValuesIn(faultTable),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });

// Every cut of a scene file short of its end is refused with the file's name and the line and
// column where the text stops making sense.
TEST(TruncatedSceneFile, IsRefusedWhereverItEnds) {
    ScratchDir dir;
    const std::string whole = threeFrameScene;
    const std::size_t end = whole.rfind('}');
    for (std::size_t cut : {std::size_t{1}, std::size_t{40}, whole.size() / 2, end - 20, end}) {
        const std::string scene = saveScene(dir, whole.substr(0, cut));
        const ProgramRun run = runProgram({"export", scene, "-o", (dir / "out.rib").string()});
        ASSERT_TRUE(run.exited) << "cut at " << cut << ": killed by signal " << run.signal;
        EXPECT_EQ(run.exitCode, 1) << "cut at " << cut;
        EXPECT_THAT(run.err, HasSubstr("orvane: " + scene + ": line ")) << "cut at " << cut;
        EXPECT_THAT(run.err, HasSubstr("invalid JSON")) << "cut at " << cut;
        EXPECT_FALSE(fs::exists(dir / "out.rib")) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace faults
