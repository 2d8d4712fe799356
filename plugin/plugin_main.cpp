// The plug-in's entry points: the host calls them when it loads and unloads the library.
#include "host/host_api.h"
#include "plugin/translator.h"

ORVANE_DECLARE_INTERFACE_VERSION;

extern "C" ORVANE_EXPORT orvane::Status initializePlugin(orvane::PluginObject obj) {
    // Nothing may escape into the host; a failed registration is reported by the status alone.
    try {
        orvane::PluginFn plugin(obj, "Tessaline", "2.0", "Any");
        return plugin.registerFileTranslator("Quillet", "", createTranslator, "quilletOptions",
                                             QuilletDefaultOptions, false);
    } catch (...) {
        return orvane::Status::Failure;
    }
}

extern "C" ORVANE_EXPORT orvane::Status uninitializePlugin(orvane::PluginObject obj) {
    try {
        orvane::PluginFn plugin(obj, "Unknown", "Unknown", "Any");
        return plugin.deregisterFileTranslator("Quillet");
    } catch (...) {
        return orvane::Status::Failure;
    }
}
