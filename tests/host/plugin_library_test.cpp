// Plug-in libraries loaded in this process: what a load records, and that nothing a plug-in
// registered outlives its library.
#include "host/plugin_library.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/plugin_data.h"
#include "host/scene.h"

namespace {

using namespace orvane;

TEST(PluginLibrary, LoadRecordsThePluginAndUnloadingRemovesItsTranslators) {
    {
        PluginLibrary library;
        std::string error;
        ASSERT_TRUE(library.load(TEST_PLUGIN, error)) << error;
        EXPECT_TRUE(library.isLoaded());
        EXPECT_EQ(library.vendor(), "Test Vendor");
        EXPECT_EQ(library.version(), "1.2");
        const TranslatorInfo* info = TranslatorRegistry::find("TestTranslator");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->defaultOptions.str(), "frames=1;fail=0");

        // The same library a second time cannot register its translator again; refusing it must
        // leave the first one's translator in place.
        PluginLibrary again;
        EXPECT_FALSE(again.load(TEST_PLUGIN, error));
        EXPECT_NE(error.find("initializePlugin failed"), std::string::npos) << error;
        EXPECT_FALSE(again.isLoaded());
        ASSERT_NE(TranslatorRegistry::find("TestTranslator"), nullptr);
        std::unique_ptr<FileTranslator> translator(
            TranslatorRegistry::find("TestTranslator")->creator());
        EXPECT_TRUE(translator->canWrite());
    }
    EXPECT_EQ(TranslatorRegistry::find("TestTranslator"), nullptr);
}

TEST(PluginLibrary, FailedInitialisationLeavesNothingRegistered) {
    setenv("ORVANE_TEST_PLUGIN_FAIL_INIT", "1", 1);
    PluginLibrary library;
    std::string error;
    EXPECT_FALSE(library.load(TEST_PLUGIN, error));
    unsetenv("ORVANE_TEST_PLUGIN_FAIL_INIT");
    EXPECT_EQ(error, std::string("plug-in ") + TEST_PLUGIN + ": initializePlugin failed");
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(TranslatorRegistry::find("TestTranslator"), nullptr);
}

}  // namespace
