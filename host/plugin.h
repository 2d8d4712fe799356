// The plug-in interface: the interface version a plug-in declares, the handle the host passes to
// its entry points and the accessor it registers its translators through.
#pragma once

#include "host/file_translator.h"
#include "host/strings_time.h"

#if defined(_WIN32)
#define ORVANE_EXPORT __declspec(dllexport)
#else
#define ORVANE_EXPORT __attribute__((visibility("default")))
#endif

// The plug-in interface version this host speaks. A plug-in exports it as the data symbol
// `orvaneInterfaceVersion` (see ORVANE_DECLARE_INTERFACE_VERSION) and the host refuses a library
// whose text differs.
#define ORVANE_INTERFACE_VERSION "200"
#define ORVANE_DECLARE_INTERFACE_VERSION \
    extern "C" ORVANE_EXPORT const char orvaneInterfaceVersion[] = ORVANE_INTERFACE_VERSION

namespace orvane {

struct PluginData;
namespace internal {
struct Access;
}  // namespace internal

// The handle the host passes to a plug-in's initializePlugin and uninitializePlugin.
class PluginObject {
  public:
    PluginObject() = default;

  private:
    // Made by the host when it loads the plug-in; the record is the host's.
    friend struct internal::Access;
    explicit PluginObject(PluginData* data) : data_(data) {}
    PluginData* data_ = nullptr;
};

// The plug-in accessor: records who made the plug-in and registers what it provides.
class PluginFn {
  public:
    PluginFn(PluginObject object, const String& vendor, const String& version,
             const String& requiredApiVersion, Status* status = nullptr);
    String vendor() const;
    String version() const;
    String apiVersion() const;
    String name() const;  // the library's file name
    // Failure when the name is empty, already registered, or the creator is null.
    Status registerFileTranslator(const String& name, const char* pixmapName,
                                  TranslatorCreator creator, const char* optionsScriptName,
                                  const char* defaultOptions, bool requiresFullMel = false);
    Status deregisterFileTranslator(const String& name);

  private:
    PluginObject object_;
};

}  // namespace orvane
