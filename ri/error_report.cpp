// The standard error handlers and delivery of errors to the installed one.
#include "ri/error_report.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ribout {
namespace {

// Keeps one process-wide error handler and sends errors to it. An error enters through report(),
// which passes its code, severity and text to whichever handler is installed. RiErrorHandler
// replaces that handler through installHandler(), and until then RiErrorPrint serves. The pointer
// is never null, so report() calls it without a check.
RtErrorHandler handler = RiErrorPrint;

const char* severityName(int severity) {
    switch (severity) {
        case RIE_INFO:
            return "info";
        case RIE_WARNING:
            return "warning";
        case RIE_ERROR:
            return "error";
        case RIE_SEVERE:
            return "severe error";
        // A severity outside the four known ones still gets a printable word.
        default:
            return "error";
    }
}

}  // namespace

RtErrorHandler installedHandler() { return handler; }

void installHandler(RtErrorHandler newHandler) {
    // Null restores the printing handler instead of silencing errors; RiErrorIgnore does that.
    handler = newHandler != nullptr ? newHandler : RiErrorPrint;
}

void report(int code, int severity, const std::string& message) {
    // Handlers take a mutable char*, so they get a copy with its own terminator: "abc" becomes
    // four bytes, an empty message one. The copy dies when report() ends, so a handler that keeps
    // the text must duplicate it.
    std::vector<char> text(message.begin(), message.end());
    text.push_back('\0');
    handler(code, severity, text.data());
}

const char* errorCodeName(int code) {
    switch (code) {
        case RIE_NOERROR:
            return "NOERROR";
        case RIE_NOMEM:
            return "NOMEM";
        case RIE_SYSTEM:
            return "SYSTEM";
        case RIE_NOFILE:
            return "NOFILE";
        case RIE_BADFILE:
            return "BADFILE";
        case RIE_VERSION:
            return "VERSION";
        case RIE_DISKFULL:
            return "DISKFULL";
        case RIE_INCAPABLE:
            return "INCAPABLE";
        case RIE_UNIMPLEMENT:
            return "UNIMPLEMENT";
        case RIE_LIMIT:
            return "LIMIT";
        case RIE_BUG:
            return "BUG";
        case RIE_NOTSTARTED:
            return "NOTSTARTED";
        case RIE_NESTING:
            return "NESTING";
        case RIE_NOTOPTIONS:
            return "NOTOPTIONS";
        case RIE_NOTATTRIBS:
            return "NOTATTRIBS";
        case RIE_NOTPRIMS:
            return "NOTPRIMS";
        case RIE_ILLSTATE:
            return "ILLSTATE";
        case RIE_BADMOTION:
            return "BADMOTION";
        case RIE_BADSOLID:
            return "BADSOLID";
        case RIE_BADTOKEN:
            return "BADTOKEN";
        case RIE_RANGE:
            return "RANGE";
        case RIE_CONSISTENCY:
            return "CONSISTENCY";
        case RIE_BADHANDLE:
            return "BADHANDLE";
        case RIE_NOSHADER:
            return "NOSHADER";
        case RIE_MISSINGDATA:
            return "MISSINGDATA";
        case RIE_SYNTAX:
            return "SYNTAX";
        case RIE_MATH:
            return "MATH";
        // Unlisted codes are still reported: RiErrorPrint shows the number beside this name.
        default:
            return "UNKNOWN";
    }
}

}  // namespace ribout

extern "C" {

RtVoid RiErrorIgnore(RtInt, RtInt, char*) {}

RtVoid RiErrorPrint(RtInt code, RtInt severity, char* message) {
    std::fprintf(stderr, "ribout: %s %d (%s): %s\n", ribout::severityName(severity), code,
                 ribout::errorCodeName(code), message != nullptr ? message : "");
}

RtVoid RiErrorAbort(RtInt code, RtInt severity, char* message) {
    // Printed first, because exit() does not return. The process ends with status 1 whatever the
    // severity, even for RIE_INFO.
    RiErrorPrint(code, severity, message);
    std::exit(1);
}

RtVoid RiErrorHandler(RtErrorHandler handler) { ribout::installHandler(handler); }

}  // extern "C"
