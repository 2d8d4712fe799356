// What the host keeps of one loaded plug-in library.
#pragma once

#include <string>

namespace orvane {

// One per plug-in library. PluginLibrary creates it before calling initializePlugin with a
// PluginObject for it; PluginFn records the plug-in's identity in it and tags the translators
// the plug-in registers with it.
struct PluginData {
    std::string path;        // the library file as it was loaded
    std::string vendor;      // set by PluginFn
    std::string version;     // set by PluginFn
    std::string apiVersion;  // the interface version the plug-in asked for, set by PluginFn
    std::string refused;     // why PluginFn last refused a request of the plug-in, for messages
};

// Removes every translator that the plug-in of `data` registered and has not deregistered, so
// that nothing refers to the library's code after it is unloaded. Returns how many were removed.
unsigned deregisterTranslatorsOf(const PluginData& data);

}  // namespace orvane
