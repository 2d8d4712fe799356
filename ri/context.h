// The state of one RIB stream, from RiBegin to RiEnd.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ri/binary_encoding.h"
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

    // The file name as given, empty for standard output.
    const std::string& fileName() const { return fileName_; }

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

    // Indentation for the next request line (nothing in binary).
    void beginLine();
    // Ends the request (a line end in ASCII) and reports a write failure once, the first time
    // one is seen.
    void endLine(const char* request);
    // Whether any request has been written since RiBegin.
    bool requestWritten() const { return requestWritten_; }

    // The binary encoding instead of ASCII for the requests that follow.
    bool binary() const { return binary_; }
    void setBinary(bool on) { binary_ = on; }
    BinaryCodes& codes() { return codes_; }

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
    long long objectCount() const { return objectCount_; }
    // Objects defined by this stream's own ObjectBegin requests (not by an archive it read).
    long long ownObjects() const { return ownObjects_; }
    // An archive read by the stream defined objects 1 to `count`: they can be instanced, and
    // the stream's own objects are numbered after them.
    void archiveObjects(long long count, const std::string& archive) {
        if (count > objectCount_) objectCount_ = count;
        objectArchive_ = archive;
    }
    // Which archive the objects read so far came from (an identity of its file), empty if none.
    const std::string& objectArchive() const { return objectArchive_; }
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
    std::string fileName_;
    std::string objectArchive_;
    std::vector<Block> blocks_;
    int motionTimes_ = 0;
    int motionRequests_ = 0;
    MotionKind motionKind_ = MotionKind::Forbidden;
    long long lightCount_ = 0;
    long long objectCount_ = 0;
    long long openObject_ = 0;
    long long ownObjects_ = 0;
    bool writeFailureReported_ = false;
    bool requestWritten_ = false;
    bool binary_ = false;
    BinaryCodes codes_;
    bool openFailed_ = false;
};

// The RIE_ code for a failed write with `errnoValue`: RIE_DISKFULL or RIE_SYSTEM.
int writeErrorCode(int errnoValue);

}  // namespace ribout
