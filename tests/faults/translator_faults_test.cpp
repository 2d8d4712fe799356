// Failed exports seen from inside the host: the translator's writer fails, says why, deletes its
// table, puts the host's time back where it was, and leaves the RenderMan library ready for the
// next export. (The orvane program cannot show the host's time, so these run in-process.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "host/scene.h"
#include "host/scene_file.h"
#include "plugin/translator.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scenes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"
#include "tools/rib_lint/rib_lint.h"

namespace faults {
namespace {

using namespace testkit;

using ::testing::HasSubstr;

struct TranslatorFault {
    const char* name;
    const std::string& scene;
    std::string output;  // relative to the scratch folder unless absolute
    std::string options;
    std::string message;
    double hostFrame;  // the scene file's current time
};

const TranslatorFault translatorFaults[] = {
    {"IllDefinedSurfaceAtFrame5", illDefinedAtFrame5Scene, "out.rib", "",
     "Ill-defined nurbs object: sheetShape\n", 3},
    {"IllDefinedSurfaceAtFrame5PerFrame", illDefinedAtFrame5Scene, "out.rib", "singleFile=0",
     "Ill-defined nurbs object: sheetShape\n", 3},
    {"OutputDirectoryMissing", threeFrameScene, "gone/out.rib", "",
     "cannot open the file for writing", 2},
    {"OutputDirectoryMissingPerFrame", threeFrameScene, "gone/out.rib", "singleFile=0",
     "cannot open the file for writing", 2},
    {"DiskFull", threeFrameScene, "/dev/full", "", "No space left on device", 2},
};

void PrintTo(const TranslatorFault& fault, std::ostream* out) { *out << fault.name; }

class TranslatorFaultTest : public ::testing::TestWithParam<TranslatorFault> {};

orvane::Status exportScene(const std::string& text, const fs::path& output,
                           const std::string& options) {
    orvane::Scene& scene = orvane::Scene::current();
    std::string error;
    EXPECT_TRUE(orvane::loadSceneFromText(scene, text, "scene.json", error)) << error;
    scene.clearFilesWritten();
    RibTranslator translator;
    const orvane::Status status =
        translator.writer(orvane::FileObject(output.string()),
                          orvane::String(std::string(QuilletDefaultOptions) + options),
                          orvane::FileAccessMode::Export);
    EXPECT_EQ(translator.objectTable, nullptr);
    return status;
}

TEST_P(TranslatorFaultTest, FailsAndPutsTheHostsTimeBack) {
    const TranslatorFault& fault = GetParam();
    ScratchDir dir;
    const fs::path output =
        fs::path(fault.output).is_absolute() ? fs::path(fault.output) : dir / fault.output;
    testkit::StderrCapture capture;
    const orvane::Status status = exportScene(fault.scene, output, fault.options);
    const std::string err = capture.text();

    EXPECT_EQ(status, orvane::Status::Failure);
    EXPECT_THAT(err, HasSubstr(fault.message));
    EXPECT_EQ(orvane::AnimControl::currentTime(),
              orvane::Time(fault.hostFrame, orvane::Time::uiUnit()));
    EXPECT_DOUBLE_EQ(orvane::Scene::current().currentFrame(), fault.hostFrame);
    if (fault.options.empty()) {
        EXPECT_TRUE(orvane::Scene::current().filesWritten().empty());
    }

    // The RIB stream of the failed run is closed: the next export works.
    const fs::path next = dir / "next.rib";
    EXPECT_EQ(exportScene(threeFrameScene, next, ""), orvane::Status::Success);
    const riblint::Result read = riblint::lintFile(next.string());
    EXPECT_TRUE(read.ok) << read.error;
    const std::vector<std::string> names = riblint::names(read);
    EXPECT_EQ(std::count(names.begin(), names.end(), "FrameBegin"), 3);
}

INSTANTIATE_TEST_SUITE_P(Faults, TranslatorFaultTest, ::testing::ValuesIn(translatorFaults),
                         [](const ::testing::TestParamInfo<TranslatorFault>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace faults
