// Loading plug-in libraries, for the program that hosts them (a plug-in never links this).
#pragma once

#include <memory>
#include <string>

#include "host/plugin_data.h"
#include "host/scene.h"

namespace orvane {

// Loading checks the library's `orvaneInterfaceVersion` symbol and its initializePlugin and
// uninitializePlugin entry points before calling initializePlugin.
class PluginLibrary {
  public:
    PluginLibrary() = default;
    ~PluginLibrary();  // calls uninitializePlugin and unloads
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Failure with a message naming the library: missing or not loadable, entry points missing,
    // another interface version, or initializePlugin failing.
    [[nodiscard]] bool load(const std::string& path, std::string& error);
    bool isLoaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    const std::string& vendor() const;
    const std::string& version() const;

  private:
    void* handle_ = nullptr;
    std::string path_;
    std::unique_ptr<PluginData> data_;
};

}  // namespace orvane
