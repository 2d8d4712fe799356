// The frame prologue: image names, the frame's camera, and the object definitions ahead of it.
#include "render/frame_prologue.h"

#include "render/frame_sampling.h"
#include "scene/object_table.h"
#include "tests/render/render_fixture.h"

namespace quillet_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Checks the text that opens a frame: the image name, the request sequence from FrameBegin to the
// camera transform, and the object definitions written before it. The name tests call
// imageFileName directly with one row of settings. The prologue tests prepare a view holding two
// camera samples, call writeFramePrologue inside a captured stream and close the frame themselves.
// The last two tests pass a RibObjectTable that sampleObjects must have filled first.
struct ImageCase {
    const char* label;
    const char* imageName;
    // Chooses the extension: 0 takes settings.imageExtension, 1 leaves it out even when
    // outFormatExt is set, and 2 takes outFormatExt.
    int outFormatControl;
    const char* outFormatExt;
    bool animation;
    // Either this or animation is enough to append the frame number; with both false the name ends
    // at the extension.
    bool useFrameExt;
    // A minimum width that counts the minus sign, so -5 at width 4 becomes -005. Longer numbers
    // are kept whole, and zero or a negative width adds no padding.
    int paddingWidth;
    int frame;
    const char* expected;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.label; }

class ImageName : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageName, IsBuiltFromTheSettings) {
    const ImageCase& c = GetParam();
    RenderSettings settings;
    RunState run;
    FrameView view;
    view.imageName = c.imageName;
    run.baseName = "shot";
    settings.imageExtension = "tif";
    settings.outFormatControl = c.outFormatControl;
    settings.outFormatExt = c.outFormatExt;
    settings.animation = c.animation;
    settings.useFrameExt = c.useFrameExt;
    settings.paddingWidth = c.paddingWidth;
    EXPECT_EQ(imageFileName(settings, run, view, c.frame), c.expected);
}

// The last row puts printf directives in the camera name and the extension. They must come out
// unchanged, which fails if either text is ever used as a format string. The labels become test
// names, so they have to be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageName,
    ::testing::Values(
        ImageCase{"FormatExtension", "persp", 0, "", true, false, 4, 7, "persp_shot.tif.0007"},
        ImageCase{"NoExtension", "persp", 1, "exr", true, false, 4, 7, "persp_shot.0007"},
        ImageCase{"UserExtension", "persp", 2, "exr", true, false, 4, 7, "persp_shot.exr.0007"},
        ImageCase{"StillWithoutFrame", "persp", 0, "", false, false, 4, 7, "persp_shot.tif"},
        ImageCase{"StillWithFrame", "persp", 0, "", false, true, 4, 7, "persp_shot.tif.0007"},
        ImageCase{"NoPadding", "persp", 0, "", true, false, 0, 12, "persp_shot.tif.12"},
        ImageCase{"LongerThanPadding", "persp", 0, "", true, false, 4, 12345,
                  "persp_shot.tif.12345"},
        ImageCase{"NegativeFrame", "persp", 0, "", true, false, 4, -5, "persp_shot.tif.-005"},
        ImageCase{"NegativePaddingIsNone", "persp", 0, "", true, false, -6, 7, "persp_shot.tif.7"},
        ImageCase{"DirectivesTakenLiterally", "cam%d%s", 2, "%n", true, false, 2, 3,
                  "cam%d%s_shot.%n.03"}),
    [](const auto& info) { return std::string(info.param.label); });

// A camera frame ready to be opened.
class Prologue : public ExportTest {
  protected:
    RenderSettings settings;
    ExportOptions options;
    RunState run;
    FrameView view;

    void SetUp() override {
        ExportTest::SetUp();
        prepare();
    }

    // Also called again by tests that loop over cases, because each case alters the settings and
    // samples and must not inherit the changes of the one before.
    void prepare() {
        view.imageName = "persp";
        run.baseName = "shot";
        settings.outFormatControl = 0;
        settings.paddingWidth = 4;
        settings.animation = true;
        view.frameXResolution = 640;
        view.frameYResolution = 426;
        settings.motionBlur = true;
        CameraSample& open = view.cameraSamples[0];
        open.displayMode = "rgba";
        open.fieldOfView = 0.5;
        open.nearClip = 0.1;
        open.farClip = 1000;
        open.cameraBlur = true;
        open.shutterClose = 0.4;
        open.worldToCamera(3, 0) = 1;
        open.worldToCamera(3, 1) = 2;
        open.worldToCamera(3, 2) = 3;
        // The second sample starts as a copy and then differs in its x translation alone, 5
        // against 1, so a moving camera is recognised by its matrix and nothing else.
        view.cameraSamples[1].copyFrom(open);
        view.cameraSamples[1].worldToCamera(3, 0) = 5;
    }

    // A null table means no object definitions, so the requests start at FrameBegin. The prologue
    // leaves the frame open, which is why the FrameEnd seen at the end of the lists comes from
    // this helper.
    std::vector<riblint::Request> prologue(int frame) {
        return ribOf([&] {
            EXPECT_EQ(writeFramePrologue(settings, options, run, view, nullptr, frame),
                      orvane::Status::Success);
            EXPECT_EQ(run.ribState, RibState::FrameOpen);
            RiFrameEnd();
        });
    }
};

// Row by row with the translation in the last row, so elements 12 to 14 hold the 1, 2, 3 set in
// prepare(). The second matrix has 5 in element 12.
const std::vector<double> Open = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
const std::vector<double> Close = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 2, 3, 1};

TEST_F(Prologue, MovingCameraWithMotionBlur) {
    const auto requests = prologue(7);
    EXPECT_THAT(namesOf(requests),
                ElementsAre("FrameBegin", "Display", "Format", "Projection", "Clipping", "Shutter",
                            "MotionBegin", "Transform", "Transform", "MotionEnd", "FrameEnd"));
    EXPECT_EQ(requests[0].args[0].number, 7);
    EXPECT_EQ(requests[1].args[0].text, "persp_shot.tif.0007");
    // The driver name and the tif in the file name are not set by prepare(); they are the defaults
    // of RenderSettings.
    EXPECT_EQ(requests[1].args[1].text, "tiff");
    EXPECT_EQ(requests[1].args[2].text, "rgba");
    ASSERT_EQ(requests[1].args.size(), 3u);
    EXPECT_EQ(requests[2].args[0].number, 640);
    EXPECT_EQ(requests[2].args[1].number, 426);
    EXPECT_EQ(requests[2].args[2].number, 1);
    ASSERT_EQ(requests[3].args.size(), 3u);
    EXPECT_EQ(requests[3].args[0].text, "perspective");
    EXPECT_EQ(requests[3].args[1].text, "fov");
    // The sample holds radians and the request takes degrees: 0.5 * 180 / pi = 28.6479.
    EXPECT_NEAR(requests[3].args[2].numbers.at(0), 28.6479, 1e-4);
    // 0.1 has no exact float value, so it gets a tolerance, as does the 0.4 of the shutter; 1000
    // is exact and is compared directly.
    EXPECT_NEAR(requests[4].args[0].number, 0.1, 1e-7);
    EXPECT_EQ(requests[4].args[1].number, 1000);
    EXPECT_EQ(requests[5].args[0].number, 0);
    EXPECT_NEAR(requests[5].args[1].number, 0.4, 1e-7);
    // The second transform is the camera one frame on; the shutter takes 0.4 of it.
    EXPECT_EQ(requests[6].args[0].numbers[0], 0);
    EXPECT_EQ(requests[6].args[0].numbers.at(1), 1);
    EXPECT_THAT(requests[7].args[0].numbers, ElementsAreArray(Open));
    EXPECT_THAT(requests[8].args[0].numbers, ElementsAreArray(Close));
    EXPECT_EQ(view.cameraMotionBlur, 1);
}

// A motion block needs three things at once: motion blur in the settings, blur on the camera, and
// two samples that differ. Each case removes one. Shutter follows the settings alone, so it stays
// when the camera's blur is off and goes when motion blur is off.
TEST_F(Prologue, OneTransformUnlessTheCameraMovesUnderMotionBlur) {
    struct Case {
        const char* label;
        bool motionBlur;
        bool cameraBlur;
        bool moves;
        std::vector<std::string> tail;  // the requests after Clipping
    };
    const std::vector<Case> cases = {
        {"StillCamera", true, true, false, {"Shutter", "Transform", "FrameEnd"}},
        {"NoMotionBlur", false, true, true, {"Transform", "FrameEnd"}},
        {"CameraBlurOff", true, false, true, {"Shutter", "Transform", "FrameEnd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        prepare();
        settings.motionBlur = c.motionBlur;
        view.cameraSamples[0].cameraBlur = c.cameraBlur;
        if (!c.moves) view.cameraSamples[1].copyFrom(view.cameraSamples[0]);
        auto names = namesOf(prologue(3));
        // Stops the test before begin() + 5 could run past the end. The five skipped names are
        // FrameBegin, Display, Format, Projection and Clipping.
        ASSERT_EQ(names.size(), 5 + c.tail.size());
        EXPECT_THAT(std::vector<std::string>(names.begin() + 5, names.end()),
                    ElementsAreArray(c.tail));
        // The flag records that camera blur is enabled, not that the camera moved: the still
        // camera expects 1 although it gets a single Transform.
        EXPECT_EQ(view.cameraMotionBlur, c.motionBlur && c.cameraBlur ? 1 : 0);
    }
}

TEST_F(Prologue, OrthographicCameraHasNoFieldOfView) {
    // The sample still holds a field of view of 0.5, which must not reach the request; the
    // projection name is its one argument.
    view.cameraSamples[0].orthographic = 1;
    const auto projections = only(prologue(1), "Projection");
    ASSERT_EQ(projections.size(), 1u);
    ASSERT_EQ(projections[0].args.size(), 1u);
    EXPECT_EQ(projections[0].args[0].text, "orthographic");
}

TEST_F(Prologue, DefinesVisibleShapesOncePerStream) {
    addMesh("shown");
    addMesh("hidden");
    scene.set(scene.findNode("hidden"), "visibility", false);
    orvane::Node lamp = scene.createNode("transform", "lamp");
    scene.createNode("pointLight", "lampShape", lamp);
    for (int geometryMotion : {0, 1}) {
        SCOPED_TRACE(geometryMotion);
        // A new table for each setting, since definitions last for one stream and the table is
        // what carries them from frame to frame.
        RibObjectTable table;
        options.geometryMotion = geometryMotion;
        // Sampled as the driver does: one sample ahead of every frame written.
        sampleObjects(&table);
        const auto requests = ribOf([&] {
            for (int frame = 1; frame <= 3; ++frame) {
                sampleObjects(&table);
                writeFramePrologue(settings, options, run, view, &table, frame);
                RiFrameEnd();
            }
        });
        const auto names = namesOf(requests);
        // Two meshes and three frames yield one definition: the hidden mesh gets none and the
        // visible one is not repeated in frames 2 and 3.
        EXPECT_EQ(std::count(names.begin(), names.end(), "ObjectBegin"), 1);
        // The definition has to come before the first FrameBegin, as objects defined inside a
        // frame block are lost when it ends.
        EXPECT_EQ(names.front(), "ObjectBegin");
        // Lights are entered in the table as well, so the prologue must pass over them when it
        // walks the entries.
        EXPECT_TRUE(only(requests, "LightSource").empty());
    }
}

// Under geometry motion a deforming shape is written in place inside its motion block, so the
// prologue defines neither sample; without it the frame's sample is defined once.
TEST_F(Prologue, DeformingShapeIsDefinedOnlyWithoutGeometryMotion) {
    orvane::Node mesh = addMesh("blob");
    scene.setKeys(mesh, "points",
                  {{1, orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}},
                   {2, orvane::PointArray{{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}}}});
    for (int geometryMotion : {0, 1}) {
        SCOPED_TRACE(geometryMotion);
        RibObjectTable table;
        options.geometryMotion = geometryMotion;
        // sampleObjects reads the scene at its current time, so the frame is moved before each
        // call. The table then holds two samples whose points differ, for example x = 1 against x
        // = 2 for the second point.
        scene.setCurrentFrame(1);
        sampleObjects(&table);
        scene.setCurrentFrame(2);
        sampleObjects(&table);
        const auto requests = ribOf([&] {
            writeFramePrologue(settings, options, run, view, &table, 1);
            RiFrameEnd();
        });
        EXPECT_EQ(only(requests, "ObjectBegin").size(), geometryMotion ? 0u : 1u);
    }
}

}  // namespace
}  // namespace quillet_test
