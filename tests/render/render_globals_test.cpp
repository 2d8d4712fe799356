// Reading the render settings.
#include "render/render_globals.h"

#include <functional>

#include "tests/render/render_fixture.h"

namespace quillet_test {
namespace {

using orvane::Node;
using orvane::Status;
using orvane::Time;

// Checks how readRenderGlobals turns the scene's render globals and resolution nodes into a
// RenderSettings. The first three tests cover a default scene, a scene without the globals node
// and one whose resolution node is not connected. The table covers single attributes: each row
// edits the scene, the settings are read, and the row then inspects the result. Animation is the
// main switch, as it decides whether range, step and motion blur are taken from the scene or
// replaced.
class RenderGlobals : public ExportTest {
  protected:
    RenderSettings settings;
};

TEST_F(RenderGlobals, DefaultsOfAFreshScene) {
    // With animation off the range collapses to the current frame, so an unusual frame number
    // shows that 7 was read from the scene and is not a default.
    scene.setCurrentFrame(7);
    EXPECT_EQ(readRenderGlobals(settings), Status::Success);
    EXPECT_EQ(settings.xResolution, 640);
    EXPECT_EQ(settings.yResolution, 480);
    EXPECT_EQ(settings.displayDriver, "tiff");
    EXPECT_EQ(settings.imageExtension, "tif");
    EXPECT_EQ(settings.outFormatControl, 0);
    EXPECT_FALSE(settings.animation);
    EXPECT_EQ(settings.startFrame, 7);
    EXPECT_EQ(settings.endFrame, 7);
    EXPECT_EQ(settings.byFrame, 1);
    EXPECT_FALSE(settings.motionBlur);
    EXPECT_FALSE(settings.useFrameExt);
    EXPECT_EQ(settings.paddingWidth, 4);
    EXPECT_FALSE(settings.ignoreFilmGate);
    EXPECT_FALSE(settings.renderAll);
}

TEST_F(RenderGlobals, WithoutTheNodeOnlyResolutionAndBlurAreCleared) {
    // SetUp has already created the default nodes, so they have to be removed again for this test.
    scene.clear();  // no render globals at all
    settings.xResolution = 800;
    settings.yResolution = 600;
    settings.motionBlur = true;
    settings.startFrame = 12;
    EXPECT_EQ(readRenderGlobals(settings), Status::Failure);
    // The non-zero values set above prove that these fields are reset even though the read fails,
    // while startFrame keeps its 12. A caller that goes on after a failure therefore sees no
    // resolution and no motion blur.
    EXPECT_EQ(settings.xResolution, 0);
    EXPECT_EQ(settings.yResolution, 0);
    EXPECT_FALSE(settings.motionBlur);
    EXPECT_EQ(settings.startFrame, 12);
}

TEST_F(RenderGlobals, UnconnectedResolutionKeepsTheFields) {
    scene.clear();
    scene.createNode("renderGlobals", "defaultRenderGlobals");
    // The node has the usual name but no connection from the globals, and that connection is what
    // the reader follows. Its width of 1024 is ignored, the fields stay at their initial 0, and
    // the read still succeeds.
    Node resolution = scene.createNode("resolution", "defaultResolution");
    scene.set(resolution, "width", 1024);
    EXPECT_EQ(readRenderGlobals(settings), Status::Success);
    EXPECT_EQ(settings.xResolution, 0);
    EXPECT_EQ(settings.yResolution, 0);
}

struct GlobalsCase {
    const char* label;
    // Runs before the read and receives the globals node; other nodes and the time settings are
    // reached through the scene.
    std::function<void(orvane::Scene&, Node)> set;
    std::function<void(const RenderSettings&)> check;
};

void PrintTo(const GlobalsCase& c, std::ostream* os) { *os << c.label; }

// SetUp rebuilds the scene for every row, so an attribute that a row leaves alone has its default
// value. The padding rows show the range kept: 150 becomes 99, 0 stays, and -3 becomes 0.
class GlobalsTable : public RenderGlobals, public ::testing::WithParamInterface<GlobalsCase> {};

TEST_P(GlobalsTable, ReadsTheField) {
    GetParam().set(scene, globals());
    readRenderGlobals(settings);
    GetParam().check(settings);
}

// Driver and extension are checked as a pair because one imageFormat code selects both. The names
// can differ, as with sgif and sgi, and code 3, which has no entry of its own, falls back to tiff
// and tif.
void format(const char* driver, const char* extension, const RenderSettings& t) {
    EXPECT_EQ(t.displayDriver, driver);
    EXPECT_EQ(t.imageExtension, extension);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, GlobalsTable,
    ::testing::Values(
        GlobalsCase{"Sgi", [](auto& s, Node g) { s.set(g, "imageFormat", 5); },
                    [](const auto& t) { format("sgif", "sgi", t); }},
        GlobalsCase{"HostFormat", [](auto& s, Node g) { s.set(g, "imageFormat", 6); },
                    [](const auto& t) { format("orvane", "orv", t); }},
        GlobalsCase{"PostScript", [](auto& s, Node g) { s.set(g, "imageFormat", 9); },
                    [](const auto& t) { format("cpostscript", "ps", t); }},
        GlobalsCase{"Cineon", [](auto& s, Node g) { s.set(g, "imageFormat", 11); },
                    [](const auto& t) { format("cineon", "cin", t); }},
        GlobalsCase{"OtherCodeIsTiff", [](auto& s, Node g) { s.set(g, "imageFormat", 3); },
                    [](const auto& t) { format("tiff", "tif", t); }},
        GlobalsCase{"ExtensionReadOnlyForControlTwo",
                    [](auto& s, Node g) {
                        // Control 1 means no extension, so the exr stored in the scene is not
                        // copied and the field stays empty.
                        s.set(g, "outFormatControl", 1);
                        s.set(g, "outFormatExt", std::string("exr"));
                    },
                    [](const auto& t) {
                        EXPECT_EQ(t.outFormatControl, 1);
                        EXPECT_EQ(t.outFormatExt, "");
                    }},
        GlobalsCase{"UserExtension",
                    [](auto& s, Node g) {
                        s.set(g, "outFormatControl", 2);
                        s.set(g, "outFormatExt", std::string("exr"));
                    },
                    [](const auto& t) { EXPECT_EQ(t.outFormatExt, "exr"); }},
        GlobalsCase{"AnimationOffIgnoresBlurAndRange",
                    [](auto& s, Node g) {
                        // The scene asks for blur, a start at 10 and a step of 3, but none of it
                        // applies without animation: both ends become frame 4 and the step 1.
                        // useFrameExt is the exception and is read in this state.
                        s.setCurrentFrame(4);
                        s.set(g, "motionBlur", true);
                        s.set(g, "startFrame", Time(10.0));
                        s.set(g, "byFrameStep", 3.0);
                        s.set(g, "useFrameExt", true);
                    },
                    [](const auto& t) {
                        EXPECT_EQ(t.startFrame, 4);
                        EXPECT_EQ(t.endFrame, 4);
                        EXPECT_EQ(t.byFrame, 1);
                        EXPECT_FALSE(t.motionBlur);
                        EXPECT_TRUE(t.useFrameExt);
                    }},
        GlobalsCase{"OwnRangeTruncated",
                    [](auto& s, Node g) {
                        s.set(g, "animation", true);
                        // Fractions are cut toward zero: 10.6 becomes 10, the step 2.7 becomes 2,
                        // and -2.5 becomes -2 where rounding down would give -3. An end before the
                        // start is passed on as it is.
                        s.set(g, "startFrame", Time(10.6));
                        s.set(g, "endFrame", Time(-2.5));
                        s.set(g, "byFrameStep", 2.7);
                        s.set(g, "motionBlur", true);
                    },
                    [](const auto& t) {
                        EXPECT_EQ(t.startFrame, 10);
                        EXPECT_EQ(t.endFrame, -2);
                        EXPECT_EQ(t.byFrame, 2);
                        EXPECT_TRUE(t.motionBlur);
                        // An animated render needs the frame number to keep its image names apart,
                        // so the field is forced to true.
                        EXPECT_TRUE(t.useFrameExt);  // the scene's false is not read
                    }},
        GlobalsCase{"StepBelowOneIsOne",
                    [](auto& s, Node g) {
                        s.set(g, "animation", true);
                        // Truncation alone would turn 0.5 into 0, and a frame loop with that step
                        // would never advance.
                        s.set(g, "byFrameStep", 0.5);
                    },
                    [](const auto& t) { EXPECT_EQ(t.byFrame, 1); }},
        GlobalsCase{"PlaybackRange",
                    [](auto& s, Node g) {
                        s.set(g, "animation", true);
                        // Range 1 takes both ends from the playback range. The step of 5 is then
                        // ignored and 1 is used.
                        s.set(g, "animationRange", 1);
                        s.setPlaybackRange(3, 30);
                        s.set(g, "byFrameStep", 5.0);
                    },
                    [](const auto& t) {
                        EXPECT_EQ(t.startFrame, 3);
                        EXPECT_EQ(t.endFrame, 30);
                        EXPECT_EQ(t.byFrame, 1);
                    }},
        GlobalsCase{"RangeInTheScenesUnit",
                    [](auto& s, Node g) {
                        // Frame numbers are counted in the scene's time unit. NTSC has 30 frames
                        // to the second, so an end of 1 second reads as frame 30 and a start of 15
                        // NTSC frames stays 15.
                        s.setTimeUnit(orvane::TimeUnit::Ntsc);
                        s.set(g, "animation", true);
                        s.set(g, "startFrame", Time(15, orvane::TimeUnit::Ntsc));
                        s.set(g, "endFrame", Time(1, orvane::TimeUnit::Seconds));
                    },
                    [](const auto& t) {
                        EXPECT_EQ(t.startFrame, 15);
                        EXPECT_EQ(t.endFrame, 30);
                    }},
        GlobalsCase{"PaddingAtMost99", [](auto& s, Node g) { s.set(g, "extensionPadding", 150); },
                    [](const auto& t) { EXPECT_EQ(t.paddingWidth, 99); }},
        GlobalsCase{"PaddingZero", [](auto& s, Node g) { s.set(g, "extensionPadding", 0); },
                    [](const auto& t) { EXPECT_EQ(t.paddingWidth, 0); }},
        GlobalsCase{"NegativePaddingIsZero",
                    [](auto& s, Node g) { s.set(g, "extensionPadding", -3); },
                    [](const auto& t) { EXPECT_EQ(t.paddingWidth, 0); }},
        GlobalsCase{"Switches",
                    [](auto& s, Node g) {
                        s.set(g, "ignoreFilmGate", true);
                        s.set(g, "renderAll", true);
                        // The default resolution node is connected to the globals, unlike the one
                        // made by hand in the earlier test, so edits to it do reach the settings.
                        Node r = s.findNode("defaultResolution");
                        s.set(r, "width", 320);
                        s.set(r, "height", 200);
                    },
                    [](const auto& t) {
                        EXPECT_TRUE(t.ignoreFilmGate);
                        EXPECT_TRUE(t.renderAll);
                        EXPECT_EQ(t.xResolution, 320);
                        EXPECT_EQ(t.yResolution, 200);
                    }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quillet_test
