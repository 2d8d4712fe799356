// The export driver through RibTranslator::writer on small scenes built in code.
#include <stdexcept>

#include "scene/object_table.h"
#include "tests/plugin/export_fixture.h"
#include "tests/support/stderr_capture.h"

namespace quillet_test {
namespace {

using orvane::Status;
using ::testing::DoubleNear;
using ::testing::ElementsAreArray;
using ::testing::Pointwise;

class DriverTest : public ExportTest {};

// One row of the naming table. The start, end and step go to setRange and the padding to the
// render globals; `expected` is both the folder's whole content and the list of files reported to
// the scene, in the same order.
struct NamingCase {
    // Becomes part of the test's name, and googletest accepts only letters, digits and underscores
    // there, with no two rows alike.
    const char* label;
    const char* chosen;  // relative to the scratch directory
    const char* options;
    int start;
    int end;
    double step;
    // The width alone changes nothing: rows that use PerFrame carry 4 and still expect
    // scene.1.rib, because the option string is what turns padding on.
    int padding;  // the render globals' "extensionPadding"
    std::vector<std::string> expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NamingCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.label; }

class FileNaming : public DriverTest, public ::testing::WithParamInterface<NamingCase> {};

// Runs one export per row and compares the names three ways: the files on disk, the files reported
// to the scene, and the content of each file.
TEST_P(FileNaming, WritesAndReportsTheNamedFiles) {
    const NamingCase& c = GetParam();
    addActiveCamera("persp");
    setRange(c.start, c.end, c.step);
    scene.set(globals(), "extensionPadding", c.padding);
    const fs::path chosen = dir / c.chosen;
    // A row may choose a file inside a folder of its own, as "my dir %d 100%/scene.rib" does, and
    // the export fails when the folder is missing.
    fs::create_directories(chosen.parent_path());

    EXPECT_EQ(exportTo(chosen, c.options), Status::Success);

    // The listing has to match in full, so a surplus frame or a temporary left beside the result
    // fails the row as surely as a wrong name.
    EXPECT_THAT(filesInDir(), ElementsAreArray(c.expected));
    std::vector<std::string> reported;
    // The scene is told full paths, while the table holds names relative to the scratch folder, so
    // they are joined before comparing.
    for (const std::string& name : c.expected) reported.push_back((dir / name).string());
    EXPECT_THAT(scene.filesWritten(), ElementsAreArray(reported));
    for (const std::string& name : c.expected) {
        const auto requests = requestsOf(dir / name);
        // A file with the right name could still be empty; at least one FrameBegin shows that a
        // frame went into it.
        EXPECT_FALSE(only(requests, "FrameBegin").empty()) << name;
    }
}

// In the option string extensionPadding is a switch, 0 or 1. The number of digits comes from the
// render globals' attribute of the same name.
const char* const PerFrame = "singleFile=0;extensionPadding=0";
const char* const PerFramePadded = "singleFile=0;extensionPadding=1";

// The frame number goes before a final lower-case ".rib" that has something in front of it, and
// otherwise at the end: a.b.rib gives a.b.1.rib, but shot.RIB gives shot.RIB.1 and .rib gives
// .rib.1. Padding counts the minus sign, so -5 at width 4 is -005; a longer number such as 12345
// is not cut, and a negative width means no padding. Percent signs in a path come through
// unchanged, so a path must not be used as a format string.
INSTANTIATE_TEST_SUITE_P(
    BothModes, FileNaming,
    ::testing::Values(
        NamingCase{"SingleFile", "scene.rib", "singleFile=1", 1, 3, 1, 4, {"scene.rib"}},
        NamingCase{"PerFrame",
                   "scene.rib",
                   PerFrame,
                   1,
                   3,
                   1,
                   4,
                   {"scene.1.rib", "scene.2.rib", "scene.3.rib"}},
        NamingCase{"PerFramePadded",
                   "scene.rib",
                   PerFramePadded,
                   1,
                   3,
                   1,
                   4,
                   {"scene.0001.rib", "scene.0002.rib", "scene.0003.rib"}},
        NamingCase{"NoExtension", "scene", PerFrame, 1, 3, 1, 4, {"scene.1", "scene.2", "scene.3"}},
        NamingCase{"UpperCaseExtensionTakenWhole",
                   "shot.RIB",
                   PerFrame,
                   1,
                   2,
                   1,
                   4,
                   {"shot.RIB.1", "shot.RIB.2"}},
        NamingCase{"InnerPoint", "a.b.rib", PerFrame, 1, 2, 1, 4, {"a.b.1.rib", "a.b.2.rib"}},
        NamingCase{"OnlyPointIsFirst", ".rib", PerFrame, 1, 1, 1, 4, {".rib.1"}},
        NamingCase{
            "NegativeFramePadded", "scene.rib", PerFramePadded, -5, -5, 1, 4, {"scene.-005.rib"}},
        NamingCase{"FrameLongerThanPadding",
                   "scene.rib",
                   PerFramePadded,
                   12345,
                   12345,
                   1,
                   4,
                   {"scene.12345.rib"}},
        NamingCase{"NegativePaddingIsNone",
                   "scene.rib",
                   PerFramePadded,
                   1,
                   2,
                   1,
                   -3,
                   {"scene.1.rib", "scene.2.rib"}},
        NamingCase{"StepTwo",
                   "scene.rib",
                   PerFrame,
                   1,
                   6,
                   2,
                   4,
                   {"scene.1.rib", "scene.3.rib", "scene.5.rib"}},
        NamingCase{"DirectoryWithBlanksAndPercent",
                   "my dir %d 100%/scene.rib",
                   PerFramePadded,
                   1,
                   2,
                   1,
                   2,
                   {"my dir %d 100%/scene.01.rib", "my dir %d 100%/scene.02.rib"}},
        NamingCase{
            "PercentInSingleFileName", "100%s.rib", "singleFile=1", 1, 2, 1, 4, {"100%s.rib"}}),
    [](const auto& info) { return std::string(info.param.label); });

// An empty range is refused before the host's time is touched: both modes give the same message,
// no file appears and no move is recorded.
TEST_F(DriverTest, RangeStartingAfterItsEndWritesNothing) {
    addActiveCamera("persp");
    setRange(5, 1);
    // Recording starts before the loop, so the check of `times` at the end covers both modes.
    recordTimes();
    for (const char* options : {"singleFile=1", "singleFile=0"}) {
        SCOPED_TRACE(options);
        // A new capture for each pass keeps the first mode's message out of the second mode's
        // comparison.
        testkit::StderrCapture capture;
        EXPECT_EQ(exportTo(dir / "shot.rib", options), Status::Failure);
        EXPECT_EQ(capture.text(),
                  "Quillet: the frame range is empty: the start frame 5 is after the end frame 1; "
                  "nothing was written\n");
    }
    EXPECT_TRUE(filesInDir().empty());
    EXPECT_TRUE(times.empty());
}

TEST_F(DriverTest, SingleFileHoldsEveryFrame) {
    addActiveCamera("persp");
    setRange(1, 3);
    EXPECT_EQ(exportTo(dir / "scene.rib", "singleFile=1"), Status::Success);
    const auto requests = requestsOf(dir / "scene.rib");
    std::vector<double> frames;
    for (const auto& request : only(requests, "FrameBegin"))
        frames.push_back(request.args[0].number);
    // The first argument of FrameBegin is the frame number, so this checks the order of the frames
    // as well as their count.
    EXPECT_THAT(frames, ElementsAreArray({1.0, 2.0, 3.0}));
    EXPECT_EQ(only(requests, "Format").size(), 4u);  // the stream's, then one per frame
}

// An option string and the values the translator should hold after parsing it. The fields that a
// string leaves out show the defaults.
struct OptionsCase {
    const char* options;
    int singleFile;
    int geometryMotion;
    int extensionPadding;
    int pixelSamples;
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << '"' << c.options << '"'; }

class OptionsString : public DriverTest, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(OptionsString, SetsTheFourOptionFields) {
    const OptionsCase& c = GetParam();
    addActiveCamera("persp");
    // The test owns the translator, since the parsed options are read from it after the export has
    // returned.
    RibTranslator translator;
    EXPECT_EQ(exportWith(translator, dir / "scene.rib", c.options), Status::Success);
    EXPECT_EQ(translator.exportOptions.singleFile, c.singleFile);
    EXPECT_EQ(translator.exportOptions.geometryMotion, c.geometryMotion);
    EXPECT_EQ(translator.exportOptions.extensionPadding, c.extensionPadding);
    EXPECT_EQ(translator.exportOptions.pixelSamples, c.pixelSamples);
}

// An empty string gives 1, 0, 0, 1, which differs from QuilletDefaultOptions in geometryMotion.
// Names are matched exactly, so SingleFile=0 and "pixelSamples =4" change nothing, while blanks
// around a number are accepted: "pixelSamples= 2" gives 2. Unknown names and entries lacking a
// name or a value are passed over, and of two entries for one name the last wins: 3 and then 5
// leaves 5.
INSTANTIATE_TEST_SUITE_P(
    Entries, OptionsString,
    ::testing::Values(OptionsCase{"", 1, 0, 0, 1}, OptionsCase{QuilletDefaultOptions, 1, 1, 0, 1},
                      OptionsCase{"singleFile=0;extensionPadding=1;geometryMotion=1", 0, 1, 1, 1},
                      OptionsCase{"SingleFile=0;GeometryMotion=1;PixelSamples=3", 1, 0, 0, 1},
                      OptionsCase{"cameraMotion=0;matrixMotion=0", 1, 0, 0, 1},
                      OptionsCase{"pixelSamples=3;pixelSamples=5", 1, 0, 0, 5},
                      OptionsCase{"pixelSamples;singleFile;=0;;", 1, 0, 0, 1},
                      OptionsCase{" pixelSamples=4;pixelSamples =4", 1, 0, 0, 1},
                      OptionsCase{"pixelSamples= 2;geometryMotion=3 ", 1, 3, 0, 2}));

// A range, a mode and a number of cameras, with the full list of time moves the export should make
// for them.
struct ScheduleCase {
    const char* label;
    const char* options;
    int start;
    int end;
    double step;
    bool motionBlur;
    int cameras;
    orvane::TimeUnit unit;
    // Every move in the scene's unit: the samplings, each frame's return to itself for its world
    // block where the host stands elsewhere, and last the restore.
    std::vector<double> expected;
};

void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.label; }

class SamplingSchedule : public DriverTest, public ::testing::WithParamInterface<ScheduleCase> {};

// The order of the moves matters as much as the frames: each return puts the host back on a frame
// before its world block is written, so a dropped or swapped move would read the scene at the
// wrong time.
TEST_P(SamplingSchedule, MovesTheHostToTheseFrames) {
    const ScheduleCase& c = GetParam();
    scene.setTimeUnit(c.unit);
    // This is the frame the export has to restore, which is why every expected list ends in 1.
    scene.setCurrentFrame(1);
    scene.set(globals(), "renderAll", true);
    // With renderAll on, each of these cameras is rendered, so the count decides how often a
    // single file goes through the range.
    for (int i = 0; i < c.cameras; ++i) addCamera("cam" + std::to_string(i));
    addMesh("thing");
    setRange(c.start, c.end, c.step);
    scene.set(globals(), "motionBlur", c.motionBlur);
    // Recording starts after the set-up, so the list holds the export's own moves.
    recordTimes();

    EXPECT_EQ(exportTo(dir / "scene.rib", c.options), Status::Success);
    EXPECT_THAT(times, ElementsAreArray(c.expected));
}

// Geometry motion is off here and in Each, so a row reaches past its end frame only where it asks
// for motion itself.
const char* const Single = "singleFile=1;geometryMotion=0";
const char* const Each = "singleFile=0;geometryMotion=0";
const auto Film = orvane::TimeUnit::Film;

// Each frame is sampled together with the next one. For a single file over 1 to 3: sample 1 and 2,
// return to 1, sample 3, return to 2, sample 3 again in place of a frame after the end, restore 1.
// With motion blur or geometry motion the last sample is the frame past the end, so 10 to 12
// reaches 13. Per-frame files sample both frames afresh, 1 2 1 then 2 3 2, and look ahead by the
// step. A second camera repeats the whole schedule in a single file but adds no moves to per-frame
// files.
INSTANTIATE_TEST_SUITE_P(
    Cases, SamplingSchedule,
    ::testing::Values(
        ScheduleCase{
            "LastFrameSampledAgain", Single, 1, 3, 1, false, 1, Film, {1, 2, 1, 3, 2, 3, 1}},
        ScheduleCase{"MotionReachesPastTheEnd",
                     Single,
                     10,
                     12,
                     1,
                     true,
                     1,
                     Film,
                     {10, 11, 10, 12, 11, 13, 12, 1}},
        ScheduleCase{"GeometryMotionReachesPastTheEnd",
                     "singleFile=1;geometryMotion=1",
                     1,
                     2,
                     1,
                     false,
                     1,
                     Film,
                     {1, 2, 1, 3, 2, 1}},
        ScheduleCase{"SingleFrameSampledOnce", Single, 5, 5, 1, false, 1, Film, {5, 1}},
        ScheduleCase{
            "SingleFileIgnoresStep", Single, 1, 4, 2, false, 1, Film, {1, 2, 1, 3, 2, 4, 3, 4, 1}},
        ScheduleCase{"PerFrame", Each, 1, 3, 1, false, 1, Film, {1, 2, 1, 2, 3, 2, 3, 3, 1}},
        ScheduleCase{"PerFrameStepTwo", Each, 1, 6, 2, false, 1, Film, {1, 3, 1, 3, 5, 3, 5, 5, 1}},
        ScheduleCase{"PerFrameMotion", Each, 1, 2, 1, true, 1, Film, {1, 2, 1, 2, 3, 2, 1}},
        ScheduleCase{"SingleFileRestartsEachCamera",
                     Single,
                     1,
                     2,
                     1,
                     false,
                     2,
                     Film,
                     {1, 2, 1, 2, 1, 2, 1, 2, 1}},
        ScheduleCase{
            "PerFrameSamplesOncePerFrame", Each, 1, 2, 1, false, 2, Film, {1, 2, 1, 2, 2, 1}},
        ScheduleCase{"ThirtyFramesASecond",
                     Single,
                     1,
                     2,
                     1,
                     false,
                     1,
                     orvane::TimeUnit::Ntsc,
                     {1, 2, 1, 2, 1}}),
    [](const auto& info) { return std::string(info.param.label); });

// The Display names of a file's frames, in order.
std::vector<std::string> imagesOf(const fs::path& file) {
    std::vector<std::string> images;
    for (const auto& request : only(requestsOf(file), "Display"))
        images.push_back(request.args[0].text);
    return images;
}

TEST_F(DriverTest, RenderAllTakesEveryRenderableCameraInDagOrder) {
    scene.set(globals(), "renderAll", true);
    addCamera("camA");
    orvane::Node off = addCamera("camB");
    scene.set(off, "renderable", false);
    orvane::Node group = scene.createNode("transform", "group");
    // The shape is named camCShape and its parent group, so the expected group_shot.tif shows that
    // an image is named after the camera's transform.
    scene.createNode("camera", "camCShape", group);
    // The active camera is the one that is not renderable: if renderAll still favoured the active
    // camera, a camB image would appear.
    scene.setActiveCamera(pathOf(off));

    EXPECT_EQ(exportTo(dir / "shot.rib", "singleFile=1"), Status::Success);
    EXPECT_THAT(imagesOf(dir / "shot.rib"), ElementsAreArray({"camA_shot.tif", "group_shot.tif"}));
}

TEST_F(DriverTest, WithoutRenderAllTheActiveCameraIsUsedEvenIfNotRenderable) {
    addCamera("camA");
    // camB is second in the scene and not renderable, so neither the first camera nor a renderable
    // one can be picked by accident.
    orvane::Node off = addActiveCamera("camB");
    scene.set(off, "renderable", false);
    EXPECT_EQ(exportTo(dir / "shot.rib", "singleFile=1"), Status::Success);
    EXPECT_THAT(imagesOf(dir / "shot.rib"), ElementsAreArray({"camB_shot.tif"}));
}

TEST_F(DriverTest, NoCameraFailsWithTheMessageInEitherMode) {
    addCamera("camA");  // not the active camera, and renderAll is off
    // Three frames, and the exact text below still holds one message: the failure is reported once
    // for the run, not once per frame.
    setRange(1, 3);
    for (const char* options : {"singleFile=1", "singleFile=0"}) {
        SCOPED_TRACE(options);
        testkit::StderrCapture capture;
        EXPECT_EQ(exportTo(dir / "shot.rib", options), Status::Failure);
        EXPECT_EQ(capture.text(), "Quillet: could not find a renderable camera\n");
    }
    // Neither mode kept the file it began, and none was reported as written.
    EXPECT_TRUE(filesInDir().empty());
    EXPECT_TRUE(scene.filesWritten().empty());
}

TEST_F(DriverTest, EveryRunStartsClean) {
    // Both runs share this translator. The first fails for want of a camera, and whatever state it
    // left behind must not reach the second.
    RibTranslator translator;
    EXPECT_EQ(exportWith(translator, dir / "shot.rib", "singleFile=1"), Status::Failure);
    addActiveCamera("persp");
    setRange(1, 2);
    // Nothing of the failed run may decide this one's result.
    EXPECT_EQ(exportWith(translator, dir / "each.rib", "singleFile=0"), Status::Success);
}

TEST_F(DriverTest, IllDefinedSurfaceEndsTheRunAndClosesTheStream) {
    addActiveCamera("persp");
    // The range starts at 3, away from the scene's current frame 1, so the check of the current
    // frame below shows a real restore.
    setRange(3, 4);
    orvane::Node t = scene.createNode("transform", "patch");
    orvane::Node surface = scene.createNode("nurbsSurface", "patchShape", t);
    scene.set(surface, "degreeU", 1);
    scene.set(surface, "degreeV", 1);
    // A degree 1 surface needs at least two control points in each direction. One in U makes the
    // patch invalid while V is in order.
    scene.set(surface, "cvCountU", 1);
    scene.set(surface, "cvCountV", 2);
    scene.set(surface, "cvs", orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}});
    scene.set(surface, "knotsU", orvane::DoubleArray{0});
    scene.set(surface, "knotsV", orvane::DoubleArray{0, 1});
    RibTranslator translator;
    // The earlier file makes the failure visible on disk: writing straight into shot.rib would
    // have lost this text.
    const std::string before = "an older export\n";
    testkit::writeFile(dir / "shot.rib", before);

    testkit::StderrCapture capture;
    EXPECT_EQ(exportWith(translator, dir / "shot.rib", "singleFile=1"), Status::Failure);
    EXPECT_EQ(capture.text(), "Ill-defined nurbs object: patchShape\n");
    // The object table lasts no longer than a run, and a failed run has to drop it too, or the
    // next export with this translator would meet a stale one.
    EXPECT_EQ(translator.objectTable, nullptr);
    EXPECT_EQ(scene.currentFrame(), 1.0);
    EXPECT_TRUE(scene.filesWritten().empty());
    // The stream was abandoned: the file is the one that was there before, and no temporary
    // is left beside it.
    EXPECT_EQ(readFile(dir / "shot.rib"), before);
    EXPECT_THAT(filesInDir(), ElementsAreArray({"shot.rib"}));

    // And the library is ready for the next export.
    scene.set(surface, "cvCountU", 2);
    // Two by two control points, with two knots in each direction, make a valid degree 1 patch, so
    // the same scene can now be exported.
    scene.set(surface, "cvs",
              orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}});
    scene.set(surface, "knotsU", orvane::DoubleArray{0, 1});
    // The same translator as in the failed run, so this also shows that the abandoned stream does
    // not block a new one.
    EXPECT_EQ(exportWith(translator, dir / "again.rib", "singleFile=1"), Status::Success);
    // Frames 3 and 4, one FrameBegin each.
    EXPECT_EQ(only(requestsOf(dir / "again.rib"), "FrameBegin").size(), 2u);
}

// The folder "missing" is not created here, and the export does not create it, so opening the
// first file fails.
TEST_F(DriverTest, UnopenableFileFailsWithTheLibraryMessage) {
    addActiveCamera("persp");
    setRange(2, 3);
    // Frame 7 lies outside the range 2 to 3, so a host left on an exported frame cannot pass for a
    // restored one.
    scene.setCurrentFrame(7);
    testkit::StderrCapture capture;
    EXPECT_EQ(exportTo(dir / "missing" / "shot.rib", "singleFile=0"), Status::Failure);
    const std::string message = capture.text();
    EXPECT_NE(message.find("missing"), std::string::npos) << message;
    EXPECT_EQ(message.back(), '\n');
    EXPECT_EQ(scene.currentFrame(), 7.0);
    EXPECT_TRUE(scene.filesWritten().empty());
}

TEST_F(DriverTest, OtherExceptionsAreReportedAndTheTimeRestored) {
    addActiveCamera("persp");
    setRange(3, 5);
    addMesh("thing");
    int moves = 0;
    // The test is for exactly the fourth move: the restore comes later as another move and must
    // get through, or the current frame could not return to 1.
    scene.setTimeObserver([&](const orvane::Time&) {
        // Moves: 3 and 4 sampled, back to 3 for its world block, then the sampling of 5 fails.
        if (++moves == 4) throw std::runtime_error("host trouble");
    });
    RibTranslator translator;
    testkit::StderrCapture capture;
    EXPECT_EQ(exportWith(translator, dir / "shot.rib", "singleFile=1"), Status::Failure);
    // The text is fixed: the exception's own "host trouble" does not appear in it, and it ends in
    // two line breaks.
    EXPECT_EQ(capture.text(), "Quillet: Unknown exception thrown\n\n");
    EXPECT_EQ(translator.objectTable, nullptr);
    EXPECT_EQ(scene.currentFrame(), 1.0);
    // The frame written before the failing sampling is not kept either: no file at all.
    EXPECT_TRUE(filesInDir().empty());
}

// The camera Transform of every frame of a file, in order.
std::vector<std::vector<double>> cameraTransforms(const fs::path& file) {
    std::vector<std::vector<double>> transforms;
    const auto requests = requestsOf(file);
    // Written as i + 1 < size so that requests[i + 1] stays in range and an empty list, whose size
    // is unsigned, does not wrap round.
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
        // A Transform counts as the camera's only directly after Clipping or Shutter, which leaves
        // out those in motion blocks. When both requests come before it, just the nearer one
        // matches, so the camera is not counted twice.
        if (requests[i].name == "Clipping" || requests[i].name == "Shutter") {
            if (requests[i + 1].name == "Transform")
                transforms.push_back(requests[i + 1].args[0].numbers);
        }
    }
    return transforms;
}

std::vector<double> cameraAt(double x, double z) {
    // World to camera for an unrotated camera at (x, 0, z), by rows with the translation last. The
    // z axis is flipped because RenderMan's camera looks along +z. With the camera at z = 10 its
    // own position maps to -10 + 10 = 0, and the world origin to depth 10, in front of it.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -x, 0, z, 1};
}

TEST_F(DriverTest, PerFrameCamerasAreSampledAtTheirOwnFrames) {
    scene.set(globals(), "renderAll", true);
    addCamera("still", {0, 0, 10});
    orvane::Node dolly = scene.createNode("transform", "dolly");
    scene.createNode("camera", "dollyShape", dolly);
    // The keys put the dolly at x = 5, 6 and 7 on frames 1, 2 and 3, which is the 4.0 + f expected
    // below. A camera sampled one frame ahead would be off by 1.
    scene.setKeys(dolly, "translate",
                  {{1, orvane::Double3{5, 0, 10}}, {3, orvane::Double3{7, 0, 10}}});
    setRange(1, 3);

    EXPECT_EQ(exportTo(dir / "shot.rib", "singleFile=0;geometryMotion=0"), Status::Success);
    for (int f = 1; f <= 3; ++f) {
        SCOPED_TRACE(f);
        const auto transforms = cameraTransforms(dir / ("shot." + std::to_string(f) + ".rib"));
        // An assertion rather than an expectation, because the next lines index both entries.
        ASSERT_EQ(transforms.size(), 2u);
        EXPECT_THAT(transforms[0], Pointwise(DoubleNear(1e-6), cameraAt(0, 10)));
        EXPECT_THAT(transforms[1], Pointwise(DoubleNear(1e-6), cameraAt(4.0 + f, 10)));
    }
}

// Every camera of a per-frame file is framed by its own film fit and names its own image,
// whichever camera was framed before it.
TEST_F(DriverTest, PerFrameCamerasKeepTheirOwnFramingAndImage) {
    scene.set(globals(), "renderAll", true);
    orvane::Node resolution = scene.findNode("defaultResolution");
    scene.set(resolution, "width", 640);
    scene.set(resolution, "height", 480);
    // The two cameras share one resolution and differ in film fit, so a framing carried over from
    // the other camera would show as a wrong height: 426 against 480.
    for (const auto& [name, fit] : {std::pair{"wide", 1}, std::pair{"fill", 0}}) {
        orvane::Node camera = addCamera(name, {0, 0, 10});
        scene.set(camera, "filmFit", fit);
        scene.set(camera, "imageName", std::string(name) + "Image");
    }
    setRange(1, 2);

    EXPECT_EQ(exportTo(dir / "shot.rib", "singleFile=0;geometryMotion=0"), Status::Success);
    for (int f = 1; f <= 2; ++f) {
        SCOPED_TRACE(f);
        // The image each frame displays, with the frame size that follows it.
        std::vector<std::string> frames;
        // Holds a Display name until the Format that follows it. The stream's own Format comes
        // before any Display and is skipped because this is still empty; clearing it after use
        // pairs each image with one size.
        std::string image;
        for (const auto& request : requestsOf(dir / ("shot." + std::to_string(f) + ".rib"))) {
            if (request.name == "Display") image = request.args[0].text;
            if (request.name == "Format" && !image.empty()) {
                // The part before the first underscore is the camera's imageName, so neither name
                // may contain one.
                frames.push_back(image.substr(0, image.find('_')) + " " +
                                 std::to_string(static_cast<int>(request.args[0].number)) + "x" +
                                 std::to_string(static_cast<int>(request.args[1].number)));
                image.clear();
            }
        }
        EXPECT_THAT(frames,
                    ::testing::UnorderedElementsAre("wideImage 640x426", "fillImage 640x480"));
    }
}

// The two Transform requests of every motion block of a file.
std::vector<std::vector<double>> motionTransforms(const fs::path& file) {
    std::vector<std::vector<double>> transforms;
    bool inMotion = false;
    for (const auto& request : requestsOf(file)) {
        if (request.name == "MotionBegin") inMotion = true;
        if (request.name == "MotionEnd") inMotion = false;
        if (inMotion && request.name == "Transform") transforms.push_back(request.args[0].numbers);
    }
    return transforms;
}

TEST_F(DriverTest, PerFrameCamerasShareTheObjectSamples) {
    scene.set(globals(), "renderAll", true);
    addCamera("camA", {0, 0, 10});
    addCamera("camB", {3, 0, 10});
    addMesh("thing");
    // From 0 at frame 1 to 2 at frame 3, x is the frame number less 1. File 2 therefore opens its
    // motion block at x = 1 and closes it at x = 2.
    scene.setKeys(scene.findNode("thing"), "translate",
                  {{1, orvane::Double3{0, 0, 0}}, {3, orvane::Double3{2, 0, 0}}});
    setRange(1, 2);
    scene.set(globals(), "motionBlur", true);

    EXPECT_EQ(exportTo(dir / "shot.rib", "singleFile=0;geometryMotion=0"), Status::Success);
    for (int f = 1; f <= 2; ++f) {
        SCOPED_TRACE(f);
        const auto blocks = motionTransforms(dir / ("shot." + std::to_string(f) + ".rib"));
        ASSERT_EQ(blocks.size(), 4u);  // the object's motion block in each camera's frame
        // Element 12 of the row-major matrix is the x translation.
        EXPECT_EQ(blocks[0][12], f - 1.0);
        EXPECT_EQ(blocks[1][12], f);
        // The second camera's block must repeat the first one's exactly: the object is sampled
        // once per frame, and moving on to another camera must not shift the samples.
        EXPECT_EQ(blocks[2], blocks[0]);
        EXPECT_EQ(blocks[3], blocks[1]);
    }
}

TEST_F(DriverTest, PerFrameDefinesObjectsAfreshInEveryFile) {
    addActiveCamera("persp");
    addMesh("thing");
    setRange(1, 2);
    EXPECT_EQ(exportTo(dir / "shot.rib", "singleFile=0;geometryMotion=0"), Status::Success);
    // Each file is rendered on its own, so an ObjectInstance can refer only to an ObjectBegin in
    // the same file.
    for (const char* name : {"shot.1.rib", "shot.2.rib"}) {
        const auto requests = requestsOf(dir / name);
        EXPECT_EQ(only(requests, "ObjectBegin").size(), 1u) << name;
        EXPECT_EQ(only(requests, "ObjectInstance").size(), 1u) << name;
    }
}

TEST_F(DriverTest, AnimatedSceneReadsBackInBothModes) {
    scene.set(globals(), "renderAll", true);
    addCamera("camA", {0, 0, 10});
    orvane::Node dolly = scene.createNode("transform", "dolly");
    scene.createNode("camera", "dollyShape", dolly);
    scene.setKeys(dolly, "translate",
                  {{1, orvane::Double3{0, 0, 10}}, {4, orvane::Double3{3, 0, 10}}});
    orvane::Node lamp = scene.createNode("transform", "lamp");
    scene.createNode("spotLight", "lampShape", lamp);
    orvane::Node blob = addMesh("blob");
    // Keyed points change the mesh's shape, which is what geometryMotion=1 has to sample; the
    // other keys here move whole objects.
    scene.setKeys(blob, "points",
                  {{1, orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}},
                   {4, orvane::PointArray{{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}}}});
    addMesh("still");
    // The mesh called "still" does move; only its points are without keys.
    scene.setKeys(scene.findNode("still"), "translate",
                  {{1, orvane::Double3{0, 0, 0}}, {4, orvane::Double3{0, 3, 0}}});
    // The keys run to 4, one frame past the range, so the sample ahead of the last frame still
    // finds movement.
    setRange(1, 3);
    scene.set(globals(), "motionBlur", true);

    EXPECT_EQ(exportTo(dir / "one.rib", "singleFile=1;geometryMotion=1"), Status::Success);
    EXPECT_EQ(exportTo(dir / "each.rib", "singleFile=0;geometryMotion=1"), Status::Success);
    for (const char* name : {"one.rib", "each.1.rib", "each.2.rib", "each.3.rib"}) {
        SCOPED_TRACE(name);
        const auto requests = requestsOf(dir / name);
        // Definitions stand outside the frames; every frame holds a whole world block.
        for (const auto& request : only(requests, "ObjectBegin")) EXPECT_EQ(request.depth, 0);
        const std::size_t frames = only(requests, "FrameBegin").size();
        // Two cameras over three frames give 6 frames in the single file; a per-frame file holds
        // one frame for each camera.
        EXPECT_EQ(frames, std::string(name) == "one.rib" ? 6u : 2u);
        EXPECT_EQ(only(requests, "WorldEnd").size(), frames);
        // The scene has one light, and it must be declared again in every frame.
        EXPECT_EQ(only(requests, "LightSource").size(), frames);
    }
}

}  // namespace
}  // namespace quillet_test

namespace quillet_test {
namespace {

// The hierarchy of a frame's world block is read at the frame itself, not at the sample ahead:
// without motion blur a moving transform's ConcatTransform carries that frame's translation.
TEST_F(DriverTest, WorldBlockPlacesObjectsAtTheirOwnFrame) {
    addActiveCamera("persp", {0, 0, 10});
    addMesh("mover");
    // x equals the frame number, so a transform read at the sample ahead would show as 2.0 on
    // frame 1.
    scene.setKeys(scene.findNode("mover"), "translateX", {{1, 1.0}, {3, 3.0}});
    setRange(1, 3);
    for (const char* options : {"singleFile=1", "singleFile=0"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(exportTo(dir / "shot.rib", options), Status::Success);
        std::vector<double> placed;
        // The names of both modes are tried and the absent ones skipped, so one loop serves the
        // single file and the three per-frame files, in frame order.
        for (const char* name : {"shot.rib", "shot.1.rib", "shot.2.rib", "shot.3.rib"}) {
            if (!fs::exists(dir / name)) continue;
            for (const auto& r : only(requestsOf(dir / name), "ConcatTransform"))
                placed.push_back(r.args[0].numbers[12]);
            // Without this the first pass's shot.rib would still be there in the second, and its
            // three values would be collected again.
            fs::remove(dir / name);
        }
        EXPECT_THAT(placed, ::testing::ElementsAre(1.0, 2.0, 3.0));
    }
}

}  // namespace
}  // namespace quillet_test
