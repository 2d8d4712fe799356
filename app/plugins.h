// Finding and loading the plug-ins the orvane program uses.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "host/scene.h"

namespace orvane::app {

struct LoadedPlugins {
    std::vector<std::unique_ptr<PluginLibrary>> libraries;
    std::vector<std::string> searched;  // every library file tried, in order
};

// With `explicitPath`, loads that library only (a name without a slash: the file of that name
// in the current folder) and fails when it cannot be loaded. Otherwise
// loads quillet.so from the program's own directory (when it is there) and every *.so in the
// folders of ORVANE_PLUGIN_PATH (":"-separated, each folder's files in name order); a library
// that is found but refused gets a warning on stderr and the others still load. The same file
// found twice is loaded once.
[[nodiscard]] bool loadPlugins(const std::optional<std::string>& explicitPath, LoadedPlugins& out,
                               std::string& error);

// The directory of the running program, from /proc/self/exe; empty when unknown.
std::string programDirectory();

}  // namespace orvane::app
