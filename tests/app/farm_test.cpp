// `orvane farm`: the batch script keeps the user's words to themselves, and on a real one-node
// Slurm cluster the chunks write the files of a serial export, a failing chunk fails the check
// and is named by `farm status`, and a job Slurm refuses leaves nothing submitted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "app/jobs.h"
#include "tests/app/slurm_cluster.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scenes.h"
#include "tests/support/scratch_dir.h"

namespace {

using testkit::ProgramRun;
using testkit::readFile;
using testkit::runProgram;
using testkit::ScratchDir;
namespace fs = std::filesystem;

// EXAMPLES_DIR must be a string literal, since it is joined to the file name at compile time.
const std::string Turntable = EXAMPLES_DIR "/turntable.json";
// Settings that go into the scene, so a serial export and the farm run compared with it must both
// get them.
const std::vector<std::string> Small = {"--set", "defaultResolution.width=40", "--set",
                                        "defaultResolution.height=30"};

std::map<std::string, std::string> ribFilesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".rib")
            files[entry.path().filename().string()] = readFile(entry.path());
    }
    return files;
}

// A braced list cannot be an operand, so callers spell out std::vector<std::string>{...} on the
// left. The left side is taken by value and extended, which leaves the caller's vector alone.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What `farm submit --dry-run` printed for the task script: from its first line to the empty
// line before the check's script.
std::string taskScript(const std::string& out) {
    // Without a script in the output start is npos and substr throws std::out_of_range, so the
    // test fails instead of running an empty script.
    const auto start = out.find("#!/bin/sh");
    const auto end = out.find("\n\n", start);
    // The extra 1 keeps the first of the two newlines, so the script's last line is terminated:
    // with start 10 and end 50, the 41 characters at 10 to 50 are taken.
    return out.substr(start, end - start + 1);
}

// Takes the script from a dry run, executes it with plain sh and then looks for a file called
// pwned, which any command substitution that got through would have created.
TEST(FarmScript, NothingOfTheUsersReachesTheShellUnquoted) {
    ScratchDir dir;
    // A folder and options full of what a shell would act on.
    const fs::path shot = dir / "it's a \"$(touch pwned)\" `touch pwned` ; shot $HOME";
    fs::create_directories(shot);
    fs::copy_file(Turntable, shot / "scene $1.json");
    const std::string options = "pixelSamples=1;$(touch pwned)='x';`touch pwned`";
    const ProgramRun run =
        runProgram(std::vector<std::string>{"farm", "submit", (shot / "scene $1.json").string(),
                                            "-o", (shot / "out $x.rib").string(), "--chunk", "4",
                                            "--options", options, "--dry-run"} +
                   Small);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Must come before the folder is made by hand below, which would hide a dry run that had
    // created it.
    EXPECT_FALSE(fs::exists(shot / "out $x.farm")) << "a dry run writes nothing";
    // Run the second task as Slurm would, on this machine.
    fs::create_directories(shot / "out $x.farm");
    testkit::writeFile(dir / "task.sh", taskScript(run.out));
    int status = -1;
    // The cd makes a stray touch land under dir, where the scan below finds it.
    farmtest::capture("cd " + orvane::app::shellQuote(dir.path().string()) +
                          " && SLURM_ARRAY_TASK_ID=1 sh task.sh",
                      &status);
    EXPECT_EQ(status, 0) << readFile(shot / "out $x.farm" / "task-1.log");
    // Task ids start at 0, so with 4 frames a task, task 1 begins at 1 + 1 * 4 = 5 and ends at 8.
    for (int frame = 5; frame <= 8; ++frame)
        EXPECT_TRUE(fs::exists(shot / ("out $x." + std::to_string(frame) + ".rib"))) << frame;
    // Frame 4 is the last of task 0, which was not run; finding it would mean the task strayed
    // outside its chunk.
    EXPECT_FALSE(fs::exists(shot / "out $x.4.rib"));
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    // The scan covers only dir; this looks in the test's own working directory as well.
    EXPECT_FALSE(fs::exists("pwned"));
}

// Each row holds the words after "farm", the exit code and a part of the message. Code 2 goes with
// a malformed command line, code 1 with a well-formed request that the scene or its options cannot
// meet.
TEST(FarmScript, RefusesBadRequests) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    ScratchDir dir;
    const std::string out = (dir / "shot.rib").string();
    const Case cases[] = {
        {{"submit", Turntable, "-o", out}, 2, "give the frames per task with --chunk K"},
        {{"submit", Turntable, "-o", out, "--chunk", "0"}, 2, "--chunk 0"},
        {{"submit", Turntable, "-o", out, "--chunk", "2", "--frames", "20-30"},
         1,
         "outside the render range 1-24"},
        {{"submit", Turntable, "-o", out, "--chunk", "2", "--renderer", "prman"},
         2,
         "--renderer goes with --render"},
        {{"submit", (dir / "none.json").string(), "-o", out, "--chunk", "2"}, 1, "none.json"},
        {{"submit", Turntable, "-o", out, "--chunk", "2", "--options", "singleFile=0;archives=1"},
         1,
         "(archives=1)"},
        {{"status", "12x"}, 2, "give the job number"},
        {{"launch"}, 2, "unknown farm command"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runProgram(std::vector<std::string>{"farm"} + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // One check after the loop is enough, because the rows that name an output all put it in this
    // folder.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Stand-ins for Slurm's commands: the array is taken, the check refused.
TEST(FarmScript, ARefusedCheckCancelsTheArray) {
    ScratchDir dir;
    fs::create_directories(dir / "bin");
    // The script remembers its first call by creating a file named after itself plus ".taken". The
    // first call, for the array, prints 77 as the job number; the second, for the check, finds
    // that file and fails with Slurm's wording.
    testkit::writeFile(
        dir / "bin" / "sbatch",
        "#!/bin/sh\n"
        "if [ -e \"$0.taken\" ]; then\n"
        "  echo 'sbatch: error: Batch job submission failed: Job dependency problem' >&2\n"
        "  exit 1\n"
        "fi\n"
        ": > \"$0.taken\"; echo 77\n");
    // Records its arguments beside itself, so the test can see which job was cancelled.
    testkit::writeFile(dir / "bin" / "scancel", "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
    // The commands are found through PATH, which requires the execute bit.
    fs::permissions(dir / "bin" / "sbatch", fs::perms::owner_all);
    fs::permissions(dir / "bin" / "scancel", fs::perms::owner_all);
    // Copied into a string because setenv may invalidate the pointer getenv returned, and the old
    // value is needed to restore PATH.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    const ProgramRun run = runProgram(
        {"farm", "submit", Turntable, "-o", (dir / "out" / "shot.rib").string(), "--chunk", "5"});
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Slurm refused the job that checks the frames: sbatch failed: sbatch: "
                           "error: Batch job submission failed: Job dependency problem"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the tasks (job 77) were cancelled: nothing was submitted"),
              std::string::npos)
        << run.err;
    // Just the array's number: the check never got one.
    EXPECT_EQ(readFile(dir / "bin" / "scancel.args"), "77\n");
    // The folder kept for the tasks must not outlive a submission that was undone.
    EXPECT_FALSE(fs::exists(dir / "out" / "shot.farm"));
}

// Builds by hand the folder that the check reads, so the test needs no Slurm.
TEST(FarmCheck, CountsOnlyWholeFiles) {
    ScratchDir dir;
    const ProgramRun exported =
        runProgram(std::vector<std::string>{"export", Turntable, "-o", (dir / "shot.rib").string(),
                                            "--options", "singleFile=0", "--frames", "1-3"} +
                   Small);
    // Stops here on failure, since the damaged files below are cut from the exported frame 1.
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // Frame 2 as a failed export leaves it, frame 3 as a task killed while writing.
    const std::string whole = readFile(dir / "shot.1.rib");
    testkit::writeFile(dir / "shot.2.rib", whole.substr(0, whole.find("FrameBegin")));
    testkit::writeFile(dir / "shot.3.rib", whole.substr(0, whole.size() / 2));
    fs::create_directories(dir / "shot.farm");
    testkit::writeFile(dir / "shot.farm" / "chunks", "1-3\n");
    std::string frames;
    // Each frame is its number and its path, both ended by a NUL, so a path may hold spaces or
    // newlines. The NUL is added as a char; as the string literal "\0" it would append nothing.
    for (int f = 1; f <= 3; ++f)
        frames += std::to_string(f) + '\0' +
                  (dir / ("shot." + std::to_string(f) + ".rib")).string() + '\0';
    testkit::writeFile(dir / "shot.farm" / "frames", frames);
    const ProgramRun check = runProgram({"farm", "check", (dir / "shot.farm").string()});
    EXPECT_EQ(check.exitCode, 1);
    // All three files exist, so a check for mere existence would report none missing. Neighbouring
    // frames are joined into a range.
    EXPECT_EQ(check.out, "orvane farm check: 2 of 3 frames missing: 2-3\n");
}

// One cluster for the tests of a process: CTest runs each test in a process of its own.
class Farm : public ::testing::Test {
  protected:
    // Runs once before the suite's first test, so the cluster's start-up cost is shared; whether
    // it came up is asked for each test in SetUp.
    static void SetUpTestSuite() { cluster = std::make_unique<farmtest::SlurmCluster>(); }
    static void TearDownTestSuite() { cluster.reset(); }
    void SetUp() override {
        // FAIL returns from SetUp, so the skip is not reached after it. In both cases googletest
        // leaves out the test body.
        if (cluster->ready()) return;
        // CI installs Slurm and must not pass by skipping these.
        if (std::getenv("QUILLET_REQUIRE_SLURM"))
            FAIL() << "no Slurm cluster: " << cluster->whyNot();
        GTEST_SKIP() << "no Slurm cluster: " << cluster->whyNot();
    }

    // Waits until `farm status JOB` no longer reports anything waiting or running, and the
    // check has ended; returns the last status.
    static ProgramRun waitFor(const std::string& job) {
        // Polls until the deadline; the status command's exit code is not looked at here but left
        // to the caller.
        ProgramRun status;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            status = runProgram({"farm", "status", job});
            // Done needs both zero counts and a check line without "(not ended)". A missing line
            // counts as busy, so empty output from a status call that failed is asked for again
            // rather than taken as the end.
            const bool busy = status.out.find("running: 0\n") == std::string::npos ||
                              status.out.find("waiting: 0\n") == std::string::npos ||
                              status.out.find(" (not ended)") != std::string::npos ||
                              status.out.find("check (job") == std::string::npos;
            if (!busy) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        // ADD_FAILURE rather than FAIL, which returns without a value and so cannot be used in a
        // function that returns one.
        ADD_FAILURE() << "job " << job << " did not end within 90 s:\n"
                      << status.out << status.err << cluster->logs();
        return status;
    }

    // Takes the text between the marker and the next colon. In "submitted job 42: ..." the marker
    // is at 0 and 14 long and the colon at 16, so 16 - 0 - 14 = 2 characters, "42". Returns an
    // empty string when nothing was submitted.
    static std::string submittedJob(const ProgramRun& run) {
        const std::string marker = "submitted job ";
        const auto at = run.out.find(marker);
        if (at == std::string::npos) return "";
        return run.out.substr(at + marker.size(), run.out.find(':', at) - at - marker.size());
    }

    // Static because googletest makes a new fixture object for each test, while the cluster has to
    // last for the suite.
    static std::unique_ptr<farmtest::SlurmCluster> cluster;
};

// Null until SetUpTestSuite fills it.
std::unique_ptr<farmtest::SlurmCluster> Farm::cluster;

// Chunks of 3 over frames 1-10 make four tasks, 1-3, 4-6, 7-9 and 10, so the last, short chunk is
// covered too.
TEST_F(Farm, ChunksWriteTheFilesOfASerialExport) {
    ScratchDir dir;
    // A shared folder whose name a shell or a '|'-separated listing would cut.
    const fs::path farm = dir / "farm | it's $HOME";
    fs::create_directories(farm);
    fs::create_directories(dir / "serial");
    // The serial run gets its range from the render settings, not from --frames, so the reference
    // does not depend on the option the farm run uses.
    const ProgramRun serial =
        runProgram(std::vector<std::string>{
                       "export", Turntable, "-o", (dir / "serial" / "shot.rib").string(),
                       "--options", "singleFile=0", "--set", "defaultRenderGlobals.endFrame=10"} +
                   Small);
    ASSERT_EQ(serial.exitCode, 0) << serial.err;
    const ProgramRun submit = runProgram(
        std::vector<std::string>{"farm", "submit", Turntable, "-o", (farm / "shot.rib").string(),
                                 "--chunk", "3", "--frames", "1-10"} +
        Small);
    ASSERT_EQ(submit.exitCode, 0) << submit.err;
    const std::string job = submittedJob(submit);
    // An empty job number would only make waitFor poll until its deadline.
    ASSERT_FALSE(job.empty()) << submit.out;
    const ProgramRun status = waitFor(job);
    EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
    EXPECT_NE(status.out.find("done:    10 (1-10)"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("COMPLETED: orvane farm check: all 10 frames are there"),
              std::string::npos)
        << status.out;
    const auto expected = ribFilesIn(dir / "serial");
    // Keeps the comparison below from passing on two empty folders.
    EXPECT_EQ(expected.size(), 10u);
    // The two exports went to different folders, so this also requires that the output path leaves
    // no trace in the files.
    EXPECT_EQ(ribFilesIn(farm), expected);
}

TEST_F(Farm, AFailingChunkFailsTheCheckAndStatusNamesTheFrame) {
    ScratchDir dir;
    // The surface has one row of control points at frame 5 only.
    std::string scene = testkit::illDefinedAtFrame5Scene;
    // The text must match the scene exactly. If it is not found, replace gets npos and throws, so
    // the test cannot go on with an unchanged scene. The new key at 6 brings the 4 rows back after
    // frame 5.
    const std::string keys = R"([[1, 4, "step"], [5, 1]])";
    scene.replace(scene.find(keys), keys.size(), R"([[1, 4, "step"], [5, 1, "step"], [6, 4]])");
    testkit::writeFile(dir / "scene.json", scene);
    const ProgramRun submit = runProgram({"farm", "submit", (dir / "scene.json").string(), "-o",
                                          (dir / "shot.rib").string(), "--chunk", "2"});
    ASSERT_EQ(submit.exitCode, 0) << submit.err;
    const ProgramRun status = waitFor(submittedJob(submit));
    EXPECT_EQ(status.exitCode, 1) << status.out;
    // Chunks 1-2, 3-4, 5-6, 7-8, 9-10: frame 4 samples frame 5 for its motion, so the second
    // chunk fails there too, leaving of frame 4 only a file without a frame.
    EXPECT_NE(status.out.find("done:    7 (1-3, 7-10)\n"), std::string::npos) << status.out;
    // Frame 6 is sound itself, but its task stopped at frame 5 before reaching it.
    EXPECT_NE(status.out.find("failed:  3 (4-6)\n"), std::string::npos) << status.out;
    // Tasks count from 0, so the second chunk is task 1. The frame named is the one being sampled,
    // 5, though the chunk ends at 4.
    EXPECT_NE(status.out.find("task 1 (frames 3-4) FAILED at frame 5\n"), std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("task 2 (frames 5-6) FAILED at frame 5\n"
                              "    Ill-defined nurbs object: sheetShape\n"),
              std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("FAILED: orvane farm check: 3 of 10 frames missing: 4-6\n"),
              std::string::npos)
        << status.out;
}

TEST_F(Farm, RenderTasksRenderTheirChunksAndTheCheckFindsTheImages) {
    ScratchDir dir;
    // A renderer that writes the images a RIB file names, empty but there.
    testkit::writeFile(dir / "renderer", R"sh(#!/bin/sh
sed -n 's/^ *Display "+\{0,1\}\([^"]*\)".*/\1/p' "$1" | while read -r image; do echo x > "$image"; done
)sh");
    // The tasks start this file as a program, so it needs the execute bit.
    fs::permissions(dir / "renderer", fs::perms::owner_all);
    // Frames 3-6 in chunks of 2 make two tasks, 3-4 and 5-6.
    const ProgramRun submit = runProgram(
        std::vector<std::string>{"farm", "submit", Turntable, "-o", (dir / "shot.rib").string(),
                                 "--chunk", "2", "--frames", "3-6", "--render", "--renderer",
                                 (dir / "renderer").string()} +
        Small);
    ASSERT_EQ(submit.exitCode, 0) << submit.err;
    const ProgramRun status = waitFor(submittedJob(submit));
    EXPECT_EQ(status.exitCode, 0) << status.out << readFile(dir / "shot.farm" / "task-0.log");
    EXPECT_NE(status.out.find("COMPLETED: orvane farm check: all 4 frames are there"),
              std::string::npos)
        << status.out;
    // The image name carries the frame as four digits after the extension, unlike the RIB files,
    // where it stands before it.
    for (const char* frame : {"0003", "0004", "0005", "0006"})
        EXPECT_TRUE(fs::exists(dir / (std::string("turntable_shot.tif.") + frame))) << frame;
}

// The refusal comes from the real sbatch, which does not know the partition; here the array itself
// is turned down, so there is no job to cancel.
TEST_F(Farm, AJobSlurmRefusesLeavesNothingSubmitted) {
    ScratchDir dir;
    const ProgramRun submit =
        runProgram({"farm", "submit", Turntable, "-o", (dir / "shot.rib").string(), "--chunk", "4",
                    "--partition", "nosuchpartition"});
    EXPECT_EQ(submit.exitCode, 1);
    EXPECT_NE(submit.err.find("Slurm refused the job"), std::string::npos) << submit.err;
    EXPECT_NE(submit.err.find("nothing was submitted"), std::string::npos) << submit.err;
    // Neither frames nor a .farm folder may stay behind.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Prints bare job ids without a header, so empty output means no job is pending or running. It
    // lists the whole cluster, so a job left active by another test would also fail it.
    EXPECT_EQ(farmtest::capture("squeue -h -t pending,running -o %i"), "");
}

}  // namespace
