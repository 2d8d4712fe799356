// The RenderMan Interface procedures: each checks its arguments and state, then writes one line.
#include <sys/stat.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ri/binary_encoding.h"
#include "ri/context.h"
#include "ri/error_report.h"
#include "ri/number_format.h"
#include "ri/parameter_list.h"
#include "ri/ri.h"
#include "ri/string_escape.h"

namespace ribout {
namespace {

// The open stream; RiBegin creates it and RiEnd destroys it.
std::unique_ptr<Context> current;

// Entry check of the procedures. It uses report() directly because there is no Context whose
// fail() could be called. The returned pointer is borrowed from `current` and is dead once RiEnd
// or RiAbandon has run.
Context* streamFor(const char* request) {
    if (current) return current.get();
    report(RIE_NOTSTARTED, RIE_ERROR,
           std::string(request) + ": no stream is open (RiBegin has not been called)");
    return nullptr;
}

std::string number(long long n) { return std::to_string(n); }

// A handle is the sequence number itself stored in a pointer, so number 3 becomes the pointer
// value 3. It is not an address and must not be dereferenced.
RtPointer handleFor(long long sequence) {
    return reinterpret_cast<RtPointer>(static_cast<std::uintptr_t>(sequence));
}

// Undoes handleFor. A caller can pass any pointer, so the number means nothing until isLight or
// isObject has accepted it.
long long sequenceOf(RtPointer handle) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(handle));
}

// Reports RIE_NESTING unless the innermost block is `block`.
bool closes(Context& c, const char* request, Block block) {
    // Looks at the innermost block and changes nothing; the caller does the pop or endMotion
    // itself after a true result.
    if (c.innermostIs(block)) return true;
    std::string what = std::string("no ") + blockName(block) + " block is open";
    if (!c.blocks().empty()) {
        what += std::string(" (the innermost open block is the ") + blockName(c.blocks().back()) +
                " block)";
    }
    c.fail(request, RIE_NESTING, what);
    return false;
}

// False means the error has already been reported, so callers simply return. Float arguments widen
// to double without changing value.
bool finite(Context& c, const char* request, const char* what, double value) {
    if (std::isfinite(value)) return true;
    c.fail(request, RIE_MATH, std::string(what) + " is not a finite number");
    return false;
}

bool finiteArray(Context& c, const char* request, const char* what, const float* values,
                 std::size_t count) {
    std::size_t bad = firstNonFinite(values, count);
    // firstNonFinite answers with count when it finds nothing, which is why equality is the good
    // case. Otherwise the index goes into the message, as in "times[2] is not a finite number".
    if (bad == count) return true;
    c.fail(
        request, RIE_MATH,
        std::string(what) + "[" + number(static_cast<long long>(bad)) + "] is not a finite number");
    return false;
}

// Must come before the pointer is read. Callers chain it with ||, so a null stops the chain before
// a later check looks through it.
bool present(Context& c, const char* request, const char* what, const void* pointer) {
    if (pointer != nullptr) return true;
    c.fail(request, RIE_MISSINGDATA, std::string(what) + " is null");
    return false;
}

// Checks the pairs and leaves the result in the context's scratch parameters, where positionsGiven
// and putParameterList pick it up. Another call replaces that list, so write one request's
// parameters before checking the next.
bool parametersOk(Context& c, const char* request, RtInt n, RtToken tokens[], RtPointer params[],
                  const ItemCounts& counts) {
    ParameterError error =
        checkParameters(c.declarations(), n, tokens, params, counts, c.scratchParameters());
    if (error.code == RIE_NOERROR) return true;
    c.fail(request, error.code, error.message);
    return false;
}

// Writes `Keyword` at the line's indentation, or the request's code in binary.
void startRequest(Context& c, std::string_view keyword) {
    // Callers must have finished their checks by now, because from here on output is produced and
    // nothing takes it back.
    if (c.binary()) {
        c.codes().putRequest(c.out(), keyword);
        return;
    }
    c.beginLine();
    c.out().put(keyword);
}

// The separating space belongs to the ASCII form; the binary encoding is put without one. The
// other putSpace helpers make the same choice, so request code never tests the format itself.
void putSpaceQuoted(Context& c, const char* text) {
    if (c.binary()) {
        putBinaryString(c.out(), text);
        return;
    }
    c.out().put(' ');
    putQuoted(c.out(), text);
}

// A string that streams repeat, such as a shader name: a code in binary.
void putSpaceToken(Context& c, const char* text) {
    if (c.binary()) {
        c.codes().putToken(c.out(), text);
        return;
    }
    // In ASCII a token looks like any other quoted string, and putSpaceQuoted already supplies the
    // space.
    putSpaceQuoted(c, text);
}

// Takes long long so that light and object sequence numbers fit as well as RtInt arguments.
void putSpaceInt(Context& c, long long value) {
    if (c.binary()) {
        putBinaryInt(c.out(), value);
        return;
    }
    c.out().put(' ');
    putInt(c.out(), value);
}

void putSpaceFloat(Context& c, float value) {
    if (c.binary()) {
        putBinaryFloat(c.out(), value);
        return;
    }
    c.out().put(' ');
    putFloat(c.out(), value);
}

void putSpaceFloats(Context& c, const float* values, std::size_t count) {
    if (c.binary()) {
        putBinaryFloatArray(c.out(), values, count);
        return;
    }
    c.out().put(' ');
    putFloatArray(c.out(), values, count);
}

void putSpaceInts(Context& c, const int* values, std::size_t count) {
    if (c.binary()) {
        putBinaryIntArray(c.out(), values, count);
        return;
    }
    c.out().put(' ');
    putIntArray(c.out(), values, count);
}

// The checked parameter list of the request (the context's scratch parameters).
void putParameterList(Context& c) {
    // Holds what the last parametersOk call stored, so that call must have succeeded for this same
    // request.
    const std::vector<Parameter>& parameters = c.scratchParameters();
    if (!c.binary()) {
        putParameters(c.out(), parameters);
        return;
    }
    OutputBuffer& out = c.out();
    for (const Parameter& p : parameters) {
        // The token goes out as the caller gave it, with any inline declaration, so a reader
        // learns the type from the stream.
        c.codes().putToken(out, p.token);
        switch (p.declaration.type) {
            case ValueType::Integer:
                putBinaryIntArray(out, static_cast<const int*>(p.values), p.valueCount);
                break;
            case ValueType::String: {
                auto strings = static_cast<const RtString*>(p.values);
                // An array of strings is put as plain brackets around the encoded strings, with no
                // spaces between them.
                out.put('[');
                for (std::size_t k = 0; k < p.valueCount; ++k) putBinaryString(out, strings[k]);
                out.put(']');
                break;
            }
            default:
                putBinaryFloatArray(out, static_cast<const float*>(p.values), p.valueCount);
                break;
        }
    }
}

// The stream for a request that may not stand in a motion block; null once that is reported.
Context* plainRequest(const char* request) {
    Context* c = streamFor(request);
    // motionAllows gets the chance to refuse only after a stream is known to exist. Requests that
    // may stand in a motion block call streamFor and pass their own MotionKind instead.
    if (c == nullptr || !c->motionAllows(request, MotionKind::Forbidden)) return nullptr;
    return c;
}

// A request with a shader-like name and a parameter list of one item per value.
void namedRequest(const char* request, std::string_view keyword, RtToken name, RtInt n,
                  RtToken tokens[], RtPointer params[]) {
    Context* c = plainRequest(request);
    // The order matters: the stream is tested before it is dereferenced, and all checks come
    // before the first output. A rejected request therefore leaves no half-written line in the
    // stream.
    if (c == nullptr || !present(*c, request, "the name", name) ||
        !parametersOk(*c, request, n, tokens, params, ItemCounts{})) {
        return;
    }
    startRequest(*c, keyword);
    putSpaceToken(*c, name);
    putParameterList(*c);
    c->endLine(request);
}

// Shared by RiTransform and RiConcatTransform, which differ in keyword and motion kind. The kind
// is passed to motionAllows before writing and to motionWritten afterwards.
void transformRequest(const char* request, std::string_view keyword, MotionKind kind,
                      RtMatrix matrix) {
    Context* c = streamFor(request);
    if (c == nullptr || !c->motionAllows(request, kind) ||
        !present(*c, request, "the matrix", matrix)) {
        return;
    }
    // An RtMatrix parameter is really a pointer to rows of four floats, which is why it can be
    // null. The rows lie one after another, so the address of the first element serves for all 16
    // values.
    const float* values = &matrix[0][0];
    if (!finiteArray(*c, request, "matrix", values, 16)) return;
    startRequest(*c, keyword);
    putSpaceFloats(*c, values, 16);
    // Called only once the request is accepted, so a matrix rejected above is not announced to the
    // motion block.
    c->motionWritten(kind);
    c->endLine(request);
}

// Knot vectors must not decrease.
bool knotsOk(Context& c, const char* request, const char* what, const float* knots,
             std::size_t count) {
    // The null test must stand first, because finiteArray reads the knots. Finite values also make
    // the comparison below dependable, as comparisons with NaN are false.
    if (!present(c, request, what, knots) || !finiteArray(c, request, what, knots, count)) {
        return false;
    }
    for (std::size_t i = 1; i < count; ++i) {
        // Equal neighbours are allowed, since repeated knots are normal: 0 0 0 1 1 1 passes, while
        // 0 1 0.5 is rejected at index 2. With fewer than two knots there is nothing to compare.
        if (knots[i] < knots[i - 1]) {
            c.fail(request, RIE_RANGE,
                   std::string(what) + " decreases at index " + number(static_cast<long long>(i)));
            return false;
        }
    }
    return true;
}

// One of the names is enough. It searches the scratch parameters, so parametersOk has to run
// before it for the same request.
bool positionsGiven(Context& c, const char* request, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (hasParameter(c.scratchParameters(), name)) return true;
    }
    // Builds the alternatives for the message, for instance "P" or "Pw" or "Pz", each in its own
    // quotes.
    std::string list;
    for (const char* name : names) {
        if (!list.empty()) list += " or ";
        list += std::string("\"") + name + "\"";
    }
    c.fail(request, RIE_MISSINGDATA, "the primitive has no positions (" + list + ")");
    return false;
}

// The library's own copy of a declared name, so the token outlives the caller's string.
RtToken declaredToken(std::string_view name) {
    // Names are not removed from this set, and growing an unordered_set does not move its
    // elements, so a returned pointer stays good until the process ends. Declaring a name twice
    // gives the same pointer. Callers must not write through it.
    static std::unordered_set<std::string> names;
    return const_cast<RtToken>(names.emplace(name).first->c_str());
}

// Object definitions that streams of this process left in their files: by the file's identity,
// how many objects it defines. RiReadArchive of such a file makes its handles good in the
// stream that reads it.
std::map<std::string, long long>& finishedStreams() {
    // A function-local static outlives the Context objects, so what one stream left behind is
    // still known when a later stream reads its file.
    static std::map<std::string, long long> streams;
    return streams;
}

// The identity of an existing file (device and inode), empty when there is no such file.
std::string fileIdentity(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so different paths to one file give the same text, in the form
    // "device:inode". An empty result means no identity and must not be used as a key; RiEnd and
    // knownArchive both test for it.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return "";
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// The identity is kept beside the object count so that RiReadArchiveV can tell a second reading of
// one archive from the reading of a different one.
struct KnownArchive {
    std::string identity;
    long long objects = 0;
};

// The archive `name` if a stream of this process wrote it. A relative name is looked for beside
// the reading stream's file first (where renderers are usually run), then as given.
std::optional<KnownArchive> knownArchive(const Context& c, const std::string& name) {
    std::vector<std::string> candidates;
    const std::string& stream = c.fileName();
    const std::size_t slash = stream.rfind('/');
    // Reading "obj.rib" from the stream "out/scene.rib" tries "out/obj.rib" and then "obj.rib". An
    // absolute name, or a stream name without a slash, leaves just the name as given.
    if (!name.empty() && name[0] != '/' && slash != std::string::npos)
        candidates.push_back(stream.substr(0, slash + 1) + name);
    candidates.push_back(name);
    for (const std::string& path : candidates) {
        std::string identity = fileIdentity(path);
        // A candidate that does not exist is passed over. So is one that exists but is not in
        // finishedStreams, so a file beside the stream that is not recorded does not end the
        // search.
        if (identity.empty()) continue;
        auto found = finishedStreams().find(identity);
        if (found != finishedStreams().end()) return KnownArchive{identity, found->second};
    }
    return std::nullopt;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The length test has to come first: for a text shorter than the suffix the unsigned
    // subtraction would wrap around.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A string value of a "rib" option's parameter: the token's own name (after an inline
// declaration, which must be of one string) and its value.
struct RibOptionValue {
    std::string name;
    std::string value;
};

// Lists the blocks from the outermost to the innermost. The result is empty when no block is open,
// and RiEnd uses that as its test for a well nested stream.
std::string openBlocksText(const std::vector<Block>& blocks) {
    std::string text;
    for (Block b : blocks) {
        if (!text.empty()) text += ", ";
        text += blockName(b);
    }
    return text;
}

}  // namespace
}  // namespace ribout

using namespace ribout;

extern "C" {

RtVoid RiBegin(RtToken name) {
    // The open stream is left as it is; a second RiBegin neither closes nor replaces it.
    if (current) {
        report(RIE_NESTING, RIE_ERROR,
               "RiBegin: stream " + current->displayName() +
                   " is still open (call RiEnd before beginning another)");
        return;
    }
    // Set up in a local variable first, and made current once opening and compression have been
    // tried.
    auto stream = std::make_unique<Context>(name);
    int error = stream->out().open(name);
    // A stream whose file can't be opened still becomes current. Later requests are then checked
    // as usual and don't each complain that no stream is open.
    if (error != 0) stream->setOpenFailed();
    // The file is being written anew: whatever it defined before is gone.
    if (error == 0) finishedStreams().erase(fileIdentity(stream->fileName()));
    bool compressorFailed = false;
    // The name alone turns compression on here. This happens before the header lines are put; the
    // "compression" option can still change it until the first request.
    if (error == 0 && endsWith(stream->fileName(), ".gz"))
        compressorFailed = !stream->out().setGzip(true);
    current = std::move(stream);
    // The header goes straight to the buffer, not through startRequest, so it is text even if the
    // stream later switches to binary.
    current->out().put("##RenderMan RIB-Structure 1.0\nversion 3.03\n");
    if (error != 0) {
        const std::string& problem = current->out().openProblem();
        // A full disk and an exhausted quota both count as RIE_DISKFULL; other causes become
        // RIE_NOFILE. The buffer's own description is preferred over the system's error text when
        // it has one.
        current->fail("RiBegin", error == ENOSPC || error == EDQUOT ? RIE_DISKFULL : RIE_NOFILE,
                      std::string("cannot open the file for writing: ") +
                          (problem.empty() ? std::strerror(error) : problem.c_str()) +
                          "; nothing of this stream will be written",
                      RIE_SEVERE);
    } else if (compressorFailed) {
        current->fail("RiBegin", RIE_NOMEM,
                      "the gzip compressor could not be set up; the stream is written "
                      "uncompressed",
                      RIE_SEVERE);
    }
}

RtVoid RiEnd(void) {
    if (streamFor("RiEnd") == nullptr) return;
    // Taking the stream out of `current` first means no stream is open from here on, whatever
    // happens below, and a new RiBegin is possible.
    std::unique_ptr<Context> stream = std::move(current);
    // The reports below need these values after the Context is destroyed, so they are copied out
    // now.
    std::string name = stream->displayName();
    std::string fileName = stream->fileName();
    std::string openBlocks = openBlocksText(stream->blocks());
    bool openFailed = stream->openFailed();
    bool reportedBefore = stream->writeFailureReported();
    long long objects = stream->objectCount();
    // The result of close is needed before the file can be called complete, and removedPartial is
    // asked after it because it tells how closing ended.
    int error = stream->out().close();
    bool removed = stream->out().removedPartial();
    stream.reset();
    // Only a file that was opened, written without error and left with no open block is remembered
    // for RiReadArchive. The identity is taken after closing, so it belongs to the file as it now
    // stands under its name.
    if (error == 0 && !openFailed && openBlocks.empty() && !fileName.empty()) {
        std::string identity = fileIdentity(fileName);
        if (!identity.empty()) finishedStreams()[identity] = objects;
    }
    // RiBegin has already reported a failed open, so the matching close error is not repeated.
    if (error != 0 && !openFailed) {
        // If a write failure was reported while the stream was open, this message says the result
        // is incomplete instead of presenting the failure as new.
        std::string what = reportedBefore ? "the stream is incomplete, a write failed: "
                                          : "writing the stream failed: ";
        report(
            writeErrorCode(error), RIE_SEVERE,
            "RiEnd: " + what + std::strerror(error) +
                (removed ? "; the unfinished file is removed, the name keeps what it held" : "") +
                " (stream " + name + ")");
    }
    // Open blocks are reported, not closed: no End lines are added for them. This is independent
    // of the write error above, so one RiEnd can report both.
    if (!openBlocks.empty()) {
        report(RIE_NESTING, RIE_ERROR,
               "RiEnd: blocks still open: " + openBlocks + " (stream " + name + ")");
    }
}

RtVoid RiAbandon(void) {
    if (streamFor("RiAbandon") == nullptr) return;
    // Ownership moves to a local, so the Context is destroyed on return. Unlike RiEnd, this
    // reports no open blocks and does not enter the file in finishedStreams, so its objects stay
    // unknown to later streams.
    std::unique_ptr<Context> stream = std::move(current);
    stream->out().abandon();
}

RtVoid RiOptionV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]) {
    const char* request = "RiOption";
    // The null test protects the string_view, which can't be built from a null pointer. A null
    // name goes on to namedRequest, which reports it.
    if (name == nullptr || std::string_view(name) != "rib") {
        namedRequest(request, "Option", name, n, tokens, params);
        return;
    }
    // "rib" options steer this library's writer; nothing of them goes into the stream.
    Context* c = plainRequest(request);
    if (c == nullptr) return;
    if (n < 0) {
        c->fail(request, RIE_RANGE, "negative parameter count " + number(n));
        return;
    }
    if (n > 0 && (tokens == nullptr || params == nullptr)) {
        c->fail(request, RIE_MISSINGDATA, "null token or value array");
        return;
    }
    // Two passes: all parameters are checked and collected here, then applied in the loop at the
    // end. An error in the second parameter therefore leaves the first without effect.
    std::vector<RibOptionValue> values;
    for (RtInt i = 0; i < n; ++i) {
        if (tokens[i] == nullptr || params[i] == nullptr) {
            c->fail(request, RIE_MISSINGDATA,
                    "parameter " + number(i) + " of \"rib\" has a null token or value");
            return;
        }
        std::string_view token(tokens[i]);
        // Splits at the last blank, so "string format" gives the declaration "string" and the name
        // "format". A plain "format" has no blank and is taken as a string without further checks.
        const std::size_t space = token.find_last_of(" \t");
        std::string_view optionName =
            space == std::string_view::npos ? token : token.substr(space + 1);
        if (space != std::string_view::npos) {
            auto declared = parseDeclaration(token.substr(0, space));
            // The value is about to be read as a string pointer, so any other declared type, or an
            // array of more than one, must be refused before that read.
            if (!declared || declared->type != ValueType::String || declared->arraySize != 1) {
                c->fail(request, RIE_BADTOKEN,
                        "\"rib\" " + quotedForMessage(optionName) + " takes one string, not " +
                            quotedForMessage(token));
                return;
            }
        }
        // Only now is the value known to be a string.
        if (static_cast<RtString*>(params[i])[0] == nullptr) {
            c->fail(request, RIE_MISSINGDATA,
                    "parameter " + number(i) + " of \"rib\" has a null token or value");
            return;
        }
        // Copied, so the second pass no longer depends on the caller's strings.
        std::string value = static_cast<RtString*>(params[i])[0];
        if (optionName == "format") {
            if (value != "ascii" && value != "binary") {
                c->fail(request, RIE_RANGE,
                        "\"rib\" \"format\" is " + quotedForMessage(value) +
                            "; it takes \"ascii\" or \"binary\"");
                return;
            }
        } else if (optionName == "compression") {
            if (value != "none" && value != "gzip") {
                c->fail(request, RIE_RANGE,
                        "\"rib\" \"compression\" is " + quotedForMessage(value) +
                            "; it takes \"none\" or \"gzip\"");
                return;
            }
            // Compression applies to the file as a whole, so it is refused once a request is in
            // the stream. "format" has no such limit and may change between requests.
            if (c->requestWritten()) {
                c->fail(request, RIE_ILLSTATE,
                        "\"rib\" \"compression\" must come before the stream's first request");
                return;
            }
        } else {
            c->fail(request, RIE_BADTOKEN,
                    "\"rib\" has no option " + quotedForMessage(optionName) +
                        "; it has \"format\" and \"compression\"");
            return;
        }
        values.push_back({std::string(optionName), std::move(value)});
    }
    // Applied in the order given, so when an option is repeated the last value wins.
    for (const RibOptionValue& v : values) {
        if (v.name == "format") {
            c->setBinary(v.value == "binary");
        } else if (!c->openFailed() && !c->out().setGzip(v.value == "gzip")) {
            c->fail(request, RIE_NOMEM, "the gzip compressor could not be set up", RIE_SEVERE);
            return;
        }
    }
}

// The pattern of the variadic forms: collect the pairs, end the argument list in the function that
// started it, and hand over to the V form, which does the checking. The list is a local that lives
// until that call returns, which keeps its data pointers good.
RtVoid RiOption(RtToken name, ...) {
    va_list args;
    va_start(args, name);
    CollectedList list = collectList(args);
    va_end(args);
    RiOptionV(name, list.size(), list.tokens.data(), list.params.data());
}

// The callback has no name because it is not used: the archive is referred to in the stream, not
// read here.
RtVoid RiReadArchiveV(RtToken name, RtArchiveCallback, RtInt n, RtToken tokens[],
                      RtPointer params[]) {
    const char* request = "RiReadArchive";
    Context* c = plainRequest(request);
    if (c == nullptr || !present(*c, request, "the archive name", name) ||
        !parametersOk(*c, request, n, tokens, params, ItemCounts{})) {
        return;
    }
    // No result means the file is not one that this process wrote and finished. The request is
    // then written without any check of object numbers.
    std::optional<KnownArchive> archive = knownArchive(*c, name);
    if (archive && archive->objects > 0) {
        // Renderers give the numbers of ObjectBegin one name space across archives.
        const std::string range = "the archive defines objects 1 to " + number(archive->objects);
        // If the archive defines objects 1 to 3 and this stream already has its own object 1, the
        // number would mean two things to a renderer.
        if (c->ownObjects() > 0) {
            c->fail(request, RIE_ILLSTATE,
                    range +
                        ", and this stream has defined objects of its own under those "
                        "numbers; read it before the first ObjectBegin");
            return;
        }
        // Reading the same archive again is fine, because its numbers name the same objects. Only
        // a different identity is a conflict; an empty one means no such archive has been read
        // yet.
        if (!c->objectArchive().empty() && c->objectArchive() != archive->identity) {
            c->fail(request, RIE_ILLSTATE,
                    range +
                        ", and another archive this stream read defines objects under "
                        "those numbers");
            return;
        }
    }
    startRequest(*c, "ReadArchive");
    // The archive name is put as an ordinary string and not as a token, so it gets no code in the
    // binary form.
    putSpaceQuoted(*c, name);
    putParameterList(*c);
    c->endLine(request);
    // Readers may take a binary archive's codes into the reading stream's table (Aqsis does), so
    // the codes defined before it can't be trusted after it: each is defined again at its next
    // use.
    c->codes() = BinaryCodes();
    // Done after the request is written, so a refused archive leaves the stream's object numbers
    // as they were.
    if (archive && archive->objects > 0) c->archiveObjects(archive->objects, archive->identity);
}

RtVoid RiReadArchive(RtToken name, RtArchiveCallback callback, ...) {
    va_list args;
    va_start(args, callback);
    CollectedList list = collectList(args);
    va_end(args);
    RiReadArchiveV(name, callback, list.size(), list.tokens.data(), list.params.data());
}

RtToken RiDeclare(char* name, char* declaration) {
    const char* request = "RiDeclare";
    Context* c = plainRequest(request);
    if (c == nullptr || !present(*c, request, "the name", name) ||
        !present(*c, request, "the declaration", declaration)) {
        return RI_NULL;
    }
    std::string_view nameText(name);
    // Inline declarations separate type and name by blanks, so a name containing one could not be
    // told from a declaration. An empty name is refused too.
    if (nameText.empty() || nameText.find_first_of(" \t\n\r\f\v") != std::string_view::npos) {
        c->fail(request, RIE_SYNTAX, quotedForMessage(nameText) + " is not a token name");
        return RI_NULL;
    }
    auto parsed = parseDeclaration(declaration);
    if (!parsed) {
        c->fail(request, RIE_SYNTAX,
                "malformed declaration " + quotedForMessage(declaration) + " of " +
                    quotedForMessage(nameText));
        return RI_NULL;
    }
    // Entered in the stream's own table, so later parameter lists can use the bare name. A
    // malformed declaration has returned before this point and changes nothing.
    c->declarations().declare(nameText, *parsed);
    startRequest(*c, "Declare");
    putSpaceQuoted(*c, name);
    putSpaceQuoted(*c, declaration);
    c->endLine(request);
    // The result is the library's pointer, not the caller's `name`; RI_NULL stands for failure.
    return declaredToken(nameText);
}

RtVoid RiFormat(RtInt xresolution, RtInt yresolution, RtFloat pixelaspectratio) {
    const char* request = "RiFormat";
    Context* c = plainRequest(request);
    if (c == nullptr || !finite(*c, request, "the pixel aspect ratio", pixelaspectratio)) return;
    // The finite check above is needed for this test to work: a NaN compared with 0 is false and
    // would slip through as positive.
    if (xresolution <= 0 || yresolution <= 0 || pixelaspectratio <= 0.0f) {
        c->fail(request, RIE_RANGE,
                "resolution " + number(xresolution) + " x " + number(yresolution) +
                    " and pixel aspect ratio must be positive");
        return;
    }
    startRequest(*c, "Format");
    putSpaceInt(*c, xresolution);
    putSpaceInt(*c, yresolution);
    putSpaceFloat(*c, pixelaspectratio);
    c->endLine(request);
}

RtVoid RiPixelSamples(RtFloat xsamples, RtFloat ysamples) {
    const char* request = "RiPixelSamples";
    Context* c = plainRequest(request);
    if (c == nullptr || !finite(*c, request, "xsamples", xsamples) ||
        !finite(*c, request, "ysamples", ysamples)) {
        return;
    }
    // Fractions are allowed, so 0.5 passes while 0 does not. NaN has already been caught, as in
    // RiFormat.
    if (xsamples <= 0.0f || ysamples <= 0.0f) {
        c->fail(request, RIE_RANGE, "pixel samples must be positive");
        return;
    }
    startRequest(*c, "PixelSamples");
    putSpaceFloat(*c, xsamples);
    putSpaceFloat(*c, ysamples);
    c->endLine(request);
}

RtVoid RiDisplayV(char* name, RtToken type, RtToken mode, RtInt n, RtToken tokens[],
                  RtPointer params[]) {
    const char* request = "RiDisplay";
    Context* c = plainRequest(request);
    if (c == nullptr || !present(*c, request, "the image name", name) ||
        !present(*c, request, "the display type", type) ||
        !present(*c, request, "the display mode", mode) ||
        !parametersOk(*c, request, n, tokens, params, ItemCounts{})) {
        return;
    }
    startRequest(*c, "Display");
    putSpaceQuoted(*c, name);
    // Type and mode are words that streams repeat, so they go out as tokens that can be coded; the
    // image name above is a plain string.
    putSpaceToken(*c, type);
    putSpaceToken(*c, mode);
    putParameterList(*c);
    c->endLine(request);
}

RtVoid RiDisplay(char* name, RtToken type, RtToken mode, ...) {
    va_list args;
    va_start(args, mode);
    CollectedList list = collectList(args);
    va_end(args);
    RiDisplayV(name, type, mode, list.size(), list.tokens.data(), list.params.data());
}

RtVoid RiProjectionV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]) {
    namedRequest("RiProjection", "Projection", name, n, tokens, params);
}

RtVoid RiProjection(RtToken name, ...) {
    va_list args;
    va_start(args, name);
    CollectedList list = collectList(args);
    va_end(args);
    RiProjectionV(name, list.size(), list.tokens.data(), list.params.data());
}

RtVoid RiClipping(RtFloat hither, RtFloat yon) {
    const char* request = "RiClipping";
    Context* c = plainRequest(request);
    if (c == nullptr || !finite(*c, request, "hither", hither) ||
        !finite(*c, request, "yon", yon)) {
        return;
    }
    // The two distances only have to be finite; their order is not examined and they are written
    // as given.
    startRequest(*c, "Clipping");
    putSpaceFloat(*c, hither);
    putSpaceFloat(*c, yon);
    c->endLine(request);
}

RtVoid RiScreenWindow(RtFloat left, RtFloat right, RtFloat bottom, RtFloat top) {
    const char* request = "RiScreenWindow";
    Context* c = plainRequest(request);
    if (c == nullptr || !finite(*c, request, "left", left) ||
        !finite(*c, request, "right", right) || !finite(*c, request, "bottom", bottom) ||
        !finite(*c, request, "top", top)) {
        return;
    }
    startRequest(*c, "ScreenWindow");
    putSpaceFloat(*c, left);
    putSpaceFloat(*c, right);
    putSpaceFloat(*c, bottom);
    putSpaceFloat(*c, top);
    c->endLine(request);
}

RtVoid RiShutter(RtFloat opentime, RtFloat closetime) {
    const char* request = "RiShutter";
    Context* c = plainRequest(request);
    if (c == nullptr || !finite(*c, request, "the open time", opentime) ||
        !finite(*c, request, "the close time", closetime)) {
        return;
    }
    startRequest(*c, "Shutter");
    putSpaceFloat(*c, opentime);
    putSpaceFloat(*c, closetime);
    c->endLine(request);
}

// The parameter hides the helper number() inside this function, so messages here can't call it.
RtVoid RiFrameBegin(RtInt number) {
    const char* request = "RiFrameBegin";
    Context* c = plainRequest(request);
    if (c == nullptr) return;
    // A frame is accepted only with an empty block stack, so frames neither nest nor start inside
    // a world or attribute block.
    if (!c->blocks().empty()) {
        c->fail(request, RIE_NESTING,
                std::string("frames stand outside every block, and the ") +
                    blockName(c->blocks().back()) + " block is open");
        return;
    }
    startRequest(*c, "FrameBegin");
    putSpaceInt(*c, number);
    // Pushed after the line has been started and, in RiFrameEnd, popped before its line is
    // started. Both lines are thus begun at the same block depth. The other block pairs keep this
    // order.
    c->push(Block::Frame);
    c->endLine(request);
}

RtVoid RiFrameEnd(void) {
    const char* request = "RiFrameEnd";
    Context* c = plainRequest(request);
    if (c == nullptr || !closes(*c, request, Block::Frame)) return;
    c->pop();
    startRequest(*c, "FrameEnd");
    c->endLine(request);
}

RtVoid RiWorldBegin(void) {
    const char* request = "RiWorldBegin";
    Context* c = plainRequest(request);
    if (c == nullptr) return;
    const auto& blocks = c->blocks();
    // Accepted stacks are an empty one and one holding just a frame; frame plus attribute is
    // refused. Since the empty stack passes, blocks.back() in the message always has an element.
    if (!(blocks.empty() || (blocks.size() == 1 && blocks[0] == Block::Frame))) {
        c->fail(request, RIE_NESTING,
                std::string("the world block stands at the top or in a frame, and the ") +
                    blockName(blocks.back()) + " block is open");
        return;
    }
    startRequest(*c, "WorldBegin");
    c->push(Block::World);
    c->endLine(request);
}

RtVoid RiWorldEnd(void) {
    const char* request = "RiWorldEnd";
    Context* c = plainRequest(request);
    // An attribute block left open inside the world makes this fail, as World is then not the
    // innermost block. The stack stays unchanged, so the caller can still close the blocks in
    // order.
    if (c == nullptr || !closes(*c, request, Block::World)) return;
    c->pop();
    startRequest(*c, "WorldEnd");
    c->endLine(request);
}

RtVoid RiAttributeBegin(void) {
    const char* request = "RiAttributeBegin";
    Context* c = plainRequest(request);
    if (c == nullptr) return;
    startRequest(*c, "AttributeBegin");
    // No condition on the surrounding blocks except that it is not a motion block, so attribute
    // blocks may nest to any depth.
    c->push(Block::Attribute);
    c->endLine(request);
}

RtVoid RiAttributeEnd(void) {
    const char* request = "RiAttributeEnd";
    Context* c = plainRequest(request);
    if (c == nullptr || !closes(*c, request, Block::Attribute)) return;
    c->pop();
    startRequest(*c, "AttributeEnd");
    c->endLine(request);
}

RtVoid RiMotionBeginV(RtInt n, RtFloat times[]) {
    const char* request = "RiMotionBegin";
    // Calls streamFor, not plainRequest, so that a nested motion block gets the specific message
    // below.
    Context* c = streamFor(request);
    if (c == nullptr) return;
    if (c->inMotion()) {
        c->fail(request, RIE_NESTING, "a motion block is already open");
        return;
    }
    if (n < 1) {
        c->fail(request, RIE_RANGE, "a motion block needs at least one time, not " + number(n));
        return;
    }
    if (!present(*c, request, "the times", times) ||
        !finiteArray(*c, request, "times", times, static_cast<std::size_t>(n))) {
        return;
    }
    startRequest(*c, "MotionBegin");
    putSpaceFloats(*c, times, static_cast<std::size_t>(n));
    // Stores the number of times, which RiMotionEnd compares with the number of requests the block
    // received.
    c->beginMotion(n);
    c->endLine(request);
}

RtVoid RiMotionBegin(RtInt n, ...) {
    std::vector<RtFloat> times;
    bool representable = true;
    if (n > 0) {
        va_list args;
        va_start(args, n);
        times.reserve(static_cast<std::size_t>(n));
        for (RtInt i = 0; i < n; ++i) {
            // Floats passed through `...` arrive as doubles, so they must be fetched as double and
            // narrowed afterwards.
            double t = va_arg(args, double);
            // Converting a double beyond the float range is undefined; such a time is an error.
            if (!(std::fabs(t) <= FLT_MAX)) representable = false;
            // After the first bad time zeros are stored, which avoids the undefined conversion.
            // They are never written, because the function returns below.
            times.push_back(representable ? static_cast<RtFloat>(t) : 0.0f);
        }
        va_end(args);
    }
    if (!representable) {
        // If no stream is open, streamFor reports that instead, and the bad time is not mentioned.
        if (Context* c = streamFor("RiMotionBegin")) {
            c->fail("RiMotionBegin", RIE_MATH, "a time is not a finite single-precision number");
        }
        return;
    }
    // For n of 0 or less no argument was read. The null pointer does no harm, as RiMotionBeginV
    // rejects the count before it looks at the times.
    RiMotionBeginV(n, times.empty() ? nullptr : times.data());
}

RtVoid RiMotionEnd(void) {
    const char* request = "RiMotionEnd";
    // plainRequest would refuse this request, since the motion block it closes is still open.
    Context* c = streamFor(request);
    if (c == nullptr || !closes(*c, request, Block::Motion)) return;
    // Both numbers are read before endMotion, while the block they describe is still open.
    int times = c->motionTimes();
    int requests = c->motionRequests();
    // The block is closed in any case, so the rest of the stream stays well nested.
    c->endMotion();
    startRequest(*c, "MotionEnd");
    c->endLine(request);
    // Each time needs one request: two times with a single transform is an error. The report comes
    // after the MotionEnd line is written, so it does not stop the block from closing.
    if (requests != times) {
        c->fail(request, RIE_BADMOTION,
                "the motion block has " + number(times) + " times but holds " + number(requests) +
                    " requests");
    }
}

RtVoid RiTransform(RtMatrix transform) {
    transformRequest("RiTransform", "Transform", MotionKind::Transform, transform);
}

RtVoid RiConcatTransform(RtMatrix transform) {
    transformRequest("RiConcatTransform", "ConcatTransform", MotionKind::ConcatTransform,
                     transform);
}

RtVoid RiAttributeV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]) {
    namedRequest("RiAttribute", "Attribute", name, n, tokens, params);
}

RtVoid RiAttribute(RtToken name, ...) {
    va_list args;
    va_start(args, name);
    CollectedList list = collectList(args);
    va_end(args);
    RiAttributeV(name, list.size(), list.tokens.data(), list.params.data());
}

RtVoid RiOrientation(RtToken orientation) {
    const char* request = "RiOrientation";
    Context* c = plainRequest(request);
    if (c == nullptr || !present(*c, request, "the orientation", orientation)) return;
    startRequest(*c, "Orientation");
    // The word is passed on as a token and not compared with a list of known orientations.
    putSpaceToken(*c, orientation);
    c->endLine(request);
}

RtVoid RiSides(RtInt nsides) {
    const char* request = "RiSides";
    Context* c = plainRequest(request);
    if (c == nullptr) return;
    if (nsides != 1 && nsides != 2) {
        c->fail(request, RIE_RANGE, "sides must be 1 or 2, not " + number(nsides));
        return;
    }
    startRequest(*c, "Sides");
    putSpaceInt(*c, nsides);
    c->endLine(request);
}

RtVoid RiColor(RtColor color) {
    const char* request = "RiColor";
    Context* c = plainRequest(request);
    // An RtColor parameter is a pointer, so it can be null; three components are read from it.
    if (c == nullptr || !present(*c, request, "the colour", color) ||
        !finiteArray(*c, request, "colour", color, 3)) {
        return;
    }
    startRequest(*c, "Color");
    putSpaceFloats(*c, color, 3);
    c->endLine(request);
}

RtVoid RiSurfaceV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]) {
    namedRequest("RiSurface", "Surface", name, n, tokens, params);
}

RtVoid RiSurface(RtToken name, ...) {
    va_list args;
    va_start(args, name);
    CollectedList list = collectList(args);
    va_end(args);
    RiSurfaceV(name, list.size(), list.tokens.data(), list.params.data());
}

RtLightHandle RiLightSourceV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]) {
    const char* request = "RiLightSource";
    Context* c = plainRequest(request);
    if (c == nullptr || !present(*c, request, "the shader name", name) ||
        !parametersOk(*c, request, n, tokens, params, ItemCounts{})) {
        return nullptr;
    }
    // The number is drawn only after all checks have passed, so a failed call uses none up. The
    // same number goes into the stream and into the returned handle, which ties RiIlluminate to
    // this line.
    long long handle = c->newLight();
    startRequest(*c, "LightSource");
    putSpaceToken(*c, name);
    putSpaceInt(*c, handle);
    putParameterList(*c);
    c->endLine(request);
    return handleFor(handle);
}

RtLightHandle RiLightSource(RtToken name, ...) {
    va_list args;
    va_start(args, name);
    CollectedList list = collectList(args);
    va_end(args);
    return RiLightSourceV(name, list.size(), list.tokens.data(), list.params.data());
}

RtVoid RiIlluminate(RtLightHandle light, RtBoolean onoff) {
    const char* request = "RiIlluminate";
    Context* c = plainRequest(request);
    if (c == nullptr) return;
    long long handle = sequenceOf(light);
    // Tested before anything is written, so an unknown or null-derived number can't reach the
    // stream as a light reference.
    if (!c->isLight(handle)) {
        c->fail(request, RIE_BADHANDLE,
                "light handle " + number(handle) + " names no light source of this stream");
        return;
    }
    startRequest(*c, "Illuminate");
    putSpaceInt(*c, handle);
    // Any nonzero RtBoolean becomes 1, so the stream holds just 0 or 1.
    putSpaceInt(*c, onoff ? 1 : 0);
    c->endLine(request);
}

RtObjectHandle RiObjectBegin(void) {
    const char* request = "RiObjectBegin";
    Context* c = plainRequest(request);
    if (c == nullptr) return nullptr;
    // Searches the whole stack, not just the innermost block, so an object begun inside an
    // attribute block of another object is refused as well.
    if (c->contains(Block::Object)) {
        c->fail(request, RIE_NESTING, "object definitions do not nest");
        return nullptr;
    }
    long long handle = c->newObject();
    startRequest(*c, "ObjectBegin");
    putSpaceInt(*c, handle);
    c->push(Block::Object);
    c->endLine(request);
    // The caller gets the handle while the definition is still open; RiObjectInstance wants a
    // finished one, so it is of use after RiObjectEnd.
    return handleFor(handle);
}

RtVoid RiObjectEnd(void) {
    const char* request = "RiObjectEnd";
    Context* c = plainRequest(request);
    if (c == nullptr || !closes(*c, request, Block::Object)) return;
    c->pop();
    // Tells the context that the definition is complete. It stands after the nesting check, so a
    // misplaced RiObjectEnd does not finish an object.
    c->objectDone();
    startRequest(*c, "ObjectEnd");
    c->endLine(request);
}

RtVoid RiObjectInstance(RtObjectHandle object) {
    const char* request = "RiObjectInstance";
    Context* c = plainRequest(request);
    if (c == nullptr) return;
    long long handle = sequenceOf(object);
    // Accepts finished definitions, which include objects of an archive registered by
    // RiReadArchiveV, and refuses other numbers.
    if (!c->isObject(handle)) {
        c->fail(request, RIE_BADHANDLE,
                "object handle " + number(handle) + " names no finished object definition");
        return;
    }
    startRequest(*c, "ObjectInstance");
    putSpaceInt(*c, handle);
    c->endLine(request);
}

RtVoid RiNuPatchV(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
                  RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, RtInt n,
                  RtToken tokens[], RtPointer params[]) {
    const char* request = "RiNuPatch";
    Context* c = streamFor(request);
    if (c == nullptr || !c->motionAllows(request, MotionKind::NuPatch)) return;
    // Besides stating the rule, this keeps nu - uorder and nv - vorder from being negative when
    // they are turned into unsigned span counts below.
    if (uorder < 1 || vorder < 1 || nu < uorder || nv < vorder) {
        c->fail(request, RIE_RANGE,
                "need order >= 1 and at least order control points: nu " + number(nu) +
                    ", uorder " + number(uorder) + ", nv " + number(nv) + ", vorder " +
                    number(vorder));
        return;
    }
    // A knot vector has as many entries as control points plus order: nu 4 with uorder 4 means 8
    // knots. Each operand is widened before the addition, so the sum can't overflow an int.
    std::size_t uknots = static_cast<std::size_t>(nu) + static_cast<std::size_t>(uorder);
    std::size_t vknots = static_cast<std::size_t>(nv) + static_cast<std::size_t>(vorder);
    if (!knotsOk(*c, request, "uknot", uknot, uknots) ||
        !knotsOk(*c, request, "vknot", vknot, vknots) || !finite(*c, request, "umin", umin) ||
        !finite(*c, request, "umax", umax) || !finite(*c, request, "vmin", vmin) ||
        !finite(*c, request, "vmax", vmax)) {
        return;
    }
    ItemCounts counts;
    std::size_t uSpans = static_cast<std::size_t>(nu - uorder) + 1;
    std::size_t vSpans = static_cast<std::size_t>(nv - vorder) + 1;
    // One uniform item per span and one varying item per span corner. With nu 5, uorder 4, nv 4
    // and vorder 4 there are 2 by 1 spans, giving 2 uniform, 3 * 2 = 6 varying and 5 * 4 = 20
    // vertex items.
    counts.uniform = uSpans * vSpans;
    counts.varying = (uSpans + 1) * (vSpans + 1);
    counts.faceVarying = counts.varying;
    counts.vertex = static_cast<std::size_t>(nu) * static_cast<std::size_t>(nv);
    // positionsGiven searches the list that parametersOk has just stored, so these two can't
    // change places.
    if (!parametersOk(*c, request, n, tokens, params, counts) ||
        !positionsGiven(*c, request, {"P", "Pw", "Pz"})) {
        return;
    }
    startRequest(*c, "NuPatch");
    putSpaceInt(*c, nu);
    putSpaceInt(*c, uorder);
    putSpaceFloats(*c, uknot, uknots);
    putSpaceFloat(*c, umin);
    putSpaceFloat(*c, umax);
    putSpaceInt(*c, nv);
    putSpaceInt(*c, vorder);
    putSpaceFloats(*c, vknot, vknots);
    putSpaceFloat(*c, vmin);
    putSpaceFloat(*c, vmax);
    putParameterList(*c);
    c->motionWritten(MotionKind::NuPatch);
    c->endLine(request);
}

RtVoid RiNuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
                 RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, ...) {
    va_list args;
    // The interface puts a float before the `...`. GCC's and Clang's va_start find the variable
    // arguments from the call's registers and stack alone, whatever that parameter's type.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
    va_start(args, vmax);
#ifdef __clang__
#pragma clang diagnostic pop
#endif
    CollectedList list = collectList(args);
    va_end(args);
    RiNuPatchV(nu, uorder, uknot, umin, umax, nv, vorder, vknot, vmin, vmax, list.size(),
               list.tokens.data(), list.params.data());
}

RtVoid RiTrimCurve(RtInt nloops, RtInt ncurves[], RtInt order[], RtFloat knot[], RtFloat min[],
                   RtFloat max[], RtInt n[], RtFloat u[], RtFloat v[], RtFloat w[]) {
    const char* request = "RiTrimCurve";
    Context* c = plainRequest(request);
    if (c == nullptr) return;
    if (nloops < 0) {
        c->fail(request, RIE_RANGE, "negative loop count " + number(nloops));
        return;
    }
    std::size_t loops = static_cast<std::size_t>(nloops);
    // With no loops the array is not read, so a null pointer is acceptable. The same holds further
    // down for the arrays that depend on the curve count.
    if (loops > 0 && !present(*c, request, "ncurves", ncurves)) return;
    // The arrays give each other's lengths: the sum of ncurves is the length of order and n, and
    // their sums are the lengths of the rest. Each array must be checked before its total is used
    // to read the next.
    std::size_t curves = 0;
    for (std::size_t i = 0; i < loops; ++i) {
        if (ncurves[i] < 0) {
            c->fail(request, RIE_RANGE,
                    "ncurves[" + number(static_cast<long long>(i)) + "] is negative");
            return;
        }
        curves += static_cast<std::size_t>(ncurves[i]);
    }
    if (curves > 0 && (!present(*c, request, "order", order) || !present(*c, request, "n", n))) {
        return;
    }
    std::size_t orders = 0;
    std::size_t points = 0;
    for (std::size_t i = 0; i < curves; ++i) {
        if (order[i] < 1 || n[i] < order[i]) {
            c->fail(request, RIE_RANGE,
                    "curve " + number(static_cast<long long>(i)) + " has order " +
                        number(order[i]) + " and " + number(n[i]) +
                        " control points (need order >= 1 and n >= order)");
            return;
        }
        orders += static_cast<std::size_t>(order[i]);
        points += static_cast<std::size_t>(n[i]);
    }
    // Each curve has n + order knots, laid end to end in one array. Two curves with orders 3 and 2
    // and with 4 and 2 points need 5 + 6 = 11 knots, while u, v and w hold 6 values each.
    std::size_t knots = orders + points;
    if (curves > 0 && (!present(*c, request, "knot", knot) || !present(*c, request, "min", min) ||
                       !present(*c, request, "max", max) || !present(*c, request, "u", u) ||
                       !present(*c, request, "v", v) || !present(*c, request, "w", w))) {
        return;
    }
    // Possible only now that the totals are known. The curve limits have one entry per curve, the
    // coordinates one per control point.
    if (!finiteArray(*c, request, "knot", knot, knots) ||
        !finiteArray(*c, request, "min", min, curves) ||
        !finiteArray(*c, request, "max", max, curves) ||
        !finiteArray(*c, request, "u", u, points) || !finiteArray(*c, request, "v", v, points) ||
        !finiteArray(*c, request, "w", w, points)) {
        return;
    }
    startRequest(*c, "TrimCurve");
    putSpaceInts(*c, ncurves, loops);
    putSpaceInts(*c, order, curves);
    putSpaceFloats(*c, knot, knots);
    putSpaceFloats(*c, min, curves);
    putSpaceFloats(*c, max, curves);
    // n follows the limits here although it was needed early for the sizes; the order of output is
    // that of the request's arguments.
    putSpaceInts(*c, n, curves);
    putSpaceFloats(*c, u, points);
    putSpaceFloats(*c, v, points);
    putSpaceFloats(*c, w, points);
    c->endLine(request);
}

RtVoid RiPointsGeneralPolygonsV(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[],
                                RtInt n, RtToken tokens[], RtPointer params[]) {
    const char* request = "RiPointsGeneralPolygons";
    Context* c = streamFor(request);
    if (c == nullptr || !c->motionAllows(request, MotionKind::PointsGeneralPolygons)) return;
    if (npolys < 0) {
        c->fail(request, RIE_RANGE, "negative polygon count " + number(npolys));
        return;
    }
    std::size_t polygons = static_cast<std::size_t>(npolys);
    if (polygons > 0 &&
        (!present(*c, request, "nloops", nloops) || !present(*c, request, "nverts", nverts) ||
         !present(*c, request, "verts", verts))) {
        return;
    }
    // Sizes are found step by step: nloops sums to the length of nverts, and nverts sums to the
    // length of verts. For two polygons with nloops 1 2 and nverts 4 4 3 there are 3 loops and 11
    // corners.
    std::size_t loops = 0;
    for (std::size_t i = 0; i < polygons; ++i) {
        if (nloops[i] < 1) {
            c->fail(request, RIE_RANGE,
                    "nloops[" + number(static_cast<long long>(i)) + "] is " + number(nloops[i]) +
                        " (a polygon has at least one loop)");
            return;
        }
        loops += static_cast<std::size_t>(nloops[i]);
    }
    std::size_t corners = 0;
    for (std::size_t i = 0; i < loops; ++i) {
        if (nverts[i] < 1) {
            c->fail(request, RIE_RANGE,
                    "nverts[" + number(static_cast<long long>(i)) + "] is " + number(nverts[i]) +
                        " (a loop has at least one vertex)");
            return;
        }
        corners += static_cast<std::size_t>(nverts[i]);
    }
    // Starts at -1 so that a list without corners gives no vertices: converted to unsigned, -1
    // plus 1 wraps to 0.
    RtInt largest = -1;
    for (std::size_t i = 0; i < corners; ++i) {
        if (verts[i] < 0) {
            c->fail(request, RIE_RANGE,
                    "verts[" + number(static_cast<long long>(i)) + "] is negative");
            return;
        }
        if (verts[i] > largest) largest = verts[i];
    }
    ItemCounts counts;
    // The vertex count is not an argument but follows from the highest index used: a largest index
    // of 7 means 8 positions are read. Face-varying values come one per polygon corner instead, so
    // a shared vertex can have several.
    counts.uniform = polygons;
    counts.vertex = static_cast<std::size_t>(largest) + 1;
    counts.varying = counts.vertex;
    counts.faceVarying = corners;
    // The counts must be complete by this point, since they decide how many values are read from
    // each parameter array.
    if (!parametersOk(*c, request, n, tokens, params, counts) ||
        !positionsGiven(*c, request, {"P", "Pw"})) {
        return;
    }
    startRequest(*c, "PointsGeneralPolygons");
    putSpaceInts(*c, nloops, polygons);
    putSpaceInts(*c, nverts, loops);
    putSpaceInts(*c, verts, corners);
    putParameterList(*c);
    c->motionWritten(MotionKind::PointsGeneralPolygons);
    c->endLine(request);
}

RtVoid RiPointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[], ...) {
    va_list args;
    va_start(args, verts);
    CollectedList list = collectList(args);
    va_end(args);
    RiPointsGeneralPolygonsV(npolys, nloops, nverts, verts, list.size(), list.tokens.data(),
                             list.params.data());
}

}  // extern "C"
