// The state of one RIB stream, from RiBegin to RiEnd.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ri/declarations.h"
#include "ri/output_buffer.h"
#include "ri/parameter_list.h"

namespace ribout {

enum class Block { Frame, World, Attribute, Object, Motion };

// What a request counts as inside a motion block. Every sample of a block is the same request.
enum class MotionKind { Forbidden, Transform, ConcatTransform, NuPatch, PointsGeneralPolygons };

const char* blockName(Block block);

// Owns the output, the open blocks, the handle counters and the declarations of one stream.
// Every operation that reports an error updates the state first, since the handler may throw.
class Context {
  public:
    // `name` as given to RiBegin (null or empty: standard output). Opens nothing.
    explicit Context(const char* name);

    OutputBuffer& out() { return out_; }
    DeclarationTable& declarations() { return declarations_; }
    std::vector<Parameter>& scratchParameters() { return scratch_; }

    // The file name as messages show it.
    const std::string& displayName() const { return displayName_; }

    // Sends "request: what (stream "file")" to the handler with `code`; severity RIE_ERROR.
    void fail(const char* request, int code, std::string_view what, int severity = RIE_ERROR);

    const std::vector<Block>& blocks() const { return blocks_; }
    bool innermostIs(Block block) const { return !blocks_.empty() && blocks_.back() == block; }
    bool contains(Block block) const;
    void push(Block block) { blocks_.push_back(block); }
    void pop() { blocks_.pop_back(); }

    // Indentation for the next request line.
    void beginLine();
    // Ends the line and reports a write failure once, the first time one is seen.
    void endLine(const char* request);

    // Motion block state.
    void beginMotion(int times);
    void endMotion();
    bool inMotion() const { return innermostIs(Block::Motion); }
    // Reports RIE_BADMOTION and returns false when a request of `kind` may not stand here.
    bool motionAllows(const char* request, MotionKind kind);
    // Counts a written request of the open motion block (no-op outside one).
    void motionWritten(MotionKind kind);
    int motionTimes() const { return motionTimes_; }
    int motionRequests() const { return motionRequests_; }

    // Handles: sequence numbers from 1.
    long long newLight() { return ++lightCount_; }
    bool isLight(long long handle) const { return handle >= 1 && handle <= lightCount_; }
    long long newObject();
    void objectDone() { openObject_ = 0; }
    // Objects whose ObjectEnd has been written.
    bool isObject(long long handle) const {
        return handle >= 1 && handle <= objectCount_ && handle != openObject_;
    }

    bool writeFailureReported() const { return writeFailureReported_; }
    void setOpenFailed() { openFailed_ = true; }
    bool openFailed() const { return openFailed_; }

  private:
    OutputBuffer out_;
    DeclarationTable declarations_;
    std::vector<Parameter> scratch_;
    std::string displayName_;
    std::vector<Block> blocks_;
    int motionTimes_ = 0;
    int motionRequests_ = 0;
    MotionKind motionKind_ = MotionKind::Forbidden;
    long long lightCount_ = 0;
    long long objectCount_ = 0;
    long long openObject_ = 0;
    bool writeFailureReported_ = false;
    bool openFailed_ = false;
};

// The RIE_ code for a failed write with `errnoValue`: RIE_DISKFULL or RIE_SYSTEM.
int writeErrorCode(int errnoValue);

}  // namespace ribout
