// A plug-in built for another interface version: the host must refuse it without calling it.
#include <cstdlib>

#include "host/host_api.h"

extern "C" ORVANE_EXPORT const char orvaneInterfaceVersion[] = "201";

extern "C" ORVANE_EXPORT orvane::Status initializePlugin(orvane::PluginObject) { std::abort(); }
extern "C" ORVANE_EXPORT orvane::Status uninitializePlugin(orvane::PluginObject) { std::abort(); }
