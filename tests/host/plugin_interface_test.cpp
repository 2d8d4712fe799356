/*
 * Drives the host side of the plug-in interface without loading a library. A PluginData built by
 * hand stands behind a PluginFn, which adds translators to the registry that TranslatorRegistry
 * reads back, so the registry test runs in order: register, look up, deregister, then sweep up
 * what is left. The other tests cover how a FileObject splits a path and how notifyFileWritten
 * adds to the list kept by the current scene. Registry and current scene are shared by the
 * process, so the tests empty what they use.
 */
#include <gtest/gtest.h>

#include "host/internal/access.h"
#include "host/plugin_data.h"
#include "host/scene.h"

using namespace orvane;

namespace {

// Overrides nothing, so the checks made on it further down pin the defaults of FileTranslator.
class Translator : public FileTranslator {};
FileTranslator* makeTranslator() { return new Translator; }

TEST(PluginInterface, RegistryRegistersOnceAndDeregisters) {
    PluginData data;
    data.path = "/opt/plugins/libquillet.so";
    // Starts as Failure so that the check below proves the constructor wrote a success.
    Status status = Status::Failure;
    PluginFn plugin(objectOf(&data), "Tessaline", "2.0", "Any", &status);
    EXPECT_TRUE(ok(status));
    EXPECT_EQ(data.vendor, "Tessaline");
    EXPECT_EQ(plugin.apiVersion(), String("Any"));
    EXPECT_EQ(plugin.name(), String("libquillet.so"));

    ASSERT_TRUE(ok(plugin.registerFileTranslator("Quillet", "", makeTranslator, "quilletOptions",
                                                 "singleFile=1;", false)));
    EXPECT_EQ(plugin.registerFileTranslator("Quillet", "", makeTranslator, "", ""),
              Status::Failure);
    EXPECT_EQ(plugin.registerFileTranslator("", "", makeTranslator, "", ""), Status::Failure);
    EXPECT_EQ(plugin.registerFileTranslator("Other", "", nullptr, "", ""), Status::Failure);

    const TranslatorInfo* info = TranslatorRegistry::find("Quillet");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->optionsScript, String("quilletOptions"));
    EXPECT_EQ(info->defaultOptions, String("singleFile=1;"));
    EXPECT_EQ(info->plugin, String(data.path));
    // The creator hands back a bare pointer from new, so the caller has to own it.
    std::unique_ptr<FileTranslator> made(info->creator());
    EXPECT_FALSE(made->canWrite());
    EXPECT_TRUE(made->canBeOpened());
    EXPECT_EQ(made->classifyFile(FileObject(), "##", 2), FileKind::NotMyFileType);
    // Still one entry: the three refused registrations above added nothing.
    EXPECT_EQ(TranslatorRegistry::all().size(), 1u);

    EXPECT_TRUE(ok(plugin.deregisterFileTranslator("Quillet")));
    EXPECT_EQ(plugin.deregisterFileTranslator("Quillet"), Status::Failure);
    EXPECT_EQ(TranslatorRegistry::find("Quillet"), nullptr);

    // What a plug-in leaves registered goes when its library is unloaded.
    plugin.registerFileTranslator("Left", "", makeTranslator, "", "");
    EXPECT_EQ(deregisterTranslatorsOf(data), 1u);
    EXPECT_TRUE(TranslatorRegistry::all().empty());
}

TEST(PluginInterface, FileObjectSplitsDirectoryAndName) {
    struct Case {
        const char* full;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"/tmp/out/shot.rib", "shot.rib", "/tmp/out/"},
        {"shot.rib", "shot.rib", ""},
        {"dir/", "", "dir/"},
        {"/a.rib", "a.rib", "/"},
    };
    // Path and name joined give the full name again, since the path keeps its final slash: "dir/"
    // is "dir/" plus an empty name.
    for (const auto& c : cases) {
        FileObject file(c.full);
        EXPECT_EQ(file.name().str(), c.name) << c.full;
        EXPECT_EQ(file.path().str(), c.path) << c.full;
        EXPECT_EQ(file.fullName().str(), c.full);
    }
}

TEST(PluginInterface, NotifiedFilesAreListed) {
    auto& sc = Scene::current();
    sc.clear();
    notifyFileWritten("a.rib");
    notifyFileWritten("b.rib");
    EXPECT_EQ(sc.filesWritten(), (std::vector<std::string>{"a.rib", "b.rib"}));
    sc.clearFilesWritten();
    EXPECT_TRUE(sc.filesWritten().empty());
}

}  // namespace
