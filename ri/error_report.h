// Delivery of errors to the installed RenderMan error handler.
#pragma once

#include <string>

#include "ri/ri.h"

namespace ribout {

// The handler RiErrorHandler installed (RiErrorPrint until then). Process-wide, outlives streams.
RtErrorHandler installedHandler();
void installHandler(RtErrorHandler handler);

// Calls the installed handler with a writable copy of `message`. The handler may throw.
void report(int code, int severity, const std::string& message);

// Name of an RIE_* code ("NESTING"), for messages.
const char* errorCodeName(int code);

}  // namespace ribout
