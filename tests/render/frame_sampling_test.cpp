// Sampling the scene's objects and the camera at a frame.
#include "render/frame_sampling.h"

#include <cmath>
#include <set>

#include "scene/object_table.h"
#include "tests/render/render_fixture.h"

namespace quillet_test {
namespace {

using orvane::Double3;
using orvane::Node;
using orvane::Status;
using orvane::Vector;

// Checks what is read from the scene at one moment: the camera's lens, clipping, shutter and
// matrix, and the objects entered in the table. Most camera tests go through sampleOf, which fills
// the view by hand and calls sampleCamera for a single sample. The start-frame test uses
// sampleFrame instead, which moves through time and decides which of the view's two samples to
// fill. The last test runs sampleObjects and lists the table's paths.
class Sampling : public ExportTest {
  protected:
    RenderSettings settings;
    FrameView view;

    // Sets the frame to 640 by 480 directly, so computeView is not needed first. The check is an
    // EXPECT because ASSERT macros need a function that returns void.
    CameraSample sampleOf(Node camera, double fovScale = 1.0) {
        view.currentCamera = pathOf(camera);
        view.fovScale = fovScale;
        view.frameXResolution = 640;
        view.frameYResolution = 480;
        CameraSample sample;
        EXPECT_TRUE(sampleCamera(view, sample));
        return sample;
    }
};

TEST_F(Sampling, CameraQuantities) {
    Node camera = addCamera("persp");
    // The fovScale of 2 has no effect on the field of view expected below, which follows from the
    // gate, the lens and the frame size.
    CameraSample sample = sampleOf(camera, 2.0);
    // The shutter closes after angle / 360 of a frame: 144 / 360 = 0.4, and 180 / 360 = 0.5
    // further down.
    EXPECT_NEAR(sample.shutterClose, 0.4, 1e-12);  // the default 144 degrees
    EXPECT_TRUE(sample.cameraBlur);
    EXPECT_DOUBLE_EQ(sample.nearClip, 0.1);
    EXPECT_DOUBLE_EQ(sample.farClip, 10000.0);
    EXPECT_EQ(sample.orthographic, 0);
    // Fill at 640 by 480: the gate's height meets the frame's, the shorter side.
    EXPECT_NEAR(sample.fieldOfView, 2 * std::atan(0.945 / (2 * 35 * 0.03937)), 1e-12);
    // The window size belongs to orthographic cameras, so a perspective sample leaves the width at
    // zero.
    EXPECT_EQ(sample.windowWidth, 0.0);
    EXPECT_EQ(sample.displayMode, "rgba");

    scene.set(camera, "shutterAngle", 180.0);
    scene.set(camera, "motionBlur", false);
    scene.set(camera, "nearClipPlane", 2.0);
    scene.set(camera, "farClipPlane", 500.0);
    scene.set(camera, "orthographic", true);
    sample = sampleOf(camera);
    EXPECT_NEAR(sample.shutterClose, 0.5, 1e-12);
    EXPECT_FALSE(sample.cameraBlur);
    EXPECT_DOUBLE_EQ(sample.nearClip, 2.0);
    EXPECT_DOUBLE_EQ(sample.farClip, 500.0);
    EXPECT_EQ(sample.orthographic, 1);
    // The default 30 units across the gate, whose height fills the 4:3 frame.
    EXPECT_NEAR(sample.windowHeight, 30 / (1.417 / 0.945), 1e-12);
    EXPECT_NEAR(sample.windowWidth, 30 / (1.417 / 0.945) * 4 / 3, 1e-12);

    // With clippingPlanes off, the 2 and 500 still stored on the camera are ignored in favour of
    // 0.001 and 10000.
    scene.set(camera, "clippingPlanes", false);
    sample = sampleOf(camera);
    EXPECT_DOUBLE_EQ(sample.nearClip, 0.001);
    EXPECT_DOUBLE_EQ(sample.farClip, 10000.0);
}

struct ModeCase {
    bool image;
    bool mask;
    bool depth;
    const char* mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << '"' << c.mode << '"'; }

// The mode is joined from parts in a fixed order: rgb for image, a for mask, z for depth. Image
// and depth without mask give rgbz, and no plane at all gives an empty string.
class DisplayMode : public Sampling, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DisplayMode, FromTheImagePlanes) {
    const ModeCase& c = GetParam();
    Node camera = addCamera("persp");
    scene.set(camera, "image", c.image);
    scene.set(camera, "mask", c.mask);
    scene.set(camera, "depth", c.depth);
    EXPECT_EQ(sampleOf(camera).displayMode, c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Planes, DisplayMode,
    ::testing::Values(ModeCase{true, true, false, "rgba"}, ModeCase{false, true, false, "a"},
                      ModeCase{false, false, false, ""}, ModeCase{true, false, true, "rgbz"},
                      ModeCase{false, false, true, "z"}, ModeCase{true, true, true, "rgbaz"}));

void expectNear(const Vector& actual, const Vector& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

TEST_F(Sampling, WorldToCameraLooksDownTheNegatedZ) {
    Node camera = addCamera("persp");
    // The host camera looks along negative z and the renderer's along positive z, so a point 5
    // units ahead has to land at z = +5.
    expectNear(orvane::transformPoint({0, 0, -5}, sampleOf(camera).worldToCamera), {0, 0, 5});

    Node transform = scene.findNode("persp");
    scene.set(transform, "translate", Double3{1, 2, 3});
    scene.set(transform, "rotate", Double3{30, 90, 0});
    const orvane::Matrix cameraToWorld = pathOf(camera).inclusiveMatrix();
    // These points are placed relative to the camera and carried to world space by its own matrix.
    // Sampling must bring them back with z negated, whatever the translation and rotation; a flip
    // applied on the world side would fail once the camera is turned.
    const Vector eye = orvane::transformPoint({0, 0, 0}, cameraToWorld);
    const Vector ahead = orvane::transformPoint({0, 0, -5}, cameraToWorld);
    const Vector up = orvane::transformPoint({0, 1, 0}, cameraToWorld);
    const orvane::Matrix worldToCamera = sampleOf(camera).worldToCamera;
    expectNear(orvane::transformPoint(eye, worldToCamera), {0, 0, 0});
    expectNear(orvane::transformPoint(ahead, worldToCamera), {0, 0, 5});
    expectNear(orvane::transformPoint(up, worldToCamera), {0, 1, 0});
}

TEST_F(Sampling, StartFrameFillsSampleZeroAndLaterFramesSampleOne) {
    Node camera = addCamera("persp");
    Node transform = scene.findNode("persp");
    scene.setKeys(transform, "translate", {{1, Double3{0, 0, 0}}, {2, Double3{4, 0, 0}}});
    scene.setKeys(camera, "shutterAngle", {{1, 144.0}, {2, 180.0}});
    view.currentCamera = pathOf(camera);
    view.fovScale = 1.0;
    // sampleFrame compares the frame with this value to choose the slot, so it must be set before
    // the first call.
    settings.startFrame = 1;

    EXPECT_EQ(sampleFrame(settings, nullptr, view, 1), Status::Success);
    EXPECT_EQ(view.cameraSamples[0].worldToCamera(3, 0), 0.0);
    EXPECT_NEAR(view.cameraSamples[0].shutterClose, 0.4, 1e-12);

    // No setCurrentFrame call comes before this: the frame number passed in is enough to reach the
    // keyed values. A null table is accepted and the camera is still sampled.
    EXPECT_EQ(sampleFrame(settings, nullptr, view, 2), Status::Success);
    EXPECT_EQ(view.cameraSamples[0].worldToCamera(3, 0), 0.0);
    // Moving the camera by +4 in x shifts the world by -4 in camera space, while sample 0 keeps
    // the matrix of the start frame.
    EXPECT_EQ(view.cameraSamples[1].worldToCamera(3, 0), -4.0);
    EXPECT_EQ(view.cameraSamples[1].displayMode, "rgba");
    // The shutter of the latest sampling is read from sample 0.
    EXPECT_NEAR(view.cameraSamples[0].shutterClose, 0.5, 1e-12);
    EXPECT_EQ(view.cameraSamples[1].shutterClose, 0.0);
}

TEST_F(Sampling, HandsSurfacesMeshesAndLightsToTheTable) {
    Node patch = scene.createNode("transform", "patch");
    Node surface = scene.createNode("nurbsSurface", "patchShape", patch);
    scene.set(surface, "degreeU", 1);
    scene.set(surface, "degreeV", 1);
    scene.set(surface, "cvCountU", 2);
    scene.set(surface, "cvCountV", 2);
    scene.set(surface, "cvs",
              orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}});
    scene.set(surface, "knotsU", orvane::DoubleArray{0, 1});
    scene.set(surface, "knotsV", orvane::DoubleArray{0, 1});
    addMesh("cube");
    addMesh("hidden");
    // Visibility is set on the transform, yet the shape is still expected in the table. Hidden
    // shapes are left out later, when the prologue writes definitions.
    scene.set(scene.findNode("hidden"), "visibility", false);
    Node lamp = scene.createNode("transform", "lamp");
    scene.createNode("spotLight", "lampShape", lamp);
    scene.createNode("transform", "locator");
    addCamera("persp");

    RibObjectTable table;
    sampleObjects(&table);

    std::set<std::string> paths;
    RibTableIterator it;
    // next() both returns the entry and advances, so the loop has no step of its own. Collecting
    // into a set makes the comparison independent of the table's order.
    for (it.reset(&table); !it.isDone();) paths.insert(it.next()->path.fullPathName().str());
    // The camera and the transform without a shape are absent; just the surface, the meshes and
    // the light are entered.
    EXPECT_EQ(paths, (std::set<std::string>{"|patch|patchShape", "|cube|cubeShape",
                                            "|hidden|hiddenShape", "|lamp|lampShape"}));
}

}  // namespace
}  // namespace quillet_test
