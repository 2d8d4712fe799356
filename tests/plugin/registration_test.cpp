// The translator's identity operations and its registration through the real plug-in library.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "host/plugin_data.h"
#include "host/plugin_library.h"
#include "host/scene.h"
#include "plugin/translator.h"
#include "tests/support/program_run.h"

namespace {

using orvane::FileKind;

TEST(Identity, WritesRibAndReadsNothing) {
    RibTranslator translator;
    EXPECT_FALSE(translator.canRead());
    EXPECT_TRUE(translator.canWrite());
    EXPECT_EQ(translator.fileExtension(), "rib");
    EXPECT_EQ(translator.objectTable, nullptr);
    EXPECT_EQ(renderManMagic, "##RenderMan");
}

struct ClassifyCase {
    const char* bytes;
    short size;
    FileKind expected;
};

void PrintTo(const ClassifyCase& c, std::ostream* os) {
    *os << '"' << c.bytes << "\" size " << c.size;
}

class ClassifyFile : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyFile, RecognisesTheStructureComment) {
    const ClassifyCase& c = GetParam();
    RibTranslator translator;
    EXPECT_EQ(translator.classifyFile(orvane::FileObject("x.rib"), c.bytes, c.size), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, ClassifyFile,
    ::testing::Values(ClassifyCase{"##RenderMan RIB-Structure 1.0\n", 30, FileKind::IsMyFileType},
                      ClassifyCase{"##RenderMan", 11, FileKind::IsMyFileType},
                      ClassifyCase{"##RenderMan RIB", 10, FileKind::NotMyFileType},
                      ClassifyCase{"##RenderMa", 10, FileKind::NotMyFileType},
                      ClassifyCase{"##Renderman RIB-Structure 1.0\n", 30, FileKind::NotMyFileType},
                      ClassifyCase{" ##RenderMan RIB-Structure 1.0", 30, FileKind::NotMyFileType},
                      ClassifyCase{"##RenderMan RIB-Structure 1.0", -1, FileKind::NotMyFileType},
                      ClassifyCase{"##RenderMan RIB-Structure 1.0", -32768,
                                   FileKind::NotMyFileType},
                      ClassifyCase{"", 0, FileKind::NotMyFileType}));

TEST(Registration, TheLoadedLibraryRegistersQuilletAndRemovesItOnUnload) {
    {
        orvane::PluginLibrary library;
        std::string error;
        ASSERT_TRUE(library.load(QUILLET_MODULE_PATH, error)) << error;
        EXPECT_EQ(library.vendor(), "Tessaline");
        EXPECT_EQ(library.version(), "2.0");

        const orvane::TranslatorInfo* info = orvane::TranslatorRegistry::find("Quillet");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->pixmapName, "");
        EXPECT_EQ(info->optionsScript, "quilletOptions");
        EXPECT_EQ(info->defaultOptions,
                  "singleFile=1;cameraMotion=1;matrixMotion=1;geometryMotion=1;pixelSamples=1;"
                  "extensionPadding=0;");
        EXPECT_FALSE(info->requiresFullMel);
        ASSERT_NE(info->creator, nullptr);
        std::unique_ptr<orvane::FileTranslator> translator(info->creator());
        ASSERT_NE(translator, nullptr);
        EXPECT_TRUE(translator->canWrite());
        EXPECT_EQ(translator->fileExtension(), "rib");

        // A second copy can't register the name again, and says so by failing to load.
        orvane::PluginLibrary second;
        EXPECT_FALSE(second.load(QUILLET_MODULE_PATH, error));
        EXPECT_NE(orvane::TranslatorRegistry::find("Quillet"), nullptr);
    }
    EXPECT_EQ(orvane::TranslatorRegistry::find("Quillet"), nullptr);
}

// What the host may find in the module is what it looks up (the entry points and the interface
// version); nothing of the libraries linked into it, ribout's Ri* requests above all, may leak
// out and stand in for the same names in another plug-in or in the host.
TEST(Registration, TheModuleExportsOnlyItsEntryPoints) {
    testkit::RunOptions nm;
    nm.program = "nm";
    const testkit::ProgramRun run =
        testkit::runProgram({"-D", "--defined-only", "-P", QUILLET_MODULE_PATH}, nm);
    ASSERT_TRUE(run.exited && run.exitCode == 0) << run.err;
    std::set<std::string> names;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find(' '));
        // The address sanitizer marks each exported variable with an indicator of its own.
        if (!name.empty() && name.rfind("__odr_asan.", 0) != 0) names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"initializePlugin", "orvaneInterfaceVersion",
                                            "uninitializePlugin"}));
}

}  // namespace
