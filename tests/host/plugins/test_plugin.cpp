// A small plug-in for the program tests: registers "TestTranslator", whose writer writes one file
// per frame with what it was given and reports each with notifyFileWritten.
//
// Options (read left to right, later keys win): frames=N writes N files name.0001.ext ...,
// fail=1 makes the writer fail, probe=NODE.ATTR writes that attribute's value.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "host/host_api.h"

ORVANE_DECLARE_INTERFACE_VERSION;

// What a plug-in sees of the host holds handles only: none of them gives out the scene's record
// it names, nor is made from one.
template <class T>
concept GivesData = requires(const T& t) {
    t.data();
};
template <class T>
concept GivesNodes = requires(const T& t) {
    t.nodes();
};
template <class T>
concept GivesAttribute = requires(const T& t) {
    t.attribute();
};
static_assert(!GivesData<orvane::Node> && !GivesData<orvane::PluginObject>);
static_assert(!GivesNodes<orvane::DagPath>);
static_assert(!GivesAttribute<orvane::Plug>);
static_assert(!std::is_constructible_v<orvane::Node, orvane::internal::NodeData*>);
static_assert(!std::is_constructible_v<orvane::DagPath, std::vector<orvane::internal::NodeData*>>);
static_assert(!std::is_constructible_v<orvane::Plug, orvane::internal::NodeData*,
                                       orvane::internal::AttributeData*, int>);
static_assert(!std::is_constructible_v<orvane::PluginObject, orvane::PluginData*>);

namespace {

using namespace orvane;

class TestTranslator : public FileTranslator {
  public:
    bool canWrite() const override { return true; }
    String fileExtension() const override { return "txt"; }

    Status writer(const FileObject& file, const String& options, FileAccessMode) override {
        std::map<std::string, std::string> values;
        std::vector<String> pieces;
        options.split(';', pieces);
        for (const String& piece : pieces) {
            const int eq = piece.index('=');
            if (eq > 0)
                values[piece.substring(0, eq - 1).str()] =
                    piece.substring(eq + 1, piece.length() - 1).str();
        }
        if (values["fail"] == "1") {
            std::fprintf(stderr, "TestTranslator: failing as asked\n");
            return Status::Failure;
        }
        const int frames = values.count("frames") ? std::stoi(values["frames"]) : 1;
        DagPath camera;
        View3D::active3dView().getCamera(camera);
        std::string probe;
        if (values.count("probe")) {
            const std::string target = values["probe"];
            const auto dot = target.find('.');
            SelectionList list;
            Node node;
            if (ok(list.add(String(target.substr(0, dot)))) && ok(list.getDependNode(0, node))) {
                double v = 0;
                if (ok(DependNodeFn(node).findPlug(String(target.substr(dot + 1))).getValue(v))) {
                    probe = std::to_string(v);
                }
            }
        }
        const std::string base = file.fullName().str();
        for (int f = 1; f <= frames; ++f) {
            viewFrame(Time(f, TimeUnit::Film));
            std::string name = base;
            if (frames > 1) {
                char number[16];
                std::snprintf(number, sizeof number, ".%04d", f);
                const auto dot = name.rfind('.');
                name.insert(dot == std::string::npos ? name.size() : dot, number);
            }
            std::ofstream out(name);
            out << "options=" << options.str() << "\n"
                << "camera=" << (camera.isValid() ? camera.fullPathName().str() : "") << "\n"
                << "probe=" << probe << "\n";
            if (!out) return Status::Failure;
            out.close();
            notifyFileWritten(String(name));
        }
        return Status::Success;
    }
};

FileTranslator* create() { return new TestTranslator; }

}  // namespace

// With ORVANE_TEST_PLUGIN_FAIL_INIT set, initialisation registers the translator and then fails,
// as a plug-in that breaks half-way would.
extern "C" ORVANE_EXPORT Status initializePlugin(PluginObject object) {
    PluginFn plugin(object, "Test Vendor", "1.2", ORVANE_INTERFACE_VERSION);
    const Status status = plugin.registerFileTranslator("TestTranslator", "", create,
                                                        "testTranslatorOptions", "frames=1;fail=0");
    return std::getenv("ORVANE_TEST_PLUGIN_FAIL_INIT") ? Status::Failure : status;
}

extern "C" ORVANE_EXPORT Status uninitializePlugin(PluginObject object) {
    PluginFn plugin(object, "Test Vendor", "1.2", ORVANE_INTERFACE_VERSION);
    return plugin.deregisterFileTranslator("TestTranslator");
}
