// The files the program writes are whole or absent: interrupted, run twice at once, sent through
// a pipe or through a link, an export never leaves a part of a file under the final name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scenes.h"
#include "tests/support/scratch_dir.h"
#include "tools/rib_lint/rib_lint.h"

namespace faults {
namespace {

using namespace testkit;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A whole RIB in itself, so it can stand for the output of an earlier export. The tests compare it
// byte for byte: equal contents mean the old file was left alone, different contents mean it was
// replaced.
const std::string OldFile = "##RenderMan RIB-Structure 1.0\n# the export before this one\n";

// Arguments of an export of the three-frame scene stretched to `frames` frames: long enough to
// be caught in the middle.
std::vector<std::string> longExport(const ScratchDir& dir, const std::string& output, int frames) {
    // The scene is written once per call, before any program starts, so two exports given the same
    // arguments read one finished file.
    writeFile(dir / "scene.json", threeFrameScene);
    // The frame count goes in through --set, which overrides the end frame of the scene and leaves
    // its text as it is.
    return {"export", (dir / "scene.json").string(),
            "-o",     output,
            "--set",  "defaultRenderGlobals.endFrame=" + std::to_string(frames)};
}

// Looks at the top level of the folder only and goes by the extension, so it finds the temporaries
// of an output that lies directly in the scratch folder, not those of one in a subfolder.
std::vector<fs::path> temporariesIn(const ScratchDir& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".partial") found.push_back(entry.path());
    return found;
}

struct SignalCase {
    const char* name;
    int signal;
    bool temporaryRemoved;  // SIGKILL leaves no chance to remove it
};

class Interrupted : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Interrupted, KeepsThePreviousFile) {
    const SignalCase& c = GetParam();
    ScratchDir dir;
    const fs::path output = dir / "shot.rib";
    // The old file must be there before the export starts, since its survival is what the test
    // measures.
    writeFile(output, OldFile);
    // The program runs on while the test goes on. 90000 frames keep it busy long enough for the
    // signal to arrive before it ends.
    const pid_t pid =
        startProgram(longExport(dir, output.string(), 90000), dir / "out.txt", dir / "err.txt");
    ASSERT_GT(pid, 0);
    // Wait until the export has written into its temporary, then interrupt it.
    bool writing = false;
    // At most 500 rounds of 10 ms, so about five seconds before the test gives up. A size above
    // zero is asked for because an empty temporary would only show that the file was created, not
    // that writing had begun.
    for (int i = 0; i < 500 && !writing; ++i) {
        for (const fs::path& t : temporariesIn(dir)) writing = writing || fs::file_size(t) > 0;
        // No sleep once writing is seen, so that the signal follows while the export is still at
        // work.
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, c.signal);
    // The child is signalled and waited for before anything is asserted. An ASSERT leaves the test
    // at once, and placed earlier it would leave a long export running in a folder about to go
    // away.
    const ProgramRun run = waitForProgram(pid);
    ASSERT_TRUE(writing) << "the export never started writing";
    EXPECT_FALSE(run.exited) << "the export ended before the signal: make it longer";
    // The program may clean up first, but it must still end by the same signal. A handler that
    // finished with an ordinary exit would fail here and in the check above.
    EXPECT_EQ(run.signal, c.signal);
    EXPECT_EQ(readFile(output), OldFile);
    // This holds in both directions: after SIGKILL the temporary has to be there still, which also
    // shows that the export was writing beside the output and not into it.
    EXPECT_EQ(temporariesIn(dir).empty(), c.temporaryRemoved);
}

// The last argument names each case after its signal, as in KeepsThePreviousFile/Kill. GoogleTest
// wants these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, true},
                                           SignalCase{"Terminate", SIGTERM, true},
                                           SignalCase{"HangUp", SIGHUP, true},
                                           SignalCase{"Kill", SIGKILL, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SameOutput, TwoExportsAtOnceBothCompleteAndOneWins) {
    ScratchDir dir;
    const fs::path output = dir / "shot.rib";
    writeFile(output, OldFile);
    // 3000 frames make each run long enough for the two to overlap, yet short enough to be waited
    // for.
    const auto args = longExport(dir, output.string(), 3000);
    // Each run has its own message files, so a failure can be traced to the run that caused it.
    const pid_t first = startProgram(args, dir / "out1.txt", dir / "err1.txt");
    const pid_t second = startProgram(args, dir / "out2.txt", dir / "err2.txt");
    // The order of the two waits does not matter, but both runs must be over before the output is
    // read and the temporaries are looked for.
    const ProgramRun a = waitForProgram(first);
    const ProgramRun b = waitForProgram(second);
    EXPECT_TRUE(a.exited && a.exitCode == 0) << readFile(dir / "err1.txt");
    EXPECT_TRUE(b.exited && b.exitCode == 0) << readFile(dir / "err2.txt");
    // Either export may win, so the check is that the file is whole, not whose it is. Two runs
    // sharing one temporary could mix their bytes and fail here.
    const riblint::Result read = riblint::lintFile(output.string());
    EXPECT_TRUE(read.ok) << read.error;
    EXPECT_TRUE(temporariesIn(dir).empty());
}

TEST(StandardOutput, CarriesTheRibAndNothingElse) {
    // Both spellings must lead to the same stream, and the message calls it /dev/stdout in either
    // case.
    for (const char* name : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        writeFile(dir / "scene.json", threeFrameScene);
        const ProgramRun run = runProgram({"export", (dir / "scene.json").string(), "-o", name});
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, StartsWith("##RenderMan RIB-Structure 1.0\n"));
        // The closing message would be a stray line inside the RIB for whoever reads the pipe, so
        // it has to move to standard error.
        EXPECT_THAT(run.out, Not(HasSubstr("wrote")));
        EXPECT_THAT(run.err, HasSubstr("wrote /dev/stdout"));
        const riblint::Result read = riblint::lint(run.out);
        EXPECT_TRUE(read.ok) << read.error;
    }
}

TEST(StandardOutput, ClosedIsSaidAsSuch) {
    ScratchDir dir;
    writeFile(dir / "scene.json", threeFrameScene);
    RunOptions options;
    // With descriptor 1 closed, the next file the program opens would be given that number, as
    // POSIX hands out the lowest free one. The program has to notice this instead of writing into
    // whatever took the place.
    options.closedStandardOutput = true;
    const ProgramRun run =
        runProgram({"export", (dir / "scene.json").string(), "-o", "-"}, options);
    ASSERT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("it names file descriptor 1, which is not open"));
}

// `orvane export scene.json -o shot.rib > shot.rib`: the RIB goes to where standard output
// already points, and the message that would have been written over it goes to standard error.
TEST(StandardOutput, SentToTheOutputFileItselfKeepsTheRibWhole) {
    ScratchDir dir;
    writeFile(dir / "scene.json", threeFrameScene);
    const fs::path output = dir / "shot.rib";
    // Standard output is opened on shot.rib before the program runs, so the named output and
    // descriptor 1 are one file. Two independent writers would overwrite each other's bytes.
    const ProgramRun run = waitForProgram(
        startProgram({"export", (dir / "scene.json").string(), "-o", output.string()},
                     output.string(), (dir / "err.txt").string()));
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0) << readFile(dir / "err.txt");
    EXPECT_THAT(readFile(dir / "err.txt"), HasSubstr("wrote " + output.string()));
    const riblint::Result read = riblint::lintFile(output.string());
    EXPECT_TRUE(read.ok) << read.error;
    EXPECT_THAT(readFile(output), Not(HasSubstr("wrote")));
    EXPECT_TRUE(temporariesIn(dir).empty());
}

TEST(PerFrame, TheFrameThatFailsNeverTakesItsName) {
    ScratchDir dir;
    writeFile(dir / "scene.json", illDefinedAtFrame5Scene);
    // Frame 4 samples frame 5 ahead for its motion, so it is the frame that fails.
    writeFile(dir / "shot.4.rib", OldFile);
    // With singleFile=0 the name shot.rib is numbered for each frame: shot.1.rib, shot.2.rib and
    // so on.
    const ProgramRun run = runProgram({"export", (dir / "scene.json").string(), "-o",
                                       (dir / "shot.rib").string(), "--options", "singleFile=0"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Frames finished before the failure stay, each a whole file, although the run as a whole
    // exits with 1.
    for (int frame = 1; frame <= 3; ++frame) {
        const fs::path file = dir / ("shot." + std::to_string(frame) + ".rib");
        const riblint::Result read = riblint::lintFile(file.string());
        EXPECT_TRUE(read.ok) << file << ": " << read.error;
    }
    EXPECT_EQ(readFile(dir / "shot.4.rib"), OldFile);
    // The export stops at the failing frame and does not go on to the next.
    EXPECT_FALSE(fs::exists(dir / "shot.5.rib"));
    EXPECT_TRUE(temporariesIn(dir).empty());
}

TEST(SymbolicLink, IsWrittenThroughAndStays) {
    ScratchDir dir;
    fs::create_directories(dir / "renders");
    writeFile(dir / "renders" / "shot.rib", OldFile);
    fs::create_symlink(dir / "renders" / "shot.rib", dir / "latest.rib");
    writeFile(dir / "scene.json", threeFrameScene);
    const ProgramRun run =
        runProgram({"export", (dir / "scene.json").string(), "-o", (dir / "latest.rib").string()});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Renaming a temporary onto the link itself would put a regular file in its place and leave
    // the target old. This check and the next rule out both halves of that.
    EXPECT_TRUE(fs::is_symlink(dir / "latest.rib"));
    EXPECT_NE(readFile(dir / "renders" / "shot.rib"), OldFile);
    const riblint::Result read = riblint::lintFile((dir / "renders" / "shot.rib").string());
    EXPECT_TRUE(read.ok) << read.error;
}

// A copy of the program with its host library in DIR/bin, and a plug-in folder DIR/more for
// ORVANE_PLUGIN_PATH.
RunOptions programWithPluginFolder(const ScratchDir& dir) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::create_directories(dir / "more");
    // The copies keep their file names. No quillet.so is put in bin, so a test that wants the
    // plug-in beside the program adds it.
    const fs::path program = bin / fs::path(ORVANE_PROGRAM).filename();
    fs::copy_file(ORVANE_PROGRAM, program);
    fs::copy_file(ORVANE_HOST_LIBRARY, bin / fs::path(ORVANE_HOST_LIBRARY).filename());
    RunOptions options;
    options.program = program.string();
    options.pluginPath = (dir / "more").string();
    return options;
}

TEST(PluginFolder, ABrokenLibraryIsRefusedAndTheOthersLoad) {
    ScratchDir dir;
    const RunOptions options = programWithPluginFolder(dir);
    // The prefixes a, b and c put the good library last in alphabetical order. A host that goes
    // through the folder in that order has to get past both broken ones to reach it.
    writeFile(dir / "more" / "a_cut.so", readFile(QUILLET_MODULE_PATH).substr(0, 100000));
    writeFile(dir / "more" / "b_text.so", "not a library\n");
    fs::copy_file(QUILLET_MODULE_PATH, dir / "more" / "c_good.so");
    const ProgramRun run = runProgram({"translators"}, options);
    ASSERT_TRUE(run.exited) << "killed by signal " << run.signal;
    // A broken library found in a folder is reported but does not fail the run.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr((dir / "more" / "a_cut.so").string() + ": it is cut short"));
    EXPECT_THAT(run.err,
                HasSubstr((dir / "more" / "b_text.so").string() + ": it is not a shared library"));
    EXPECT_THAT(run.out, HasSubstr((dir / "more" / "c_good.so").string()));
}

TEST(DuplicatePlugin, ItsWarningNamesTheCopyLoadedFirst) {
    ScratchDir dir;
    const RunOptions options = programWithPluginFolder(dir);
    const fs::path bin = dir / "bin";
    // The same library under two names: one beside the program, one in the plug-in folder. The
    // copy beside the program is expected to load first, so the other is the one refused.
    fs::copy_file(QUILLET_MODULE_PATH, bin / "quillet.so");
    fs::copy_file(QUILLET_MODULE_PATH, dir / "more" / "copy.so");
    const ProgramRun run = runProgram({"translators"}, options);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr((dir / "more" / "copy.so").string() +
                                   ": initializePlugin failed: translator \"Quillet\" is "
                                   "registered already, by " +
                                   (bin / "quillet.so").string()));
    // Refusing the second copy must not take away the translator that the first one registered.
    EXPECT_THAT(run.out, HasSubstr("Quillet"));
}

}  // namespace
}  // namespace faults
