// The kit itself: what a runner, a scratch folder or a capture gets wrong shows up in every test
// folder as a fault of the code under test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "ri/ri.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/rib_capture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"

namespace testkit {
namespace {

// The options come by value, so `sh` can be put in as the program without changing the caller's
// copy; having no slash, it is found on PATH.
ProgramRun shell(const std::string& script, RunOptions options = {}) {
    options.program = "sh";
    return runProgram({"-c", script}, options);
}

TEST(ProgramRunner, CapturesStatusStreamsEnvironmentAndFolder) {
    ScratchDir dir;
    ::setenv("ORVANE_PLUGIN_PATH", "/from/the/test/process", 1);
    RunOptions options;
    options.workingDirectory = dir.path();
    options.environment = {"QUILLET_KIT_WORD=two words"};
    // `${ORVANE_PLUGIN_PATH-unset}` prints "unset" only when the variable does not exist, which
    // shows that the value set above in this process did not reach the child.
    const ProgramRun run = shell(
        "pwd; echo \"$QUILLET_KIT_WORD\"; echo \"${ORVANE_PLUGIN_PATH-unset}\"; echo oops >&2; "
        "exit 3",
        options);
    ::unsetenv("ORVANE_PLUGIN_PATH");
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 3);
    // The canonical path is compared because `pwd` may print the resolved folder when the
    // temporary folder is reached through a symbolic link.
    EXPECT_EQ(run.out, fs::canonical(dir.path()).string() + "\ntwo words\nunset\n");
    EXPECT_EQ(run.err, "oops\n");

    options.pluginPath = "/plugins";
    // The same variable is now given through the options, which must bring it back after the
    // runner has removed it.
    EXPECT_EQ(shell("echo $ORVANE_PLUGIN_PATH", options).out, "/plugins\n");
}

TEST(ProgramRunner, MergesStreamsInTheOrderWritten) {
    RunOptions options;
    options.errorsIntoOutput = true;
    const ProgramRun run = shell("echo one; echo two >&2; echo three", options);
    EXPECT_EQ(run.out, "one\ntwo\nthree\n");
    EXPECT_EQ(run.err, "");
}

TEST(ProgramRunner, ReportsSignalsTimeoutsAndProgramsThatCannotStart) {
    // `$$` is the shell's own process id, so the shell dies by the signal instead of returning a
    // status.
    const ProgramRun killed = shell("kill -TERM $$");
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.signal, SIGTERM);

    RunOptions slow;
    slow.timeoutSeconds = 1;
    ProgramRun late;
    // The runner reports a timeout as a test failure of its own. The macro catches that failure
    // and checks its text, and `late` still gets the result for the checks that follow.
    EXPECT_NONFATAL_FAILURE(late = shell("sleep 30", slow), "ran longer than 1 s");
    EXPECT_TRUE(late.timedOut);
    EXPECT_EQ(late.signal, SIGKILL);

    RunOptions missing;
    missing.program = "/nonexistent/quillet-program";
    const ProgramRun absent = runProgram({}, missing);
    // The fork succeeds and only the exec fails, so this looks like a normal exit with the code
    // 127.
    EXPECT_TRUE(absent.exited);
    EXPECT_EQ(absent.exitCode, 127);
}

TEST(ProgramRunner, RunsTheBuiltOrvaneByDefault) {
    const ProgramRun run = runProgram({"--help"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("export"), std::string::npos) << run.out;
}

TEST(ScratchFolder, IsFreshPerObjectAndRemovedWithReadOnlyFoldersInside) {
    fs::path kept;
    {
        ScratchDir a;
        ScratchDir b;
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(fs::is_empty(a.path()));
        EXPECT_EQ(readFile(a.write("note.txt", "text")), "text");
        fs::create_directories(a / "locked" / "inner");
        writeFile(a / "locked" / "inner" / "file", "x");
        // Without write permission on the folder, an ordinary user can't remove what is in it.
        // Folder `a` tries this through `clear`, and `b` through the destructor.
        fs::permissions(a / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        a.clear();
        EXPECT_TRUE(fs::is_empty(a.path()));
        fs::create_directories(b / "locked");
        writeFile(b / "locked" / "file", "x");
        fs::permissions(b / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        // The path is copied out because `b` is gone by the time it is checked.
        kept = b.path();
    }
    EXPECT_FALSE(fs::exists(kept));

    // A child that exits through the static destructors leaves the folder to its parent.
    static const ScratchDir shared;
    writeFile(shared / "file", "x");
    // The death test runs `std::exit` in a child process, where the destructor of `shared` runs
    // too; the file must still be there for the parent.
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(shared / "file"), "x");
}

TEST(StderrCapture, TakesEveryWriteToTheDescriptorAndGivesItBack) {
    {
        StderrCapture capture;
        // C stdio, the C++ stream and a bare `write` are mixed, since a capture that replaced only
        // one stream's buffer would miss the others.
        std::fputs("from C ", stderr);
        std::cerr << "from C++ ";
        (void)!::write(STDERR_FILENO, "raw", 3);
        EXPECT_EQ(capture.text(), "from C from C++ raw");
        // A second read must give the same text, so reading does not use it up.
        EXPECT_EQ(capture.text(), "from C from C++ raw");
    }
    // A capture that is never read still gives standard error back when it goes.
    { StderrCapture unread; }
    StderrCapture after;
    std::fputs("again", stderr);
    EXPECT_EQ(after.text(), "again");
}

TEST(RibCapture, GivesTheStreamAndItsStrictReading) {
    const CapturedRib rib = captureRib([] {
        RiWorldBegin();
        RiSides(1);
        RiWorldEnd();
    });
    // `rfind` with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(rib.text.rfind("##RenderMan RIB-Structure 1.0\n", 0), 0u) << rib.text;
    // The header comments and the "version" request are not in this list.
    EXPECT_EQ(namesOf(rib.requests()),
              (std::vector<std::string>{"WorldBegin", "Sides", "WorldEnd"}));
    EXPECT_EQ(only(rib.requests(), "Sides").size(), 1u);

    // A stream the strict reader refuses fails the test that reads it.
    EXPECT_NONFATAL_FAILURE(requestsOfText("WorldBegin\n"), "WorldBegin");
}

}  // namespace
}  // namespace testkit
