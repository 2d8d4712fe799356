// `orvane render`: the frames of a shot rendered side by side, each frame's renderer errors
// reported, refusals before anything is written, and previews with a real renderer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"

namespace {

using testkit::ProgramRun;
using testkit::readFile;
using testkit::runProgram;
using testkit::ScratchDir;
namespace fs = std::filesystem;

// The two literals are joined at compile time, so EXAMPLES_DIR must expand to a string literal.
const std::string Turntable = EXAMPLES_DIR "/turntable.json";

// The size is cut to 40 x 30 pixels to keep rendering quick. The extra arguments go last, so a
// test can add further --set pairs after these two.
std::vector<std::string> renderArgs(const ScratchDir& dir, std::vector<std::string> extra) {
    std::vector<std::string> args = {"render", Turntable,
                                     "-o",     (dir / "shot.rib").string(),
                                     "--set",  "defaultResolution.width=40",
                                     "--set",  "defaultResolution.height=30"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A stand-in renderer: writes the images the RIB names, except that frame 3 says ERROR and exits
// 0 and frame 4 writes nothing, as broken renderers do.
void writeFakeRenderer(const fs::path& path) {
    // The case patterns look at the end of the RIB's name, so shot.3.rib and shot.4.rib leave the
    // script before any image is made. For other frames sed takes the quoted name from each
    // Display line, without a leading plus sign, and the loop creates an empty file of that name.
    testkit::writeFile(path, R"sh(#!/bin/sh
case "$1" in
  *.3.rib) echo "12:00:00 ERROR: Shader \"nosuch\" not found" >&2; exit 0 ;;
  *.4.rib) exit 0 ;;
esac
sed -n 's/^ *Display "+\{0,1\}\([^"]*\)".*/\1/p' "$1" | while read -r image; do : > "$image"; done
)sh");
    ::chmod(path.c_str(), 0755);
}

TEST(Render, EachFrameThatFailsIsNamedWithTheRenderersMessage) {
    ScratchDir dir;
    // The space in the name is deliberate: the single quotes put around the path below must keep
    // it one word when the program splits the --renderer value.
    writeFakeRenderer(dir / "fake renderer");
    const ProgramRun run =
        runProgram(renderArgs(dir, {"--frames", "1-5", "--jobs", "3", "--renderer",
                                    "'" + (dir / "fake renderer").string() + "'"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The script exits 0 for this frame, so the failure can be seen only from its ERROR line or
    // the missing image; the report must carry the line itself.
    EXPECT_NE(run.err.find("frame 3 (" + (dir / "shot.3.rib").string() +
                           ") failed:\n  12:00:00 ERROR: Shader \"nosuch\" not found\n"),
              std::string::npos)
        << run.err;
    // This frame ends with 0 and says nothing, so the missing image is the only sign of failure.
    EXPECT_NE(run.err.find("frame 4 (" + (dir / "shot.4.rib").string() +
                           ") failed:\n  the renderer wrote no image " +
                           (dir / "turntable_shot.tif.0004").string()),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("orvane render: 2 of 5 frames failed\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("frame 1 "), std::string::npos) << run.err;
    // Frame 5 comes after both failing frames, so its image shows that they do not stop the rest.
    EXPECT_TRUE(fs::exists(dir / "turntable_shot.tif.0005"));
}

// Archives are written by one export process for the whole range: without a --jobs of the
// user's, the export runs as one and the frames still render side by side.
TEST(Render, ArchivesExportInOneProcess) {
    ScratchDir dir;
    writeFakeRenderer(dir / "renderer");
    // With no --frames, the range comes from the scene; setting endFrame to 2 shortens it to two
    // frames.
    const ProgramRun run =
        runProgram(renderArgs(dir, {"--set", "defaultRenderGlobals.endFrame=2", "--options",
                                    "archives=1", "--renderer", (dir / "renderer").string()}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "shot.objects.rib"));
    EXPECT_NE(readFile(dir / "shot.2.rib").find("ReadArchive \"shot.objects.rib\""),
              std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "turntable_shot.tif.0002"));
}

TEST(Render, RefusesBeforeWritingAnything) {
    struct Case {
        std::vector<std::string> extra;
        int exitCode;
        const char* message;
    };
    // A renderer that cannot be found gives 1, a malformed argument gives 2. In the first case
    // only the command word is named, without its -v; in the second a path with slashes is
    // reported with no mention of PATH.
    const Case cases[] = {
        {{"--renderer", "no-such-renderer-here -v"},
         1,
         "the renderer \"no-such-renderer-here\" is not found on PATH"},
        {{"--renderer", "/no/such/prman"}, 1, "the renderer \"/no/such/prman\" is not found"},
        {{"--renderer", "aqsis 'open"}, 2, "a quote is not closed"},
        {{"--jobs", "0"}, 2, "--jobs 0"},
        {{"--frames", "3-1"}, 2, "the last frame comes before the first"},
    };
    // One folder serves all the cases, so the single check after the loop covers every one of
    // them.
    ScratchDir dir;
    for (const Case& c : cases) {
        const ProgramRun run = runProgram(renderArgs(dir, c.extra));
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Render, AFailedExportRendersNothing) {
    ScratchDir dir;
    writeFakeRenderer(dir / "renderer");
    // Frames 20 to 24 lie inside the shot's range and 25 to 30 outside, so a partly valid range is
    // refused as well.
    const ProgramRun run = runProgram(
        renderArgs(dir, {"--frames", "20-30", "--renderer", (dir / "renderer").string()}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("outside the render range 1-24"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was rendered"), std::string::npos) << run.err;
}

// The renderer the picture tests use: QUILLET_RENDERER, or aqsis on PATH.
std::string realRenderer() {
    // A variable that is set but empty counts as unset and falls through to the search for aqsis.
    // An empty result means that there is no renderer.
    if (const char* r = std::getenv("QUILLET_RENDERER"); r && *r) return r;
    return std::system("command -v aqsis >/dev/null 2>&1") == 0 ? "aqsis" : "";
}

TEST(Render, AFailedPreviewLeavesNoPartOfAFile) {
    // The shell returns nonzero when either program is missing, since && needs both.
    if (std::system("command -v convert >/dev/null 2>&1 && command -v montage >/dev/null 2>&1"))
        GTEST_SKIP() << "no ImageMagick";
    ScratchDir dir;
    writeFakeRenderer(dir / "renderer");
    // The stand-in writes empty images, which ImageMagick cannot read.
    const ProgramRun run = runProgram(renderArgs(
        dir, {"--frames", "1-2", "--preview", "--renderer", (dir / "renderer").string()}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("no preview of " + (dir / "turntable_shot.tif.0001").string()),
              std::string::npos)
        << run.err;
    // Neither a finished preview nor a half-written one under a .partial name may remain.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".png") << entry.path();
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
    }
}

// Compares the eight-byte PNG signature. None of those bytes is zero, so the literal works as a C
// string.
bool isPng(const fs::path& path) { return readFile(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

TEST(RenderWithRenderer, FramesPreviewsAndAContactSheet) {
    const std::string renderer = realRenderer();
    if (renderer.empty()) {
        // Setting QUILLET_REQUIRE_RENDERER turns the skip into a failure, so a machine meant to
        // have a renderer cannot pass without using it.
        if (std::getenv("QUILLET_REQUIRE_RENDERER")) FAIL() << "no renderer";
        GTEST_SKIP() << "no renderer: set QUILLET_RENDERER or put aqsis on PATH";
    }
    ScratchDir dir;
    const ProgramRun run = runProgram(renderArgs(dir, {"--frames", "1-3", "--preview", "--renderer",
                                                       renderer, "--options", "pixelSamples=1"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* frame : {"0001", "0002", "0003"}) {
        // The frame number follows the extension, and the preview adds its own:
        // turntable_shot.tif.0001 gives turntable_shot.tif.0001.png.
        const fs::path image = dir / (std::string("turntable_shot.tif.") + frame);
        // This form of file_size throws when the file does not exist, so a missing image fails the
        // test too.
        EXPECT_GT(fs::file_size(image), 0u) << image;
        EXPECT_TRUE(isPng(image.string() + ".png")) << image;
    }
    EXPECT_TRUE(isPng(dir / "shot_contact.png"));
    EXPECT_NE(run.out.find("contact sheet: " + (dir / "shot_contact.png").string()),
              std::string::npos)
        << run.out;
}

}  // namespace
