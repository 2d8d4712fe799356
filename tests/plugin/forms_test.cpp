// The export's output forms: gzip, the binary encoding, and in per-frame mode the archive of the
// objects that do not change over the range.
#include <functional>
#include <map>
#include <stdexcept>

#include "tests/plugin/export_fixture.h"
#include "tests/support/stderr_capture.h"

namespace quillet_test {
namespace {

using orvane::Status;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class FormsTest : public ExportTest {
  protected:
    // A scene with something of every kind the world block writes: a light, a mesh that moves
    // (its shape does not change), one that deforms, and an instanced NURBS surface.
    void buildScene() {
        addActiveCamera("persp", {0, 0, 10});
        orvane::Node lamp = scene.createNode("transform", "lamp");
        scene.createNode("pointLight", "lampShape", lamp);
        addMesh("rider");
        scene.setKeys(scene.findNode("rider"), "translate",
                      {{1, orvane::Double3{0, 0, 0}}, {4, orvane::Double3{3, 0, 0}}});
        orvane::Node blob = addMesh("blob");
        scene.setKeys(blob, "points",
                      {{1, orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}},
                       {4, orvane::PointArray{{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}}}});
        orvane::Node a = scene.createNode("transform", "a");
        orvane::Node b = scene.createNode("transform", "b");
        scene.set(b, "translate", orvane::Double3{0, 2, 0});
        orvane::Node patch = scene.createNode("nurbsSurface", "patchShape", a);
        scene.set(patch, "degreeU", 1);
        scene.set(patch, "degreeV", 1);
        scene.set(patch, "cvCountU", 2);
        scene.set(patch, "cvCountV", 2);
        scene.set(patch, "cvs",
                  orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}});
        scene.set(patch, "knotsU", orvane::DoubleArray{0, 1});
        scene.set(patch, "knotsV", orvane::DoubleArray{0, 1});
        scene.addParent(patch, b);
        setRange(1, 3);
        scene.set(globals(), "motionBlur", true);
    }
};

bool isGzip(const std::string& bytes) {
    return bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// Binary tokens are bytes from 0200 up; ASCII RIB of these scenes has none.
bool hasBinaryTokens(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0200) return true;
    return false;
}

struct FormCase {
    const char* label;
    const char* file;
    const char* options;
    bool gzip;
    bool binary;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.label; }

class OutputForms : public FormsTest, public ::testing::WithParamInterface<FormCase> {};

// Every form reads back as the same requests as the ASCII export of the scene.
TEST_P(OutputForms, ReadBackAsTheAsciiRequests) {
    const FormCase& c = GetParam();
    buildScene();
    // Image names carry the base name, so the ASCII export has the same one.
    fs::create_directories(dir / "ascii");
    const fs::path reference = dir / "ascii" / "shot.rib";
    ASSERT_EQ(exportTo(reference, "singleFile=1"), Status::Success);
    ASSERT_EQ(exportTo(dir / c.file, std::string("singleFile=1;") + c.options), Status::Success);

    const std::string bytes = readFile(dir / c.file);
    EXPECT_EQ(isGzip(bytes), c.gzip);
    if (!c.gzip) {
        EXPECT_EQ(hasBinaryTokens(bytes), c.binary);
    }
    const riblint::Result ascii = riblint::lintFile(reference.string());
    const riblint::Result form = riblint::lintFile((dir / c.file).string());
    ASSERT_TRUE(form.ok) << form.error;
    EXPECT_EQ(riblint::firstDifference(ascii, form), "");
    EXPECT_THAT(scene.filesWritten(),
                ElementsAreArray({reference.string(), (dir / c.file).string()}));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OutputForms,
    ::testing::Values(FormCase{"GzipByName", "shot.rib.gz", "", true, false},
                      FormCase{"GzipByOption", "shot.rib", "compression=gzip", true, false},
                      FormCase{"NoneLeavesTheNameToDecide", "shot.rib.gz", "compression=none", true,
                               false},
                      FormCase{"Binary", "shot.rib", "ribFormat=binary", false, true},
                      FormCase{"AsciiAsAskedFor", "shot.rib", "ribFormat=ascii", false, false},
                      FormCase{"BinaryGzip", "shot.rib.gz", "ribFormat=binary", true, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FormsTest, PerFrameNumbersGoBeforeRibGz) {
    buildScene();
    ASSERT_EQ(exportTo(dir / "shot.rib.gz", "singleFile=0;extensionPadding=1"), Status::Success);
    EXPECT_THAT(filesInDir(),
                ElementsAreArray({"shot.0001.rib.gz", "shot.0002.rib.gz", "shot.0003.rib.gz"}));
    for (const std::string& name : filesInDir()) {
        EXPECT_TRUE(isGzip(readFile(dir / name))) << name;
        // Images are named after the base name, without the extension.
        const auto displays = only(requestsOf(dir / name), "Display");
        ASSERT_FALSE(displays.empty());
        EXPECT_THAT(displays[0].args[0].text, HasSubstr("_shot."));
        EXPECT_THAT(displays[0].args[0].text, ::testing::Not(HasSubstr("gz")));
    }
}

struct BadOption {
    const char* options;
    const char* message;
};

class UnknownValues : public FormsTest, public ::testing::WithParamInterface<BadOption> {};

TEST_P(UnknownValues, NameTheOptionAndItsValuesAndWriteNothing) {
    buildScene();
    testkit::StderrCapture capture;
    EXPECT_EQ(exportTo(dir / "shot.rib", GetParam().options), Status::Failure);
    EXPECT_EQ(capture.text(), std::string(GetParam().message) + "\n");
    EXPECT_TRUE(filesInDir().empty());
    EXPECT_TRUE(scene.filesWritten().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, UnknownValues,
    ::testing::Values(BadOption{"compression=zip",
                                "Quillet: the option compression takes none or gzip, not \"zip\""},
                      BadOption{
                          "ribFormat=Binary",
                          "Quillet: the option ribFormat takes ascii or binary, not \"Binary\""},
                      BadOption{"singleFile=0;archives=yes",
                                "Quillet: the option archives takes 0 or 1, not \"yes\""}));

// A frame file's requests with the archive it reads put in place of ReadArchive, and every
// ObjectInstance replaced by the requests of its definition: what a renderer sees. Handle
// numbers then no longer matter.
std::vector<riblint::Request> asRendered(const fs::path& frame) {
    std::map<long long, std::vector<riblint::Request>> definitions;
    std::vector<riblint::Request> out;
    std::vector<riblint::Request>* definition = nullptr;
    std::function<void(const std::vector<riblint::Request>&)> walk =
        [&](const std::vector<riblint::Request>& requests) {
            for (const riblint::Request& request : requests) {
                if (request.name == "ReadArchive") {
                    walk(requestsOf(frame.parent_path() / request.args[0].text));
                } else if (request.name == "ObjectBegin") {
                    definition = &definitions[static_cast<long long>(request.args[0].number)];
                } else if (request.name == "ObjectEnd") {
                    definition = nullptr;
                } else if (definition) {
                    definition->push_back(request);
                } else if (request.name == "ObjectInstance") {
                    for (const riblint::Request& inner :
                         definitions[static_cast<long long>(request.args[0].number)])
                        out.push_back(inner);
                } else if (request.name != "version") {
                    out.push_back(request);
                }
            }
        };
    walk(requestsOf(frame));
    for (riblint::Request& request : out) request.depth = 0;
    return out;
}

struct ArchiveCase {
    const char* label;
    const char* file;
    const char* options;
    const char* archive;
    std::vector<std::string> frames;
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.label; }

class Archives : public FormsTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(Archives, DefineTheUnchangedObjectsOnceForEveryFrame) {
    const ArchiveCase& c = GetParam();
    buildScene();
    const std::string perFrame = std::string("singleFile=0;geometryMotion=1;") + c.options;
    fs::create_directories(dir / "plain");
    ASSERT_EQ(exportTo(dir / "plain" / c.file, perFrame), Status::Success);
    scene.clearFilesWritten();
    ASSERT_EQ(exportTo(dir / c.file, perFrame + ";archives=1"), Status::Success);

    // The archive is written first, beside the frames, and reported with them.
    std::vector<std::string> written = {(dir / c.archive).string()};
    for (const std::string& frame : c.frames) written.push_back((dir / frame).string());
    EXPECT_THAT(scene.filesWritten(), ElementsAreArray(written));

    // It holds the rider and the patch (once for both its instances), not the deforming blob.
    const auto archived = requestsOf(dir / c.archive);
    EXPECT_THAT(namesOf(archived),
                ElementsAreArray({"ObjectBegin", "PointsGeneralPolygons", "ObjectEnd",
                                  "ObjectBegin", "NuPatch", "ObjectEnd"}));
    for (const std::string& frame : c.frames) {
        SCOPED_TRACE(frame);
        const auto requests = requestsOf(dir / frame);
        const auto reads = only(requests, "ReadArchive");
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].args[0].text, c.archive);
        EXPECT_EQ(reads[0].depth, 0);
        EXPECT_TRUE(only(requests, "ObjectBegin").empty());
        EXPECT_EQ(only(requests, "ObjectInstance").size(), 3u);
        riblint::Result plain, archives;
        plain.requests = asRendered(dir / "plain" / frame);
        archives.requests = asRendered(dir / frame);
        EXPECT_EQ(riblint::firstDifference(plain, archives), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Archives,
    ::testing::Values(
        ArchiveCase{"Ascii",
                    "shot.rib",
                    "",
                    "shot.objects.rib",
                    {"shot.1.rib", "shot.2.rib", "shot.3.rib"}},
        ArchiveCase{"BinaryGzip",
                    "shot.rib.gz",
                    "ribFormat=binary;extensionPadding=1",
                    "shot.objects.rib.gz",
                    {"shot.0001.rib.gz", "shot.0002.rib.gz", "shot.0003.rib.gz"}},
        ArchiveCase{"NoExtension", "shot", "", "shot.objects", {"shot.1", "shot.2", "shot.3"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Each later shape is compared with the first sample, so a change late in the range, or one that
// creeps by less than the comparison's tolerance from frame to frame, keeps the shape out.
TEST_F(FormsTest, OnlyShapesEqualToTheirFirstSampleOverTheRangeAreArchived) {
    addActiveCamera("persp", {0, 0, 10});
    scene.set(addMesh("still"), "points",
              orvane::PointArray{{0, 0, 0, 1}, {5, 0, 0, 1}, {0, 5, 0, 1}});
    orvane::Node late = addMesh("late");
    scene.setKeys(late, "points",
                  {{3, orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}},
                   {4, orvane::PointArray{{0, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}}}});
    orvane::Node creep = addMesh("creep");
    scene.setKeys(creep, "points",
                  {{1, orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}},
                   {5, orvane::PointArray{{0, 0, 0, 1}, {1.0003, 0, 0, 1}, {0, 1, 0, 1}}}});
    addMesh("hidden");
    scene.set(scene.findNode("hidden"), "visibility", false);
    setRange(1, 4);

    // Without motion the last frame samples no further, so "late" changes only inside the range.
    ASSERT_EQ(exportTo(dir / "shot.rib", "singleFile=0;geometryMotion=0;archives=1"),
              Status::Success);
    const auto archived = only(requestsOf(dir / "shot.objects.rib"), "PointsGeneralPolygons");
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_THAT(archived[0].args[4].numbers, ::testing::Contains(5.0));
    for (const char* frame : {"shot.1.rib", "shot.4.rib"}) {
        // The two that change are defined in each frame's file, the hidden one nowhere.
        EXPECT_EQ(only(requestsOf(dir / frame), "ObjectBegin").size(), 2u) << frame;
        EXPECT_EQ(only(requestsOf(dir / frame), "ObjectInstance").size(), 3u) << frame;
    }
}

TEST_F(FormsTest, NothingUnchangedWritesNoArchive) {
    addActiveCamera("persp", {0, 0, 10});
    orvane::Node blob = addMesh("blob");
    scene.setKeys(blob, "points",
                  {{1, orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}},
                   {4, orvane::PointArray{{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}}}});
    setRange(1, 2);
    ASSERT_EQ(exportTo(dir / "shot.rib", "singleFile=0;archives=1"), Status::Success);
    EXPECT_THAT(filesInDir(), ElementsAreArray({"shot.1.rib", "shot.2.rib"}));
    EXPECT_TRUE(only(requestsOf(dir / "shot.1.rib"), "ReadArchive").empty());
}

// The host failing at frame 3 ends the run while frame 2's file is written (it samples frame 3
// ahead): frame 1's file is whole, and no cut-short file takes frame 2's name. With archives the
// range is sampled before anything is written, so nothing is.
TEST_F(FormsTest, AFailedRunLeavesOnlyWholeCompressedFiles) {
    buildScene();
    scene.setTimeObserver([](const orvane::Time& time) {
        if (time.as(orvane::Time::uiUnit()) >= 3) throw std::runtime_error("host trouble");
    });
    testkit::StderrCapture capture;
    EXPECT_EQ(exportTo(dir / "shot.rib.gz", "singleFile=0;ribFormat=binary"), Status::Failure);
    EXPECT_EQ(capture.text(), "Quillet: Unknown exception thrown\n\n");
    EXPECT_THAT(filesInDir(), ElementsAreArray({"shot.1.rib.gz"}));
    EXPECT_THAT(scene.filesWritten(), ElementsAreArray({(dir / "shot.1.rib.gz").string()}));
    EXPECT_EQ(only(requestsOf(dir / "shot.1.rib.gz"), "FrameEnd").size(), 1u);

    fs::remove(dir / "shot.1.rib.gz");
    scene.clearFilesWritten();
    testkit::StderrCapture quiet;
    EXPECT_EQ(exportTo(dir / "shot.rib.gz", "singleFile=0;archives=1"), Status::Failure);
    quiet.text();
    EXPECT_TRUE(filesInDir().empty());
    EXPECT_TRUE(scene.filesWritten().empty());
}

TEST_F(FormsTest, EachExportStartsFromAscii) {
    buildScene();
    RibTranslator translator;
    ASSERT_EQ(exportWith(translator, dir / "first.rib",
                         "singleFile=0;compression=gzip;ribFormat=binary;archives=1"),
              Status::Success);
    ASSERT_EQ(exportWith(translator, dir / "second.rib", "singleFile=0"), Status::Success);
    for (const char* name : {"second.1.rib", "second.2.rib", "second.3.rib"}) {
        const std::string bytes = readFile(dir / name);
        EXPECT_FALSE(isGzip(bytes) || hasBinaryTokens(bytes)) << name;
        EXPECT_TRUE(only(requestsOf(dir / name), "ReadArchive").empty()) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "second.objects.rib"));
}

TEST_F(FormsTest, ArchivesLeaveTheSingleFileAsItIs) {
    buildScene();
    fs::create_directories(dir / "plain");
    ASSERT_EQ(exportTo(dir / "plain" / "shot.rib", "singleFile=1"), Status::Success);
    ASSERT_EQ(exportTo(dir / "shot.rib", "singleFile=1;archives=1"), Status::Success);
    EXPECT_THAT(filesInDir(), ElementsAreArray({"plain/shot.rib", "shot.rib"}));
    EXPECT_EQ(readFile(dir / "plain" / "shot.rib"), readFile(dir / "shot.rib"));
}

}  // namespace
}  // namespace quillet_test
