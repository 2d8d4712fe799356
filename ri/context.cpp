// The state of one RIB stream.
#include "ri/context.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ri/error_report.h"
#include "ri/string_escape.h"

namespace ribout {
namespace {

// Tracks one RIB stream's open blocks, motion samples, object numbers and write failures. A
// request's text goes between beginLine and endLine, and endLine is where a failed write comes to
// light. Inside a motion block, motionAllows only checks and motionWritten only counts, so a
// request needs both, before and after it is written. Errors go through fail, which adds the
// stream's name to the message.
const char* motionKindName(MotionKind kind) {
    switch (kind) {
        case MotionKind::Transform:
            return "Transform";
        case MotionKind::ConcatTransform:
            return "ConcatTransform";
        case MotionKind::NuPatch:
            return "NuPatch";
        case MotionKind::PointsGeneralPolygons:
            return "PointsGeneralPolygons";
        case MotionKind::Forbidden:
            break;
    }
    return "none";
}

}  // namespace

const char* blockName(Block block) {
    switch (block) {
        case Block::Frame:
            return "frame";
        case Block::World:
            return "world";
        case Block::Attribute:
            return "attribute";
        case Block::Object:
            return "object";
        case Block::Motion:
            return "motion";
    }
    return "unknown";
}

// A used-up quota (EDQUOT) and a file at its size limit (EFBIG) count as a full disk. Every other
// value, even 0, gives RIE_SYSTEM, so call this only after a failure.
int writeErrorCode(int errnoValue) {
    return errnoValue == ENOSPC || errnoValue == EDQUOT || errnoValue == EFBIG ? RIE_DISKFULL
                                                                               : RIE_SYSTEM;
}

Context::Context(const char* name)
    : displayName_(name == nullptr || *name == '\0' ? std::string("standard output")
                                                    : quotedForMessage(name)),
      fileName_(name == nullptr ? "" : name) {}

void Context::fail(const char* request, int code, std::string_view what, int severity) {
    std::string message = request;
    message += ": ";
    message += what;
    message += " (stream ";
    message += displayName_;
    message += ")";
    report(code, severity, message);
}

bool Context::contains(Block block) const {
    for (Block b : blocks_) {
        if (b == block) return true;
    }
    return false;
}

void Context::beginLine() {
    if (binary_) return;
    // Past a depth no reader follows by eye, lines stop moving right: deep hierarchies would
    // otherwise make the file grow with the square of their depth.
    constexpr std::size_t MaxIndentedLevels = 32;
    // Two spaces for each open block, up to 64: 3 blocks give 6, while 32 and 40 blocks both give
    // 64.
    std::size_t n = 2 * std::min(blocks_.size(), MaxIndentedLevels);
    while (n > 0) {
        std::size_t chunk = n < 64 ? n : 64;
        out_.put(std::string_view(
            "                                                                ", chunk));
        n -= chunk;
    }
}

void Context::endLine(const char* request) {
    if (!binary_) out_.put('\n');
    requestWritten_ = true;
    // The flag goes up before fail, so a handler that throws does not get the same failure again
    // at the next request. Once openFailed_ is set, write errors are not reported here.
    if (out_.writeError() != 0 && !writeFailureReported_ && !openFailed_) {
        writeFailureReported_ = true;
        int error = out_.writeError();
        fail(request, writeErrorCode(error),
             std::string("writing the stream failed: ") + std::strerror(error), RIE_SEVERE);
    }
}

void Context::beginMotion(int times) {
    push(Block::Motion);
    motionTimes_ = times;
    motionRequests_ = 0;
    // Forbidden here means that no sample has been written yet, so the first one may be of any
    // allowed kind and fixes the kind for the rest.
    motionKind_ = MotionKind::Forbidden;
}

// Pops whatever block is innermost, so the motion block must be the innermost one when this is
// called.
void Context::endMotion() {
    pop();
    motionTimes_ = 0;
    motionRequests_ = 0;
    motionKind_ = MotionKind::Forbidden;
}

bool Context::motionAllows(const char* request, MotionKind kind) {
    if (!inMotion()) return true;
    if (kind == MotionKind::Forbidden) {
        fail(request, RIE_BADMOTION,
             "only Transform, ConcatTransform and geometric primitives may stand in a motion "
             "block");
        return false;
    }
    if (motionKind_ != MotionKind::Forbidden && motionKind_ != kind) {
        fail(request, RIE_BADMOTION,
             std::string("a motion block holds one kind of request and this one holds ") +
                 motionKindName(motionKind_));
        return false;
    }
    // With 2 times, the samples written at counts 0 and 1 pass and a third is refused, as 2 >= 2.
    if (motionRequests_ >= motionTimes_) {
        fail(request, RIE_BADMOTION,
             "the motion block already holds one request for each of its " +
                 std::to_string(motionTimes_) + " times");
        return false;
    }
    return true;
}

void Context::motionWritten(MotionKind kind) {
    if (!inMotion()) return;
    motionKind_ = kind;
    ++motionRequests_;
}

long long Context::newObject() {
    // The two counts part once an archive has been read: after one with objects 1 to 5, the first
    // own object is number 6 while ownObjects_ is 1. It stays in openObject_, where isObject
    // refuses it, until objectDone.
    ++ownObjects_;
    openObject_ = ++objectCount_;
    return objectCount_;
}

}  // namespace ribout
