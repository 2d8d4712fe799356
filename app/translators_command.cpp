// orvane translators: what the loaded plug-ins registered.
#include <iostream>

#include "app/arguments.h"
#include "app/commands.h"
#include "app/plugins.h"
#include "host/plugin_library.h"

namespace orvane::app {

namespace {

const char* const Help =
    "usage: orvane translators [--plugin PATH]\n"
    "\n"
    "Loads the plug-ins and lists each registered translator with its options script, its\n"
    "default options and the library that registered it.\n"
    "\n"
    "  --plugin PATH   load only this plug-in library (a name without a slash is a file in\n"
    "                  the current folder)\n"
    "  -h, --help      show this help\n";

// Matches on the full path or on the file name alone, and the first match in load order wins, so
// two libraries with the same file name in different folders are not told apart by that name. The
// pointer still belongs to `plugins` and must not outlive it; null when nothing matches.
const PluginLibrary* libraryOf(const LoadedPlugins& plugins, const std::string& name) {
    for (const auto& library : plugins.libraries) {
        const std::string& path = library->path();
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the file
        // name; "/a/b.so" gives "b.so".
        const std::string file = path.substr(path.rfind('/') + 1);
        if (name == path || name == file) return library.get();
    }
    return nullptr;
}

}  // namespace

int runTranslators(const std::vector<std::string>& args) {
    Arguments parsed;
    std::string error;
    if (!parseArguments(args, {{{"--plugin"}}, {{"-h", "--help"}, false}}, parsed, error)) {
        return usageError("translators", error);
    }
    // Tested before the positionals, so help wins over a stray argument, and before any plug-in is
    // loaded.
    if (parsed.has("help")) {
        std::cout << Help;
        return 0;
    }
    if (!parsed.positionals.empty()) {
        return usageError("translators", "unexpected argument " + parsed.positionals.front());
    }
    LoadedPlugins plugins;
    if (!loadPlugins(parsed.value("plugin"), plugins, error)) {
        std::cerr << "orvane: " << error << "\n";
        return 1;
    }
    // Read only after loadPlugins has succeeded, so that the list includes what the plug-ins
    // registered.
    const auto translators = TranslatorRegistry::all();
    // An empty registry is a valid answer, not a failure: the exit code stays 0.
    if (translators.empty()) {
        std::cout << "no translators registered";
        if (plugins.searched.empty()) std::cout << " (no plug-ins found)";
        std::cout << "\n";
        return 0;
    }
    for (const TranslatorInfo& t : translators) {
        std::cout << t.name.str() << "\n";
        const PluginLibrary* library = libraryOf(plugins, t.plugin.str());
        // With no matching library the registered plug-in name stands in for the path, and vendor
        // and version are left out.
        std::cout << "  library: " << (library ? library->path() : t.plugin.str());
        if (library) {
            std::cout << " (vendor " << (library->vendor().empty() ? "?" : library->vendor())
                      << ", version " << (library->version().empty() ? "?" : library->version())
                      << ")";
        }
        std::cout << "\n  options script: "
                  << (t.optionsScript.empty() ? "(none)" : t.optionsScript.str())
                  << "\n  default options: \"" << t.defaultOptions.str() << "\"\n";
    }
    return 0;
}

}  // namespace orvane::app
