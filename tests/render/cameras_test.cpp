// Camera choice, the stream options and the film-fit framing.
#include "render/cameras.h"

#include <cmath>

#include "tests/render/render_fixture.h"
#include "tests/support/stderr_capture.h"

namespace quillet_test {
namespace {

using orvane::Status;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Checks how a render picks its cameras, writes the stream-wide options and fits the camera's film
// gate into the output frame. Tests build cameras in the scene, fill the settings and then call
// the code under test. In the framing tests, computeView stores the frame size and angle scale in
// the view, and pictureFieldOfView is then asked for the angle of that frame. In the selection
// tests, findCameras fills run.cameras and moves run.ribState, while the captured RIB shows what
// was written.
class Cameras : public ExportTest {
  protected:
    RenderSettings settings;
    ExportOptions options;
    RunState run;
    FrameView view;
};

struct FitCase {
    int filmFit;
    int width;
    int height;
    bool ignoreFilmGate;
    int frameX;
    int frameY;
    double fov;  // degrees, across the frame's shorter side
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << "fit " << c.filmFit << " at " << c.width << "x" << c.height
        << (c.ignoreFilmGate ? " ignoring the gate" : "");
}

class FilmFit : public Cameras, public ::testing::WithParamInterface<FitCase> {};

// The default film back: 1.417 by 0.945 inches, 35 mm lens. The angle is the one that puts the
// gate where the fit says on the frame's shorter side, to which the renderer applies it.
TEST_P(FilmFit, FramesTheFormatAndTheAngleOfTheShorterSide) {
    const FitCase& c = GetParam();
    orvane::Node camera = addCamera("persp");
    scene.set(camera, "filmFit", c.filmFit);
    settings.xResolution = c.width;
    settings.yResolution = c.height;
    settings.ignoreFilmGate = c.ignoreFilmGate;
    view.currentCamera = pathOf(camera);
    computeView(settings, view, orvane::CameraFn(view.currentCamera));
    // Without ignoreFilmGate the frame is cut to the gate's shape and truncated to whole pixels:
    // fit 1 at 640 wide gives 640 / (1.417 / 0.945) = 426.8, so 426.
    EXPECT_EQ(view.frameXResolution, c.frameX);
    EXPECT_EQ(view.frameYResolution, c.frameY);
    const orvane::CameraFn fn(view.currentCamera);
    // The angle belongs to the truncated frame. At 640 by 426, fit 1 shows 1.417 * 426 / 640 =
    // 0.943 inches of film vertically, hence 37.786 degrees and not the full gate's 37.854.
    EXPECT_NEAR(pictureFieldOfView(view, fn) * 180.0 / M_PI, c.fov, 1e-9);
    EXPECT_NEAR(view.fovScale, fn.horizontalFieldOfView() / (c.fov * M_PI / 180.0), 1e-9);
}

// Fit 3 shows the whole gate, so the side it matches depends on the final frame: 719 by 480 is
// slightly narrower than the gate and matches widths, while 640 by 426 is slightly wider and
// matches heights. In the portrait rows the angle is across the width. The unknown fit 7 behaves
// like fit 0.
INSTANTIATE_TEST_SUITE_P(
    Table, FilmFit,
    ::testing::Values(FitCase{0, 640, 480, false, 640, 480, 37.85375358325548},
                      FitCase{0, 640, 480, true, 640, 480, 37.85375358325548},
                      FitCase{1, 640, 480, false, 640, 426, 37.786420850606824},
                      FitCase{1, 640, 480, true, 640, 480, 42.175991849172945},
                      FitCase{2, 800, 480, false, 719, 480, 37.85375358325548},
                      FitCase{2, 800, 480, true, 800, 480, 37.85375358325548},
                      FitCase{2, 640, 480, false, 640, 480, 37.85375358325548},
                      FitCase{3, 800, 480, false, 719, 480, 37.890230910935834},
                      FitCase{3, 800, 480, true, 800, 480, 37.85375358325548},
                      FitCase{3, 640, 480, false, 640, 426, 37.85375358325548},
                      FitCase{3, 640, 480, true, 640, 480, 42.175991849172945},
                      FitCase{1, 480, 640, true, 480, 640, 54.42169999925174},
                      FitCase{2, 480, 640, true, 480, 640, 28.845056368633983},
                      FitCase{7, 640, 480, false, 640, 480, 37.85375358325548}));

TEST_F(Cameras, WindowAnglesFollowLensAndCameraScale) {
    orvane::Node camera = addCamera("persp");
    scene.set(camera, "focalLength", 50.0);
    scene.set(camera, "cameraScale", 2.0);
    double horizontal = 0;
    double vertical = 0;
    windowAngles(640, 480, orvane::CameraFn(pathOf(camera)), horizontal, vertical);
    // Radians. The gate height fills the frame, so the vertical half-tangent is 0.945 * 2 / (2 *
    // 50 * 0.03937) = 0.48. The horizontal one is that times 640 / 480, 0.64, and does not come
    // from the gate's own width.
    EXPECT_NEAR(horizontal, 1.1387417016721677, 1e-12);
    EXPECT_NEAR(vertical, 0.8951390378828974, 1e-12);
}

// The settings carry no resolution here, so findCameras supplies 320 by 240 and also stores it
// back in them for later steps. The single pixelSamples value is written for both directions.
TEST_F(Cameras, StreamOptionsFallBackTo320By240) {
    addActiveCamera("persp");
    options.pixelSamples = 3;
    const auto requests =
        ribOf([&] { EXPECT_EQ(findCameras(settings, options, run), Status::Success); });
    EXPECT_THAT(namesOf(requests), ElementsAre("Format", "Orientation", "Sides", "PixelSamples"));
    EXPECT_EQ(requests[0].args[0].number, 320);
    EXPECT_EQ(requests[0].args[1].number, 240);
    EXPECT_EQ(requests[0].args[2].number, 1);
    EXPECT_EQ(requests[1].args[0].text, "lh");
    EXPECT_EQ(requests[2].args[0].number, 2);
    EXPECT_EQ(requests[3].args[0].number, 3);
    EXPECT_EQ(requests[3].args[1].number, 3);
    EXPECT_EQ(settings.xResolution, 320);
    EXPECT_EQ(settings.yResolution, 240);
    EXPECT_EQ(run.ribState, RibState::OptionsWritten);
}

// The inner camera is created last but its group comes first in the DAG, so it must precede the
// top camera; creation order would give the reverse. The non-renderable camera is skipped.
TEST_F(Cameras, RenderAllWalksTheDagDepthFirst) {
    orvane::Node group = scene.createNode("transform", "group");
    orvane::Node top = addCamera("top");
    orvane::Node off = addCamera("off");
    scene.set(off, "renderable", false);
    orvane::Node inner = scene.createNode("camera", "innerShape", group);
    settings.renderAll = true;
    settings.xResolution = 640;
    settings.yResolution = 480;
    ribOf([&] { EXPECT_EQ(findCameras(settings, options, run), Status::Success); });
    EXPECT_THAT(run.cameras, ElementsAre(pathOf(inner), pathOf(top)));
}

TEST_F(Cameras, NoCameraWritesNothingAndKeepsTheState) {
    addCamera("persp");
    run.ribState = RibState::FrameOpen;
    for (bool renderAll : {false, true}) {
        // The first pass fails because the camera, though renderable, is not the active one. The
        // second looks at the whole scene, so the camera has to be made non-renderable to fail as
        // well.
        if (renderAll) scene.set(scene.findNode("perspShape"), "renderable", false);
        settings.renderAll = renderAll;
        testkit::StderrCapture capture;
        const auto requests =
            ribOf([&] { EXPECT_EQ(findCameras(settings, options, run), Status::Failure); });
        EXPECT_EQ(capture.text(), "Quillet: could not find a renderable camera\n");
        EXPECT_TRUE(only(requests, "Format").empty());
        EXPECT_TRUE(run.cameras.empty());
        EXPECT_EQ(run.ribState, RibState::FrameOpen);
    }
}

}  // namespace
}  // namespace quillet_test
