// A plug-in built for an older interface version; the host must refuse it before calling it.
#include <cstdlib>

#include "host/host_api.h"

extern "C" ORVANE_EXPORT const char orvaneInterfaceVersion[] = "199";

extern "C" ORVANE_EXPORT orvane::Status initializePlugin(orvane::PluginObject) { std::abort(); }
extern "C" ORVANE_EXPORT orvane::Status uninitializePlugin(orvane::PluginObject) { std::abort(); }
