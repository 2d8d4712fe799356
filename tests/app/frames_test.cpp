// Parts of the render range and the range split over processes: `orvane export --frames
// --jobs` writes the very files one process writes, and refuses what it cannot do.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/jobs.h"
#include "app/scene_lookup.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scenes.h"
#include "tests/support/scratch_dir.h"
#include "tools/rib_lint/rib_lint.h"

namespace {

using testkit::ProgramRun;
using testkit::readFile;
using testkit::runProgram;
using testkit::ScratchDir;
namespace fs = std::filesystem;

// Its render range is 1-24, which the refusal messages expected below quote.
const std::string Turntable = EXAMPLES_DIR "/turntable.json";

// Takes every file whatever its extension, so a temporary file left by a job makes the comparison
// fail.
std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    // directory_iterator throws on a missing folder; an empty map lets the caller's expectation
    // report it.
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

TEST(FrameRange, ReadsRangesAndRefusesTheRest) {
    struct Case {
        const char* text;
        int first, last, step;  // step 0: refused
    };
    // A dash is both the separator and a minus sign: "-5--1" is -5 to -1, and "-3-2x2" is -3 to 2
    // by 2. Refused are a reversed range, a zero or missing step, a missing end, letters, empty
    // text and a number too large for int.
    const Case cases[] = {
        {"1-24", 1, 24, 1},   {"7", 7, 7, 1},    {"1-24x5", 1, 24, 5}, {"-5--1", -5, -1, 1},
        {"-3-2x2", -3, 2, 2}, {"9-3", 0, 0, 0},  {"1-4x0", 0, 0, 0},   {"1-", 0, 0, 0},
        {"a-b", 0, 0, 0},     {"1-2x", 0, 0, 0}, {"", 0, 0, 0},        {"1-99999999999", 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto range = orvane::app::parseFrameRange(c.text, error);
        if (c.step == 0) {
            EXPECT_FALSE(range) << c.text;
            // The message must quote the option with the text as given; for the empty text only
            // "--frames " is looked for.
            EXPECT_NE(error.find(std::string("--frames ") + c.text), std::string::npos) << error;
        } else {
            // Fatal, because the lines below dereference the range.
            ASSERT_TRUE(range) << c.text << ": " << error;
            EXPECT_EQ(range->first, c.first) << c.text;
            EXPECT_EQ(range->last, c.last) << c.text;
            EXPECT_EQ(range->step, c.step) << c.text;
        }
    }
}

TEST(FrameRange, SplitsIntoContiguousPartsOfTheSameStep) {
    using orvane::app::FrameRange;
    // Joining the parts in order and comparing with the whole catches a frame lost, repeated or
    // out of order.
    std::vector<int> joined;
    const FrameRange range{1, 24, 5};  // 1 6 11 16 21
    const auto parts = orvane::app::splitFrameRange(range, 3);
    ASSERT_EQ(parts.size(), 3u);
    for (const auto& part : parts) {
        EXPECT_EQ(part.step, 5);
        for (int f : part.frames()) joined.push_back(f);
    }
    EXPECT_EQ(joined, range.frames());
    // Five frames in three parts go 2, 2, 1: 1 6, then 11 16, then 21. A part ends on a frame it
    // really has, so the last is 21-21 and not 21-24.
    EXPECT_EQ(parts[0].text(), "1-6x5");
    EXPECT_EQ(parts[2].text(), "21-21x5");
    // Never more parts than frames.
    EXPECT_EQ(orvane::app::splitFrameRange(FrameRange{3, 4, 1}, 12).size(), 2u);
}

TEST(CommandLine, SplitsAndQuotesWords) {
    using orvane::app::splitCommandLine;
    EXPECT_EQ(*splitCommandLine("prman -progress"),
              (std::vector<std::string>{"prman", "-progress"}));
    EXPECT_EQ(*splitCommandLine(" a  'b c' \"d \\\"e\" f\\ g $HOME"),
              (std::vector<std::string>{"a", "b c", "d \"e", "f g", "$HOME"}));
    // An unclosed quote gives no result instead of a guessed last word.
    EXPECT_FALSE(splitCommandLine("aqsis 'open"));
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again.
    EXPECT_EQ(orvane::app::shellQuote("it's $(x)"), "'it'\\''s $(x)'");
}

// The farm's check looks for each frame's file by the name the program works out; it must be
// the name the translator gives.
TEST(FrameFiles, NamedAsTheTranslatorNamesThem) {
    // The pad field repeats by hand what the options string says about extensionPadding; the two
    // must be kept in step.
    struct Case {
        const char* output;
        const char* options;
        bool pad;
    };
    const Case cases[] = {
        {"shot.rib", "singleFile=0", false},
        {"shot.rib", "singleFile=0;extensionPadding=1", true},
        {"shot.rib.gz", "singleFile=0", false},
        {"shot", "singleFile=0", false},
        {"a.b.RIB", "singleFile=0;extensionPadding=1", true},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // "shot.rib" occurs both with and without padding. In one folder the first case's files
        // would turn up in the second's listing.
        const fs::path folder = dir / (std::string(c.output) + (c.pad ? "-padded" : ""));
        fs::create_directories(folder);
        // Frames 8 to 10 go from one digit to two, so padded and plain names differ in both
        // lengths.
        const ProgramRun run =
            runProgram({"export", Turntable, "-o", (folder / c.output).string(), "--options",
                        c.options, "--frames", "8-10", "--jobs", "1"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::set<std::string> expected;
        for (int frame = 8; frame <= 10; ++frame)
            expected.insert(
                orvane::app::perFrameFileName((folder / c.output).string(), frame, c.pad, 4));
        std::set<std::string> written;
        for (const auto& entry : fs::directory_iterator(folder))
            written.insert(entry.path().string());
        // Comparing whole sets also catches a file that should not be there.
        EXPECT_EQ(written, expected);
    }
}

// Each way of splitting the work writes the files the single process writes, byte for byte.
TEST(ExportJobs, FilesAreThoseOfOneProcess) {
    // The extra words must come in pairs of option and value, as the loop below steps by two.
    struct Case {
        const char* name;
        std::vector<std::string> extra;
    };
    // 24 frames do not divide evenly by 7, so parts of unequal length are covered.
    const Case cases[] = {
        {"AllFramesSevenJobs", {"--jobs", "7"}},
        {"PartOfTheRangeDefaultJobs", {"--frames", "5-17"}},
        {"PartWithAStepThreeJobs", {"--frames", "2-23x3", "--jobs", "3"}},
        {"OneJob", {"--frames", "20-24", "--jobs", "1"}},
    };
    ScratchDir dir;
    const std::string options = "singleFile=0;extensionPadding=1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The serial export of the same frames, by the render settings.
        std::vector<std::string> serialArgs = {
            "export",    Turntable, "-o", (dir / c.name / "serial" / "shot.rib").string(),
            "--options", options};
        std::vector<std::string> jobArgs = {
            "export",    Turntable, "-o", (dir / c.name / "jobs" / "shot.rib").string(),
            "--options", options};
        for (std::size_t i = 0; i < c.extra.size(); i += 2) {
            // The reference export gets the same frames through the render settings: "2-23x3"
            // becomes startFrame 2, endFrame 23 and byFrameStep 3. It never sees --frames or
            // --jobs, so it does not rely on the code under test.
            if (c.extra[i] == "--frames") {
                std::string error;
                const auto range = orvane::app::parseFrameRange(c.extra[i + 1], error);
                ASSERT_TRUE(range);
                serialArgs.insert(
                    serialArgs.end(),
                    {"--set", "defaultRenderGlobals.startFrame=" + std::to_string(range->first),
                     "--set", "defaultRenderGlobals.endFrame=" + std::to_string(range->last),
                     "--set", "defaultRenderGlobals.byFrameStep=" + std::to_string(range->step)});
            }
            jobArgs.push_back(c.extra[i]);
            jobArgs.push_back(c.extra[i + 1]);
        }
        fs::create_directories(dir / c.name / "serial");
        fs::create_directories(dir / c.name / "jobs");
        const ProgramRun serial = runProgram(serialArgs);
        ASSERT_EQ(serial.exitCode, 0) << serial.err;
        const ProgramRun jobs = runProgram(jobArgs);
        ASSERT_EQ(jobs.exitCode, 0) << jobs.err;
        const auto expected = filesIn(dir / c.name / "serial");
        // Two empty folders would compare equal.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(filesIn(dir / c.name / "jobs"), expected);
        // Messages on standard error must not be repeated or reordered by the split.
        EXPECT_EQ(jobs.err, serial.err);
        // The same summary line, naming the first and last file.
        std::string summary = serial.out;
        // The 8 characters of "/serial/" are replaced at each place. The new text does not contain
        // the old, so the loop ends.
        for (auto at = summary.find("/serial/"); at != std::string::npos;
             at = summary.find("/serial/"))
            summary.replace(at, 8, "/jobs/");
        EXPECT_EQ(jobs.out, summary);
    }
}

// Runs the same failing scene in one process and in four, and expects the same exit code and
// failing frame from both.
TEST(ExportJobs, AFailedJobStopsTheExportAndNamesItsFrame) {
    ScratchDir dir;
    // The surface has one row of control points at frame 5 only; a dense mesh beside it keeps
    // the other jobs busy writing when that job fails.
    std::string scene = testkit::illDefinedAtFrame5Scene;
    const std::string keys = R"([[1, 4, "step"], [5, 1]])";
    scene.replace(scene.find(keys), keys.size(), R"([[1, 4, "step"], [5, 1, "step"], [6, 4]])");
    // The mesh is inserted right after the transform it names as its parent. As with the keys
    // above, text that is not found makes replace throw.
    const std::string sheet = R"({"type": "transform", "name": "sheet"},)";
    scene.replace(scene.find(sheet), sheet.size(),
                  sheet + R"({"type": "mesh", "name": "ballShape", "parents": ["sheet"],
                  "primitive": {"type": "polySphere", "subdivisionsAxis": 300,
                                "subdivisionsHeight": 300}},)");
    testkit::writeFile(dir / "scene.json", scene);
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        fs::create_directories(dir / jobs);
        const ProgramRun run = runProgram({"export", (dir / "scene.json").string(), "-o",
                                           (dir / jobs / "out.rib").string(), "--options",
                                           "singleFile=0", "--frames", "1-10", "--jobs", jobs});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("Ill-defined nurbs object: sheetShape\n"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("orvane: export failed at frame 5"), std::string::npos) << run.err;
        // The summary line must not appear when the export failed, even though some frames were
        // written.
        EXPECT_EQ(run.out.find("wrote"), std::string::npos) << run.out;
        // Four jobs: 1-3, 4-6, 7-8, 9-10; only the second meets frame 5.
        if (std::string(jobs) == "4") {
            // Jobs count from 1 in this message, so frames 4-6 belong to job 2.
            EXPECT_NE(run.err.find("(frames 4-6, job 2 of 4)"), std::string::npos) << run.err;
        }
        // The jobs stopped in the middle left no file cut off.
        for (const auto& entry : fs::directory_iterator(dir / jobs)) {
            // How many files exist depends on when the jobs were stopped, so the test checks that
            // each one present reads to its end and does not count them.
            const riblint::Result read = riblint::lintFile(entry.path().string());
            EXPECT_TRUE(read.ok) << entry.path() << ": " << read.error;
        }
    }
}

TEST(ExportJobs, RefusesWhatItCannotDo) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const std::vector<std::string> perFrame = {"--options", "singleFile=0"};
    // Adds one file per frame, so that a row is refused for its own reason. The rows written
    // without it test the refusals that depend on the output layout.
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), perFrame.begin(), perFrame.end());
        return args;
    };
    // Code 2 is for a value that cannot be read or makes no sense by itself, code 1 for a valid
    // one that the scene's range or settings rule out.
    const Case cases[] = {
        {with({"--frames", "0-5"}), 1, "--frames 0-5: outside the render range 1-24"},
        {with({"--frames", "20-25"}), 1, "outside the render range 1-24"},
        {with({"--frames", "9-3"}), 2, "the last frame comes before the first"},
        {with({"--frames", "1-3x0"}), 2, "the step must be 1 or more"},
        {with({"--jobs", "0"}), 2, "--jobs 0: expected a whole number of at least 1"},
        {with({"--jobs", "two"}), 2, "--jobs two"},
        {{"--frames", "1-3"}, 1, "a part of the range needs one file per frame"},
        {{"--jobs", "4"}, 1, "the whole range goes into one file"},
        {{"--options", "singleFile=0;archives=1", "--jobs", "3"},
         1,
         "--jobs: the frames share one archive"},
        {{"--options", "singleFile=0;archives=1", "--frames", "2-5"}, 1, "(archives=1)"},
        {with({"--frames", "1-3", "--set", "defaultRenderGlobals.animation=false"}), 1,
         "the render settings export the current frame only"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export", Turntable, "-o", (dir / "out.rib").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runProgram(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The rows share this folder, so one check shows that each refusal came before any output was
    // created.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
