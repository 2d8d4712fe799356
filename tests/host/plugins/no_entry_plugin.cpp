// A library that speaks the interface version but has no plug-in entry points.
#include "host/host_api.h"

ORVANE_DECLARE_INTERFACE_VERSION;

extern "C" ORVANE_EXPORT int notAnEntryPoint() { return 0; }
