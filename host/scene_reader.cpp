// Scene files: the JSON document described in docs/scene-format.md read into a Scene. The text is
// checked once and then read where it stands: numbers go straight into the host's arrays, and no
// tree of the document is built. The shapes are checked in scene_checks.cpp once every node exists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "host/internal/scene_impl.h"
#include "host/json_text.h"
#include "host/limits.h"
#include "host/primitives.h"
#include "host/scene.h"
#include "host/scene_buffers.h"
#include "host/scene_file.h"
#include "host/scene_loader.h"
#include "io/file_read.h"
#include "io/huge_pages.h"

namespace orvane::sceneload {

namespace {

// Turns scene text or a scene file into a finished Scene, or into an error message that says where
// in the document reading stopped. loadScene gets the bytes, loadText parses them and runs a
// Loader over a fresh Scene, and Loader::load takes settings, nodes, connections, sets and the
// active camera in that order, because later parts look up what earlier ones made. Values pass
// through convert, which picks a reader by attribute type or takes an array from a buffer file.
// Place objects on the stack name the spot being read, and fail throws a LoadFailure that loadText
// catches. The caller's scene is replaced only after the whole load has succeeded.
constexpr const char* FormatName = "orvane-scene";
constexpr int FormatVersion = 1;

// The same mark as it stands in JSON text.
constexpr std::string_view OverflowMarkText = "\"\\u0001orvane number out of range: ";

// Compares the raw JSON text, opening quote and escape sequence included, so no string has to be
// unescaped just to look for the mark.
bool isMarkedOverflow(const Ref& j) {
    return j.isStringText() && j.text().substr(0, OverflowMarkText.size()) == OverflowMarkText;
}

// Strings as the scene reader has always seen them: a number too large for a double reads as a
// string that names it.
bool isString(const Ref& j) {
    return j.isStringText() || (j.isNumberText() && j.number().kind == Kind::Overflow);
}
// A number that overflowed has no string of its own, so one is put together from the mark and the
// digits as written: 1e999 becomes the mark followed by 1e999, the same form parseMarked writes
// into text.
std::string stringOf(const Ref& j) {
    if (j.isStringText()) return j.string();
    return std::string(OverflowMark) + std::string(j.text());
}
// Goes by the kind, not the value: a Kind::Float that happens to hold 2 does not count. inferType
// therefore makes such a value a Double, while Loader::integer would still accept it.
bool isWhole(const Number& n) { return n.kind == Kind::Integer || n.kind == Kind::Unsigned; }
// The value of an object's key, or the null reference when it has none.
Ref member(const Ref& object, std::string_view key) {
    // The null reference fails isString and isArray like a value of the wrong type does, so
    // callers can send a missing key and a wrong type down one error path.
    const std::optional<Ref> found = object.find(key);
    return found ? *found : Ref();
}
bool has(const Ref& object, std::string_view key) { return object.find(key).has_value(); }

const char* jsonKind(const Ref& j) {
    // An oversized number can arrive as a bare token or as a marked string. The test here and the
    // shared case for Kind::Overflow below describe both forms with the same words.
    if (isMarkedOverflow(j)) return "a string";
    switch (j.kind()) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return "a boolean";
        case Kind::Integer:
        case Kind::Unsigned:
            return "an integer";
        case Kind::Float:
            return "a number";
        case Kind::Overflow:
        case Kind::String:
            return "a string";
        case Kind::Array:
            return "an array";
        case Kind::Object:
            return "an object";
    }
    return "an unsupported value";
}
// Parses text with nlohmann-json, numbers too large for a double turned into marked strings.
// False, with the reader's position and reason, for text that is no JSON; `result` may be null.
bool parseMarked(const std::string& text, Json* result, std::string& marked, std::size_t& position,
                 std::string& reason) {
    // Each pass that stops at an oversized number replaces that token with a marked string in a
    // copy and parses again from the start, so a text with two such numbers takes three passes.
    // The replacement is a string, so the same token cannot stop the next pass and the loop comes
    // to an end.
    const std::string* source = &text;
    for (;;) {
        // A pass that failed may have left part of a document behind, so the next one starts from
        // an empty value.
        if (result) *result = Json();
        JsonReader reader(result);
        if (Json::sax_parse(*source, &reader)) return true;
        const std::string& token = reader.overflow();
        const std::size_t end = reader.position();
        // The token must stand directly before the reader's position; otherwise the failure is an
        // ordinary syntax error. In [1e999] the token has 5 characters and ends at 6, so the
        // characters from 1 up to 6 are compared and then replaced.
        if (!token.empty() && end >= token.size() &&
            source->compare(end - token.size(), token.size(), token) == 0) {
            // The text is copied at the first oversized number and later passes edit that copy, so
            // a text without one is parsed where it stands.
            if (source != &marked) marked = text;
            // The first character of the mark is a control character, which JSON text may hold
            // only as an escape. It is written out as one here, and the rest of the mark follows
            // unchanged.
            marked.replace(end - token.size(), token.size(),
                           "\"\\u0001" + std::string(OverflowMark.substr(1)) + token + "\"");
            source = &marked;
            continue;
        }
        position = reader.position();
        reason = reader.reason();
        // An empty `marked` tells the caller that the position counts in the original text; a
        // filled one means that it counts in the altered copy, where replacements have shifted
        // what follows them. syntaxError chooses the text for its line and column by this.
        if (source != &marked) marked.clear();
        return false;
    }
}

std::string fullDump(const Ref& j);

// The value as nlohmann-json writes it, for messages, cut to a length a message can hold.
std::string dump(const Ref& j) {
    // A long array or object is cut from its raw text. fullDump would parse the whole of it again
    // for a message that shows a small part.
    if (j.isStructured() && j.text().size() > 1000) return quoteCut(std::string(j.text()));
    return quoteCut(fullDump(j));
}

std::string fullDump(const Ref& j) {
    // A value that is not a number keeps the default Number, which matches none of the number
    // cases below, and so goes on to the string and parsing branches.
    const Number n = j.isNumberText() ? j.number() : Number();
    switch (n.kind) {
        case Kind::Integer:
            return Json(n.integer).dump();
        case Kind::Unsigned:
            return Json(n.unsignedInteger).dump();
        case Kind::Float:
            return Json(n.value).dump();
        case Kind::Overflow:
            return Json(stringOf(j)).dump();
        default:
            break;
    }
    if (j.isStringText()) return Json(j.string()).dump();
    // Arrays, objects, booleans and null are parsed and written out again, which evens out the
    // spacing of the file. Should that parse fail, the text is shown as it stands, so a message
    // still has something to quote.
    Json parsed;
    std::string marked, reason;
    std::size_t position = 0;
    if (!parseMarked(std::string(j.text()), &parsed, marked, position, reason))
        return std::string(j.text());
    return parsed.dump();
}

// Line and column (both from 1) of the character before byte `position` (the parser's position
// is one past the offending character).
std::pair<int, int> lineAndColumn(const std::string& text, std::size_t position) {
    int line = 1, column = 0;
    const std::size_t end = std::min(position, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return {line, std::max(column, 1)};
}

// Byte position one past the bracket that opens level MaxNesting + 1 outside strings, or npos.
std::size_t nestingTooDeepAt(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped with it, so an escaped quote does not end
            // the string. Without this, brackets inside the rest of the string would be counted as
            // nesting.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Returns the one-past form that lineAndColumn takes: with a limit of 2, three opening
            // brackets in a row give 3.
            if (++depth > MaxNesting) return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::string::npos;
}

// The message for text that is no JSON a scene file can hold, with its line and column.
std::string syntaxError(const std::string& text, const std::string& sourceName,
                        const jsontext::Document& doc) {
    // `position` is one past the character to point at. Callers that hold the index of the
    // character itself, as for the document's problem and for a NUL byte, therefore add 1.
    auto at = [&](const std::string& source, std::size_t position) {
        const auto [line, column] = lineAndColumn(source, position);
        return sourceName + ": line " + std::to_string(line) + ", column " +
               std::to_string(column) + ": invalid JSON: ";
    };
    // The first reason found wins: the document's own problem, then the nesting, and last
    // nlohmann-json, which is run here just for its message and is given no result to fill.
    if (const auto& [position, what] = doc.problem(); !what.empty())
        return at(text, position + 1) + what;
    if (const std::size_t deep = nestingTooDeepAt(text); deep != std::string::npos) {
        return at(text, deep) + "nested deeper than " + std::to_string(MaxNesting) + " levels";
    }
    std::string marked, reason;
    std::size_t position = 0;
    const bool parsed = parseMarked(text, nullptr, marked, position, reason);
    // nlohmann-json reads no further than a NUL byte, so one before its error is the error.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos && (parsed || nul < position))
        return at(text, nul + 1) + "a NUL byte; a scene file holds text only";
    if (parsed) {
        // The check and nlohmann-json disagree; refuse rather than read text the check did not
        // accept.
        return sourceName + ": invalid JSON";
    }
    return at(marked.empty() ? text : marked, position) + quoteCut(reason, 200);
}

}  // namespace

std::string inQuotes(const std::string& text) { return "\"" + quoteCut(text) + "\""; }

// The key alone decides; its value and the other keys are checked in readBuffer. readAttribute
// relies on this test to tell a buffer from the {"type", "value"} form, since both are objects.
bool Loader::isBufferRef(const Ref& j) { return j.isObject() && has(j, "buffer"); }

void Loader::account(std::uint64_t count, std::size_t elementBytes) {
    // Worked in doubles, so an enormous count loses precision instead of wrapping round to a small
    // total. arrayBytes_ grows over the whole load, which means that many arrays can be refused
    // together where each one would pass alone. Call this before reserving the memory it stands
    // for.
    const double bytes = static_cast<double>(count) * static_cast<double>(elementBytes);
    arrayBytes_ += bytes;
    if (const auto problem = memoryProblem(
            "an array of " + std::to_string(count) + " elements (with the arrays before it)",
            arrayBytes_, memory_))
        fail(*problem);
}

// Stops at the first key outside the list, so a misspelt key fails the load rather than being
// passed over. It does not ask for keys that are absent; callers check for those they need.
void Loader::checkKeys(const Ref& object, std::initializer_list<const char*> known) {
    for (const auto& [key, value] : object.members()) {
        const auto& name = key;  // a lambda may not capture a structured binding before C++20
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; })) {
            std::string list;
            for (const char* k : known) list += (list.empty() ? "" : ", ") + inQuotes(k);
            fail("unknown key " + inQuotes(key) + " (expected " + list + ")");
        }
    }
}

// Refuses both forms of an oversized number with one message. The readers call it before their own
// type tests; in the other order a marked string would be reported as a string where a number was
// expected, and the real cause would be lost.
void Loader::rejectOverflow(const Ref& j, const Number& n) {
    if (n.kind == Kind::Overflow) {
        fail("number out of range: " + std::string(j.text()) + " is too large for a double");
    }
    // Only a string can carry the mark; numbers, which are most values, skip the look.
    if (n.kind == Kind::Null && isMarkedOverflow(j)) {
        // Cutting off the mark leaves the digits as they were written.
        fail("number out of range: " + stringOf(j).substr(OverflowMark.size()) +
             " is too large for a double");
    }
}

double Loader::number(const Ref& j, const Number& n) {
    rejectOverflow(j, n);
    // Kind::Null means here that the value is not a number, whatever else it is, so jsonKind is
    // asked for the word to show. Whole numbers pass too, and their value is returned as a double.
    if (n.kind == Kind::Null) fail(std::string("expected a number, got ") + jsonKind(j));
    return n.value;
}

double Loader::finiteNumber(const Ref& j, const Number& n) {
    const double value = number(j, n);
    if (!std::isfinite(value)) fail("number is not finite");
    return value;
}

// Accepts a whole number in any of three kinds and compares it in that kind's own type before
// narrowing. 3000000000 is above the largest int, 2147483647, and is refused rather than wrapped
// to a negative number.
int Loader::integer(const Ref& j) {
    const Number n = j.number();
    rejectOverflow(j, n);
    if (n.kind == Kind::Null) fail(std::string("expected an integer, got ") + jsonKind(j));
    if (n.kind == Kind::Unsigned) {
        if (n.unsignedInteger > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            fail("integer out of range: " + dump(j));
        }
        return static_cast<int>(n.unsignedInteger);
    }
    if (n.kind == Kind::Integer) {
        if (n.integer < std::numeric_limits<int>::min() ||
            n.integer > std::numeric_limits<int>::max()) {
            fail("integer out of range: " + dump(j));
        }
        return static_cast<int>(n.integer);
    }
    // A floating-point value passes when it has no fraction: 3.0 gives 3 and 3.5 fails. The range
    // test must stay ahead of the cast, because converting a double outside the range of int is
    // undefined behaviour.
    const double v = n.value;
    if (!std::isfinite(v) || v != std::floor(v)) fail("expected an integer, got " + dump(j));
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        fail("integer out of range: " + dump(j));
    }
    return static_cast<int>(v);
}

float Loader::floatNumber(const Ref& j) {
    const double v = finiteNumber(j);
    // The size is tested while the value is still a double: 1e39 is an ordinary double but lies
    // above the largest float, about 3.4e38. Losing precision in the cast is accepted, leaving the
    // range is not.
    if (std::fabs(v) > std::numeric_limits<float>::max()) {
        fail("number out of range for a float: " + dump(j));
    }
    return static_cast<float>(v);
}

namespace {

// Up to `most` elements of a small array read in one walk, each number read once; `count` is
// the array's length. The array's end is noted so that an enclosing walk does not read it again.
struct Components {
    Ref refs[4];
    Number numbers[4];
    std::size_t count = 0;
};
// If the array holds more than `most` values, the refs and numbers come back empty and the count
// is the full length: with `most` at 3, [1, 2, 3, 4] gives a count of 4. Callers must therefore
// check the count before they touch refs or numbers.
Components components(const Ref& j, std::size_t most) {
    Components c;
    Elements e = j.elements();
    for (; !e.done(); e.next(), ++c.count) {
        if (c.count == most) return Components{{}, {}, j.size()};
        c.refs[c.count] = e.current();
        c.numbers[c.count] = e.current().number();
    }
    // The finished walk stands on the closing bracket, so the array ends one byte further on. The
    // early return above cannot note this, as it leaves before reaching the bracket.
    j.setEnd(e.current().position() + 1);
    return c;
}

}  // namespace

Double3 Loader::triple(const Ref& j) {
    // A value that is no array gives a count of 0. The test below asks isArray again so that the
    // message can name the kind in that case and the number of values otherwise.
    const Components c = j.isArray() ? components(j, 3) : Components();
    if (!j.isArray() || c.count != 3) {
        fail(std::string("expected 3 numbers [x, y, z], got ") +
             (j.isArray() ? std::to_string(c.count) + " values" : jsonKind(j)));
    }
    Double3 out;
    std::size_t i = 0;
    // The counter is declared before the Place built on it, and the loop advances that same
    // variable, so one Place serves all three numbers. Keep this order when changing the loop, or
    // the index in a message will no longer match the element that failed.
    Place p(*this, "index", i);
    for (; i < 3; ++i) out[i] = finiteNumber(c.refs[i], c.numbers[i]);
    return out;
}

Point Loader::point(const Ref& j, bool allowWeight) {
    const Components c = j.isArray() ? components(j, 4) : Components();
    const bool sizeOk = j.isArray() && (c.count == 3 || (allowWeight && c.count == 4));
    if (!sizeOk) {
        fail(std::string("expected ") + (allowWeight ? "[x, y, z] or [x, y, z, w]" : "[x, y, z]") +
             ", got " + (j.isArray() ? std::to_string(c.count) + " values" : jsonKind(j)));
    }
    // An absent weight stays 1: [2, 3, 4] gives the point (2, 3, 4, 1). A weight that is given is
    // stored as read, and the three coordinates are not multiplied by it.
    double v[4] = {0, 0, 0, 1};
    std::size_t i = 0;
    Place p(*this, "component", i);
    for (; i < c.count; ++i) v[i] = finiteNumber(c.refs[i], c.numbers[i]);
    return Point{v[0], v[1], v[2], v[3]};
}

FloatVector Loader::vector(const Ref& e) {
    const Components c = e.isArray() ? components(e, 3) : Components();
    if (!e.isArray() || c.count != 3) {
        fail(std::string("expected [x, y, z], got ") +
             (e.isArray() ? std::to_string(c.count) + " values" : jsonKind(e)));
    }
    FloatVector v;
    // Pointers to the three members let one loop fill them by index, so the counter behind the
    // Place also names the failing component. The range test repeats that of floatNumber because
    // the number has already been read by components and need not be read again.
    float* out[3] = {&v.x, &v.y, &v.z};
    std::size_t i = 0;
    Place p(*this, "component", i);
    for (; i < 3; ++i) {
        const double d = finiteNumber(c.refs[i], c.numbers[i]);
        if (std::fabs(d) > std::numeric_limits<float>::max()) {
            fail("number out of range for a float: " + dump(c.refs[i]));
        }
        *out[i] = static_cast<float>(d);
    }
    return v;
}

namespace {

// The values of large arrays without messages, for readers working at once: each gives what
// the Loader's reader of that kind gives, or false where that reader would refuse the value (the
// array is then read again by one reader, which says why).
namespace quiet {

// The three usable kinds are named one by one, which refuses oversized numbers and values that are
// no number at all without a look at their text.
bool finite(const Number& n, double& out) {
    if (n.kind != Kind::Integer && n.kind != Kind::Unsigned && n.kind != Kind::Float) return false;
    if (!std::isfinite(n.value)) return false;
    out = n.value;
    return true;
}

bool toFloat(const Number& n, float& out) {
    double d;
    if (!finite(n, d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(d);
    return true;
}

// Has to agree with Loader::integer. If this accepted more, a large array could pass where a small
// one with the same value fails; if it accepted less, the cost would be a second, serial reading
// of the array.
bool integer(const Ref& j, int& out) {
    const Number n = j.number();
    constexpr auto Low = std::numeric_limits<int>::min(), High = std::numeric_limits<int>::max();
    if (n.kind == Kind::Unsigned) {
        if (n.unsignedInteger > static_cast<std::uint64_t>(High)) return false;
        out = static_cast<int>(n.unsignedInteger);
        return true;
    }
    if (n.kind == Kind::Integer) {
        if (n.integer < Low || n.integer > High) return false;
        out = static_cast<int>(n.integer);
        return true;
    }
    if (n.kind != Kind::Float) return false;
    const double v = n.value;
    if (!std::isfinite(v) || v != std::floor(v) || v < Low || v > High) return false;
    out = static_cast<int>(v);
    return true;
}

bool floatNumber(const Ref& j, float& out) { return toFloat(j.number(), out); }
bool finiteNumber(const Ref& j, double& out) { return finite(j.number(), out); }

// Takes no flag for the weight, because convert allows one in every element of a point array.
bool point(const Ref& j, Point& out) {
    if (!j.isArray()) return false;
    const Components c = components(j, 4);
    if (c.count != 3 && c.count != 4) return false;
    double v[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < c.count; ++i)
        if (!finite(c.numbers[i], v[i])) return false;
    out = Point{v[0], v[1], v[2], v[3]};
    return true;
}

bool vector(const Ref& j, FloatVector& out) {
    if (!j.isArray()) return false;
    const Components c = components(j, 3);
    if (c.count != 3) return false;
    // When a later component is refused, `out` has been partly written. readInParallel gives up
    // the whole run in that case, so the half-filled value is not used.
    return toFloat(c.numbers[0], out.x) && toFloat(c.numbers[1], out.y) &&
           toFloat(c.numbers[2], out.z);
}

}  // namespace quiet

// Arrays of at least this many elements are read by several threads at once.
constexpr std::size_t parallelReadElements = std::size_t(1) << 16;

// The elements of a large array read by up to `threads` readers at once, each over a run of
// them, with `read` (one of the quiet readers); nothing when the array can't be split or a run
// holds anything its reader refuses, for the caller to read it whole.
template <class T, class Read>
std::optional<std::vector<T>> readInParallel(const Ref& j, std::size_t count, unsigned threads,
                                             bool nested, Read read) {
    // An empty result is not an error. It also stands for a small array, a single thread or an
    // array that cannot be split in two, and convert then reads the array on one thread.
    if (count < parallelReadElements || threads < 2) return std::nullopt;
    const std::vector<ElementRun> runs = j.runs(threads, nested);
    if (runs.size() < 2) return std::nullopt;
    std::vector<std::vector<T>> pieces(runs.size());
    // Holds char and not bool: std::vector<bool> packs its flags into shared words, and threads
    // that set neighbouring flags would race. The flags start at 0, so a run that returns early
    // counts as failed without further work.
    std::vector<char> whole(runs.size(), 0);
    auto readRun = [&](std::size_t r) {
        std::vector<T>& piece = pieces[r];
        // The 16 spare places allow for runs of slightly different length: 65536 elements in 4
        // runs reserve 16400 places each. A longer run still works, at the price of a
        // reallocation.
        piece.reserve(count / runs.size() + 16);
        Elements e = j.elements(runs[r]);
        for (; !e.done(); e.next()) {
            T value;
            if (!read(e.current(), value)) return;
            piece.push_back(value);
        }
        // The walk must end exactly where the run was to stop. Ending elsewhere means that the run
        // was cut at a place the elements do not agree with, and its values cannot be relied on.
        whole[r] = e.current().position() == runs[r].stop ? 1 : 0;
    };
    fileio::sideBySide(runs.size(), readRun);

    std::size_t total = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (!whole[r]) return std::nullopt;
        total += pieces[r].size();
    }
    // A last check across the runs: together they must hold as many elements as the array has,
    // which shows that none was dropped or read twice at a seam.
    if (total != count) return std::nullopt;
    std::vector<T> out;
    fileio::reserveHuge(out, count);
    // Joined in run order, which is the order of the elements in the document. Swapping with an
    // empty vector frees each piece as soon as it has been copied, so the pieces and the result
    // are not both held in full at the end.
    for (std::vector<T>& piece : pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
        std::vector<T>().swap(piece);
    }
    return out;
}

}  // namespace

Value Loader::convert(const Ref& j, AttrType type) {
    // Done before the choice of type, because isString also holds for an oversized number: without
    // this the String case would store the marked text as if the file had written it.
    rejectOverflow(j, j.isNumberText() ? j.number() : Number());
    // Reads an array with two readers of one kind: quietRead on several threads, and `read` on
    // this thread when that gives nothing, so that a failure names its index. The array is charged
    // to the memory total once, ahead of both, so reading it twice does not count it twice.
    auto elements = [&](auto read, auto quietRead, bool nested) {
        if (!j.isArray()) fail(std::string("expected an array, got ") + jsonKind(j));
        using T = decltype(read(j));
        std::vector<T> out;
        account(j.size(), sizeof(T));
        // The thread limit is looked up just for large arrays, and an invalid setting fails the
        // load here. The count is held to 64 whatever the setting says.
        if (j.size() >= parallelReadElements) {
            const Limit threads = readThreadsLimit();
            if (!threads.error.empty()) fail(threads.error);
            const auto count = static_cast<unsigned>(std::min<std::uint64_t>(threads.value, 64));
            if (auto parallel = readInParallel<T>(j, j.size(), count, nested, quietRead))
                return std::move(*parallel);
        }
        fileio::reserveHuge(out, j.size());
        std::size_t i = 0;
        Place p(*this, "index", i);
        for (Elements e = j.elements(); !e.done(); e.next(), ++i) out.push_back(read(e.current()));
        return out;
    };
    const bool array = type == AttrType::IntArray || type == AttrType::FloatArray ||
                       type == AttrType::DoubleArray || type == AttrType::PointArray ||
                       type == AttrType::VectorArray;
    // Buffers are dealt with first because they are JSON objects, which no case of the switch
    // accepts. They can fill the array types alone; a single number or string has to stand in the
    // scene file.
    if (isBufferRef(j)) {
        if (array) return readBuffer(j, type);
        fail(std::string("a buffer holds an array, but this attribute is of type ") +
             attrTypeName(type));
    }
    switch (type) {
        case AttrType::Bool:
            if (!j.isBool()) fail(std::string("expected true or false, got ") + jsonKind(j));
            return j.boolean();
        case AttrType::Int:
            return integer(j);
        case AttrType::Double:
            return finiteNumber(j);
        case AttrType::String: {
            if (!isString(j)) fail(std::string("expected a string, got ") + jsonKind(j));
            std::string s = stringOf(j);
            if (s.find('\0') != std::string::npos) {
                fail("a string cannot contain a NUL character");
            }
            return s;
        }
        // The frame number is paired with unit_, which readSettings may change, so the settings
        // have to be read before any node.
        case AttrType::Time:
            return Time(finiteNumber(j), unit_);
        case AttrType::Double3:
            return triple(j);
        case AttrType::Matrix: {
            // The length is checked in advance, so the loop can run to 16 without asking whether
            // the walk is done. Element i goes to row i / 4 and column i % 4: element 7 lands in
            // row 1, column 3.
            const std::size_t size = j.isArray() ? j.size() : 0;
            if (!j.isArray() || size != 16) {
                fail(std::string("expected a matrix of 16 numbers (row by row), got ") +
                     (j.isArray() ? std::to_string(size) + " values" : jsonKind(j)));
            }
            Matrix m;
            std::size_t i = 0;
            Place p(*this, "index", i);
            for (Elements e = j.elements(); i < 16; e.next(), ++i)
                m(i / 4, i % 4) = finiteNumber(e.current());
            return m;
        }
        case AttrType::IntArray:
            return IntArray(
                elements([&](const Ref& e) { return integer(e); }, quiet::integer, false));
        case AttrType::FloatArray:
            return FloatArray(
                elements([&](const Ref& e) { return floatNumber(e); }, quiet::floatNumber, false));
        case AttrType::DoubleArray:
            return DoubleArray(elements([&](const Ref& e) { return finiteNumber(e); },
                                        quiet::finiteNumber, false));
        // The last argument is true where the elements are arrays themselves; it is handed on to
        // the splitting of the text, which has to find the seams between them.
        case AttrType::PointArray:
            return PointArray(
                elements([&](const Ref& e) { return point(e, true); }, quiet::point, true));
        case AttrType::VectorArray:
            return FloatVectorArray(
                elements([&](const Ref& e) { return vector(e); }, quiet::vector, true));
        case AttrType::Message:
        case AttrType::Compound:
            break;
    }
    fail(std::string("a ") + attrTypeName(type) + " attribute holds no value");
}

// The type a new attribute gets from its JSON value; ambiguous values need the explicit form.
AttrType Loader::inferType(const Ref& j) {
    rejectOverflow(j, j.isNumberText() ? j.number() : Number());
    // A buffer states the type of its elements, so nothing has to be guessed from data and the
    // file is not opened yet.
    if (isBufferRef(j)) return buffers::attrTypeOf(bufferStorage(j));
    if (j.isBool()) return AttrType::Bool;
    const Number n = j.isNumberText() ? j.number() : Number();
    if (isWhole(n)) return AttrType::Int;
    if (n.kind == Kind::Float) return AttrType::Double;
    if (isString(j)) return AttrType::String;
    if (j.isArray() && !j.empty()) {
        std::size_t count = 0;
        bool numbers = true, ints = true;
        for (Elements e = j.elements(); !e.done(); e.next(), ++count) {
            const Number en = e.current().isNumberText() ? e.current().number() : Number();
            numbers = numbers && en.kind != Kind::Null && en.kind != Kind::Overflow;
            ints = ints && isWhole(en);
        }
        // Length is weighed before the kind of number: [1, 2, 3] becomes a Double3 although its
        // values are whole, [1, 2, 3, 4] an IntArray and [1, 2.5] a DoubleArray. An integer array
        // of 3 or 16 elements therefore needs its type written out.
        if (numbers) {
            if (count == 3) return AttrType::Double3;
            if (count == 16) return AttrType::Matrix;
            return ints ? AttrType::IntArray : AttrType::DoubleArray;
        }
        // The first element alone decides, and convert checks the others later. Arrays within an
        // array are taken as points, so a vector array has to be named by its type.
        if (j.at(0).isArray()) return AttrType::PointArray;
    }
    fail(std::string("cannot tell the type of a new attribute from ") + jsonKind(j) +
         (j.isArray() && j.empty() ? " that is empty" : "") +
         "; write {\"type\": ..., \"value\": ...}");
}

buffers::Storage Loader::bufferStorage(const Ref& j) {
    const Ref type = member(j, "type");
    buffers::Storage storage;
    // One test covers a missing type, a type that is no string and a name that is not known. The
    // message then tells them apart by whether there is a string to quote.
    if (!isString(type) || !buffers::storageFromName(stringOf(type), storage)) {
        Place p(*this, "type");
        fail(std::string(type.isStringText() || isString(type) ? "unknown buffer type " + dump(type)
                                                               : "needs a buffer \"type\"") +
             " (int32, float32, float64, float64x3, float64x4, float32x3)");
    }
    return storage;
}

namespace {

// The index of the first of `n` elements from `first` on that holds a number that is not finite;
// -1 when all are finite.
std::size_t firstNotFinite(const Value& value, std::size_t first, std::size_t n) {
    // The index returned counts from the start of the array, not from `first`, so readBuffer can
    // report it as it is. The elements asked for must exist. Types without a branch, such as
    // IntArray, have nothing to test and give -1.
    return std::visit(
        [&](const auto& array) -> std::size_t {
            using T = std::decay_t<decltype(array)>;
            const std::size_t last = first + n;
            if constexpr (std::is_same_v<T, FloatArray> || std::is_same_v<T, DoubleArray>) {
                for (std::size_t i = first; i < last; ++i)
                    if (!std::isfinite(array[i])) return i;
            } else if constexpr (std::is_same_v<T, PointArray>) {
                for (std::size_t i = first; i < last; ++i) {
                    const Point& p = array[i];
                    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) ||
                        !std::isfinite(p.w))
                        return i;
                }
            } else if constexpr (std::is_same_v<T, FloatVectorArray>) {
                for (std::size_t i = first; i < last; ++i) {
                    const FloatVector& v = array[i];
                    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return i;
                }
            }
            return static_cast<std::size_t>(-1);
        },
        value);
}

}  // namespace

// An array from a buffer file beside the scene file, every bound checked before anything is read.
Value Loader::readBuffer(const Ref& j, AttrType type) {
    checkKeys(j, {"buffer", "offset", "count", "type"});
    const Ref nameRef = member(j, "buffer");
    const std::string name = isString(nameRef) ? stringOf(nameRef) : std::string();
    {
        Place p(*this, "buffer");
        // The two dot names and both separators are refused, so the name can only stand for one
        // entry of the folder. The character set is built with its length, 3, because the NUL
        // inside it would otherwise end the string early.
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
            fail("expected the name of a file beside the scene file, got " + dump(nameRef));
        }
    }
    auto whole = [&](const char* key, bool required) -> std::uint64_t {
        const std::optional<Ref> value = j.find(key);
        Place p(*this, key);
        if (!value) {
            if (required) fail("is missing");
            return 0;
        }
        // Zero passes as either whole kind, and beyond that Kind::Unsigned is required. So -1 is
        // refused, and so is 4.0, which loader code elsewhere would take as an integer.
        const Number n = value->isNumberText() ? value->number() : Number();
        if (n.kind == Kind::Unsigned) return n.unsignedInteger;
        if (n.kind == Kind::Integer && n.integer == 0) return 0;
        fail("expected a whole number from 0, got " + dump(*value));
    };
    const std::uint64_t offset = whole("offset", false);
    // The count has no default. An absent offset means the start of the file.
    const std::uint64_t count = whole("count", true);
    const buffers::Storage storage = bufferStorage(j);
    if (!buffers::fits(storage, type)) {
        Place p(*this, "type");
        fail(std::string("a buffer of ") + buffers::storageName(storage) +
             " cannot hold an attribute of type " + attrTypeName(type) + " (use " +
             buffers::storagesFor(type) + ")");
    }
    Place place(*this, "buffer " + inQuotes(name));
    const std::uint64_t elementBytes = buffers::elementBytes(storage);
    // Checked by division, since the product could wrap: with 8-byte elements a count of 2^61
    // would give 0 bytes and pass the length test below, while the limit here is 2^61 - 1. The
    // second bound leaves room for 32 bytes an element in a size_t.
    if (count > std::numeric_limits<std::uint64_t>::max() / elementBytes ||
        count > std::numeric_limits<std::size_t>::max() / 32) {
        fail("count " + std::to_string(count) + " is too large: " + std::to_string(count) +
             " elements of " + std::to_string(elementBytes) + " bytes overflow");
    }
    const std::uint64_t bytes = count * elementBytes;
    // Charged by the size of an element in memory, and before the file is looked up, so an
    // excessive count is refused without touching the disk.
    account(count, type == AttrType::PointArray    ? sizeof(Point)
                   : type == AttrType::VectorArray ? sizeof(FloatVector)
                   : type == AttrType::DoubleArray ? sizeof(double)
                                                   : sizeof(float));

    // A file is opened once for each name and kept in buffers_ with its size. Attributes that
    // share a buffer share the descriptor, and their bounds are checked against the size seen at
    // the first opening.
    auto found = buffers_.find(name);
    if (found == buffers_.end()) {
        // The name holds no separator, but it may be a link: what it leads to must still be a
        // file of the scene's folder, or a scene could read any file its user may read.
        namespace fs = std::filesystem;
        const fs::path folder = bufferDir_.empty() ? fs::path(".") : bufferDir_;
        std::error_code ec;
        const fs::path target = fs::canonical(folder / name, ec);
        if (ec) fail("cannot open: " + ec.message());
        // The folder is resolved as well, because it may itself be reached through a link.
        // Comparing a resolved file with an unresolved folder would then refuse files that do lie
        // in it.
        const fs::path canonicalFolder = fs::canonical(folder, ec);
        if (ec || target.parent_path() != canonicalFolder) {
            fail(
                "is a link to " + target.string() +
                ", outside the scene file's folder; a buffer must be a file beside the scene file");
        }
        BufferFile file;
        // Without O_NONBLOCK a pipe of that name would wait for a writer for ever.
        file.fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (file.fd < 0) fail(std::string("cannot open: ") + std::strerror(errno));
        struct stat info {};
        const bool statted = ::fstat(file.fd, &info) == 0;
        // Copied at once, because the close below may change errno before the message is made.
        const int why = errno;
        if (!statted || !S_ISREG(info.st_mode)) {
            ::close(file.fd);
            if (!statted) fail(std::string("cannot read: ") + std::strerror(why));
            fail(S_ISDIR(info.st_mode) ? "is a directory, not a buffer file"
                                       : "is not a regular file, so it cannot be a buffer file");
        }
        file.size = static_cast<std::uint64_t>(info.st_size);
        found = buffers_.emplace(name, file).first;
    }
    const BufferFile& file = found->second;
    // Must come before the next test, where file.size - offset is unsigned and would wrap for an
    // offset past the end. An offset equal to the size is allowed and leaves 0 bytes, enough for a
    // count of 0.
    if (offset > file.size) {
        fail("offset " + std::to_string(offset) + " is past the end of the file (" +
             std::to_string(file.size) + " bytes)");
    }
    // Written as a subtraction because offset + bytes could overflow. In a file of 100 bytes with
    // offset 40 there are 60 left: 7 elements of 8 bytes need 56 and fit, 8 need 64 and are
    // refused.
    if (bytes > file.size - offset) {
        fail("too short: " + std::to_string(count) + " " + buffers::storageName(storage) +
             " elements from offset " + std::to_string(offset) + " need " + std::to_string(bytes) +
             " bytes, the file has " + std::to_string(file.size - offset) + " from there");
    }

    Value out = buffers::emptyArray(storage);
    // The array gets its full length now, so that the threads below can write into separate index
    // ranges of it. Growing it while they work would move the storage under them.
    std::visit(
        [&](auto& array) {
            if constexpr (requires { array.reserve(0); } &&
                          !std::is_same_v<std::decay_t<decltype(array)>, std::string>) {
                fileio::reserveHuge(array, static_cast<std::size_t>(count));
                array.resize(static_cast<std::size_t>(count));
            }
        },
        out);

    // Read and decoded in blocks, by several threads for a large array, each over a share of
    // the elements. Each also finds the first value of its share that a text array could not
    // hold: a number that is not finite.
    constexpr std::size_t Block = 1 << 20;
    // Rounded down to whole elements, so none is split between two blocks: elements of 24 bytes go
    // 43690 to a block and leave the last 16 bytes unused.
    const std::size_t perBlock = Block / elementBytes;
    const auto elements = static_cast<std::size_t>(count);
    const Limit threads = readThreadsLimit();
    // A further thread has to be worth at least four blocks of work, so an array of fewer than
    // eight blocks is read by one. An invalid thread setting is not reported here and means one
    // thread.
    const std::size_t pieces =
        std::max<std::size_t>(1, std::min<std::size_t>({threads.error.empty() ? threads.value : 1,
                                                        64, elements / (4 * perBlock)}));
    // Rounded up to whole blocks. With 8-byte elements a block holds 131072; 2000000 elements
    // allow at most 3 pieces, whose even share of 666666 becomes 786432, and the last piece takes
    // the remaining 427136. With many pieces the rounding can put a late start past the end; such
    // a piece finds nothing to do in its loop.
    const std::size_t share = (elements / pieces + perBlock - 1) / perBlock * perBlock;
    struct Piece {
        int error = 0;
        bool ended = false;
        std::size_t notFinite = static_cast<std::size_t>(-1);
    };
    std::vector<Piece> results(pieces);
    // Made here, so that running out of memory is reported like any other allocation of the load.
    std::vector<std::vector<unsigned char>> blocks(pieces);
    for (std::vector<unsigned char>& block : blocks) block.resize(std::min(Block, bytes));
    // Each call uses its own block and its own entry of `results` and writes its own range of
    // `out`, so the threads need no lock. Keep it that way when adding state.
    fileio::sideBySide(pieces, [&](std::size_t k) {
        Piece& piece = results[k];
        const std::size_t first = k * share;
        const std::size_t last = k + 1 == pieces ? elements : std::min(elements, first + share);
        std::vector<unsigned char>& block = blocks[k];
        for (std::size_t done = first; done < last;) {
            const std::size_t n = std::min(perBlock, last - done);
            const std::size_t want = n * elementBytes;
            const fileio::ReadResult read = fileio::readAt(
                file.fd, reinterpret_cast<char*>(block.data()), want, offset + done * elementBytes);
            // Too few bytes without an error means that the file has become shorter since its size
            // was taken. The piece notes what happened and stops; the failure is raised after all
            // pieces are done, on the thread that runs the load.
            if (read.bytes < want) {
                piece.error = read.error;
                piece.ended = read.error == 0;
                return;
            }
            buffers::decodeAt(block.data(), n, storage, out, done);
            // Once a bad value is known, later blocks of the share are not searched, as just the
            // first index is reported.
            if (piece.notFinite == static_cast<std::size_t>(-1))
                piece.notFinite = firstNotFinite(out, done, n);
            done += n;
        }
    });
    // Read errors are looked for in every piece before any value is judged, so an unreadable file
    // is not reported as a bad number from one of its blocks.
    for (const Piece& piece : results) {
        if (piece.error != 0 || piece.ended) {
            fail(std::string("cannot read: ") +
                 (piece.error != 0 ? std::strerror(piece.error) : "the file ended early"));
        }
    }
    // The pieces stand in element order and each holds the first bad index of its share, so the
    // first hit is the lowest in the array, whichever thread finished first.
    for (const Piece& piece : results)
        if (piece.notFinite != static_cast<std::size_t>(-1))
            failAt(piece.notFinite, "number is not finite");
    return out;
}

// Reads the keys in file order and keeps that order; the frames need not rise. Each value is
// converted to the attribute's type, and a single bad key fails the whole list.
std::vector<Keyframe> Loader::readKeys(const Ref& keys, AttrType type) {
    if (!keys.isArray() || keys.empty()) {
        fail(
            "\"keys\" must be a non-empty array of [frame, value] or [frame, value, "
            "interpolation]");
    }
    std::vector<Keyframe> out;
    // Remembers the frames seen so far, so that a repeated one is found even when other keys stand
    // between the two. 1 and 1.0 are the same frame here, as they are compared as doubles.
    std::set<double> frames;
    std::size_t i = 0;
    for (Elements e = keys.elements(); !e.done(); e.next(), ++i) {
        Place p(*this, "key " + std::to_string(i));
        const Ref& key = e.current();
        const std::size_t size = key.isArray() ? key.size() : 0;
        if (!key.isArray() || size < 2 || size > 3) {
            fail("expected [frame, value] or [frame, value, \"step\"|\"linear\"|\"smooth\"]");
        }
        Elements parts = key.elements();
        // The frame and value are kept as copies, since the walk moves on between them and the
        // messages below still quote them.
        const Ref frame = parts.current();
        parts.next();
        const Ref value = parts.current();
        Keyframe k;
        {
            Place f(*this, "frame");
            k.frame = finiteNumber(frame);
        }
        if (!frames.insert(k.frame).second) fail("a second key at frame " + dump(frame));
        k.value = convert(value, type);
        if (size == 3) {
            parts.next();
            const Ref interpolation = parts.current();
            if (!isString(interpolation) ||
                !interpolationFromName(stringOf(interpolation), k.interpolation)) {
                fail("interpolation must be \"step\", \"linear\" or \"smooth\", got " +
                     dump(interpolation));
            }
        }
        if (!out.empty()) {
            // Gives a length for array values alone. Strings and Double3 have a size() too but are
            // single values, so keys that hold strings of different length are fine.
            const auto size = [](const Value& v) -> std::optional<std::size_t> {
                return std::visit(
                    [](const auto& x) -> std::optional<std::size_t> {
                        using T = std::decay_t<decltype(x)>;
                        if constexpr (requires { x.size(); } && !std::is_same_v<T, std::string> &&
                                      !std::is_same_v<T, Double3>) {
                            return x.size();
                        } else {
                            return std::nullopt;
                        }
                    },
                    v);
            };
            // Comparing with key 0 is enough, because each key before this one has passed the same
            // test. Values without a length skip it.
            const auto first = size(out.front().value), here = size(k.value);
            if (first && here && *first != *here) {
                fail("has " + std::to_string(*here) + " elements but key 0 has " +
                     std::to_string(*first) + " (every key of an array must have the same length)");
            }
        }
        out.push_back(std::move(k));
    }
    return out;
}

void Loader::setValue(LoadedNode& loaded, const std::string& name, Value value) {
    // A SceneError knows nothing of the document. Passing its message through fail adds the place
    // that is being read.
    try {
        scene_.set(loaded.node, name, std::move(value));
    } catch (const SceneError& e) {
        fail(e.message);
    }
}

void Loader::readSettings(const Ref& settings) {
    Place place(*this, "settings");
    if (!settings.isObject()) fail(std::string("expected an object, got ") + jsonKind(settings));
    checkKeys(settings,
              {"timeUnit", "playbackRange", "currentTime", "activeCamera", "exportOptions"});
    // Taken first wherever it stands in the file, because unit_ must be final before convert
    // builds a Time from it, and the scene gets the unit before the range and current frame below.
    // An absent key leaves unit_ as it was.
    if (const auto u = settings.find("timeUnit")) {
        Place p(*this, "timeUnit");
        if (!isString(*u) || !timeUnitFromName(stringOf(*u), unit_)) {
            fail("unknown time unit " + dump(*u) +
                 " (film, pal, ntsc, game, show, palf, ntscf, sec, min, hour, millisec)");
        }
    }
    scene_.setTimeUnit(unit_);
    if (const auto r = settings.find("playbackRange")) {
        Place p(*this, "playbackRange");
        if (!r->isArray() || r->size() != 2) fail("expected [start, end]");
        const Ref first = r->at(0), second = r->at(1);
        double start, end;
        {
            Place i(*this, "index 0");
            start = finiteNumber(first);
        }
        {
            Place i(*this, "index 1");
            end = finiteNumber(second);
        }
        // A range of a single frame, with equal ends, is accepted.
        if (end < start) fail("end " + dump(second) + " is before start " + dump(first));
        scene_.setPlaybackRange(start, end);
    }
    if (const auto t = settings.find("currentTime")) {
        Place p(*this, "currentTime");
        scene_.setCurrentFrame(finiteNumber(*t));
    }
    if (const auto c = settings.find("activeCamera")) {
        Place p(*this, "activeCamera");
        if (!isString(*c) || stringOf(*c).empty()) fail("expected a camera name or path");
        // Just remembered, since no node exists yet. resolveActiveCamera looks the name up at the
        // end of the load and relies on its not being empty.
        activeCamera_ = stringOf(*c);
    }
    if (const auto o = settings.find("exportOptions")) {
        Place p(*this, "exportOptions");
        if (!isString(*o)) fail("expected a string of \"key=value;...\" options");
        scene_.setExportOptions(stringOf(*o));
    }
}

// A null Node means that nothing was found, and callers turn that into a message of their own. A
// lone bar stands for the world, which lets a node name it as a parent.
Node Loader::resolveNode(const std::string& nameOrPath) const {
    if (nameOrPath.empty()) return Node();
    if (nameOrPath == "|") return scene_.world();
    return scene_.findNode(String(nameOrPath));
}

// A node with several parents has several paths, so finding the node is not enough: the path whose
// full text equals the one asked for is returned. A text that leads to a node but is not one of
// its full paths gives nothing.
std::optional<DagPath> Loader::resolvePath(const std::string& path) const {
    const Node node = resolveNode(path);
    if (node.isNull() || !node.hasFn(Fn::DagNode)) return std::nullopt;
    DagPathArray paths;
    if (!ok(DagNodeFn(node).getAllPaths(paths))) return std::nullopt;
    for (const DagPath& p : paths) {
        if (p.fullPathName().str() == path) return p;
    }
    return std::nullopt;
}

void Loader::readNodes(const Ref& nodeList) {
    if (!nodeList.isArray()) {
        Place p(*this, "nodes");
        fail(std::string("expected an array of nodes, got ") + jsonKind(nodeList));
    }
    std::vector<Ref> nodes;
    // Gathered first because creation goes back to the descriptions by index, in passes that need
    // not follow the order of the file.
    for (Elements e = nodeList.elements(); !e.done(); e.next()) nodes.push_back(e.current());
    // A node is made once its first parent exists; extra parents are added as soon as both ends
    // exist, so a file written in creation order is rebuilt in the same order.
    struct Pending {
        std::size_t index;
        std::vector<std::string> parents;
        std::size_t parentsDone = 0;
        bool created = false;
    };
    std::vector<Pending> pending;
    std::vector<std::string> names(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Ref& desc = nodes[i];
        const Ref nameRef = desc.isObject() ? member(desc, "name") : Ref();
        // Begins with the number alone, as the name may be missing or of the wrong type, and the
        // message about that still has to say which node it means.
        std::string label = "node " + std::to_string(i);
        if (isString(nameRef)) {
            label = "node " + inQuotes(stringOf(nameRef)) + " (#" + std::to_string(i) + ")";
        }
        Place p(*this, label);
        if (!desc.isObject()) fail(std::string("expected an object, got ") + jsonKind(desc));
        checkKeys(desc, {"type", "name", "parents", "attributes", "primitive", "trims"});
        const Ref type = member(desc, "type");
        if (!isString(type) || stringOf(type).empty()) fail("needs a \"type\" string");
        if (!isString(nameRef) || stringOf(nameRef).empty()) {
            fail("needs a non-empty \"name\" string");
        }
        const std::string name = stringOf(nameRef);
        // These characters separate nodes, attributes and element numbers in the strings that
        // resolveNode and readConnections take apart. A name that held one could not be told from
        // a path or a plug.
        if (name.find_first_of("|.[]") != std::string::npos) {
            fail("a node name cannot contain '|', '.', '[' or ']'");
        }
        // Names reach C strings (RenderMan requests among them), which end at a NUL.
        if (name.find('\0') != std::string::npos) {
            fail("a node name cannot contain a NUL character");
        }
        names[i] = name;
        // Nothing is made in this first loop. Each description's basic form is checked before the
        // scene gets its first node, so a bad type or name late in the file is found early.
        Pending entry{i, {}};
        if (const auto parents = desc.find("parents")) {
            Place pp(*this, "parents");
            if (!parents->isArray()) fail("expected an array of node names or |paths");
            std::size_t k = 0;
            for (Elements e = parents->elements(); !e.done(); e.next(), ++k) {
                if (!isString(e.current()) || stringOf(e.current()).empty()) {
                    failAt(k, "expected a node name or |path");
                }
                entry.parents.push_back(stringOf(e.current()));
            }
        }
        pending.push_back(std::move(entry));
    }
    // Given its full size once, before the first node is made. createNode and addParents hold
    // references into it, which later growth would leave dangling.
    loaded_.resize(nodes.size());

    auto label = [&](std::size_t i) {
        return "node " + inQuotes(names[i]) + " (#" + std::to_string(i) + ")";
    };
    // Names of the file's nodes, to tell a parent that is missing from one not made yet.
    auto inFile = [&](const std::string& nameOrPath) {
        // A name without a bar makes rfind return npos, and npos + 1 wraps to 0, so the whole text
        // is the leaf. For |a|b the leaf is b. Only this last part is compared, so a true result
        // does not say that the path exists.
        const std::string leaf = nameOrPath.substr(nameOrPath.rfind('|') + 1);
        return std::find(names.begin(), names.end(), leaf) != names.end();
    };
    auto addParents = [&](Pending& entry) {
        Place p(*this, label(entry.index));
        LoadedNode& loaded = loaded_[entry.index];
        // Takes up where the last attempt stopped and gives up at the first parent that does not
        // exist yet, even if a later one does, so parents are attached in the order of the file.
        while (entry.parentsDone < entry.parents.size()) {
            const std::string& parentName = entry.parents[entry.parentsDone];
            const Node parent = resolveNode(parentName);
            if (parent.isNull()) return false;
            Place pp(*this, "parents");
            Place pi(*this, "index " + std::to_string(entry.parentsDone));
            if (!parent.hasFn(Fn::DagNode)) {
                fail("parent " + inQuotes(parentName) + " is not a DAG node");
            }
            if (!loaded.node.hasFn(Fn::DagNode)) {
                fail("a " + loaded.type + " node is not in the DAG and cannot have parents");
            }
            try {
                // The first parent was handed to the scene when the node was made; those after it
                // are attached here.
                if (entry.parentsDone > 0) scene_.addParent(loaded.node, parent);
            } catch (const SceneError& e) {
                fail(e.message);
            }
            ++entry.parentsDone;
        }
        return true;
    };

    // Goes over the list until a pass changes nothing. With a child listed before its parent, the
    // first pass skips the child and makes the parent, the second makes the child, and the third
    // finds nothing to do and ends the loop. A file in creation order has its nodes made in the
    // first pass.
    bool progress = true;
    while (progress) {
        progress = false;
        for (Pending& entry : pending) {
            if (!entry.created) {
                Node firstParent;
                if (!entry.parents.empty()) {
                    firstParent = resolveNode(entry.parents[0]);
                    if (firstParent.isNull()) continue;
                }
                createNode(entry.index, nodes[entry.index], firstParent);
                entry.created = true;
                // createNode has dealt with parent 0, so the count starts at 1 for a node that has
                // parents.
                entry.parentsDone = entry.parents.empty() ? 0 : 1;
                progress = true;
            }
            if (entry.parentsDone < entry.parents.size() && addParents(entry)) progress = true;
        }
    }
    // No place is open here, so a failure can name its own.
    auto failParent = [&](std::size_t node, std::size_t parent, const std::string& what) {
        places_ = {{label(node)}, {"parents"}, {"index " + std::to_string(parent)}};
        fail(what);
    };
    for (Pending& entry : pending) {
        if (entry.created && entry.parentsDone >= entry.parents.size()) continue;
        // Follow what each node waits for: a parent that is not in the file, a path that names
        // no node, or a chain that comes back to where it started.
        std::string chain = names[entry.index];
        std::set<std::size_t> seen{entry.index};
        std::size_t at = entry.index;
        for (;;) {
            const Pending& e = pending[at];
            // A node that was made waits for its next extra parent, one that was not waits for
            // parent 0. Either index is valid: finished nodes are skipped above, and a node
            // without parents would have been made in the first pass.
            const std::size_t missingAt = e.created ? e.parentsDone : 0;
            const std::string& parentName = e.parents[missingAt];
            const std::string leaf = parentName.substr(parentName.rfind('|') + 1);
            if (!inFile(parentName)) {
                failParent(at, missingAt, "parent " + inQuotes(parentName) + " is not in the file");
            }
            chain += " -> " + leaf;
            // Nodes already made are left out, as they are not what holds up the chain. So if the
            // name is in the file and nobody is found waiting, the node exists but not at the path
            // that was written.
            auto waiting = std::find_if(pending.begin(), pending.end(), [&](const Pending& c) {
                return names[c.index] == leaf && !c.created;
            });
            if (waiting == pending.end()) {
                failParent(at, missingAt, "no node at path " + inQuotes(parentName));
            }
            // For a under b and b under a, the walk starts at a, moves to b and comes back to a,
            // which is in `seen`, so the message reads a -> b -> a. Since each step adds a new
            // node to `seen`, the walk must end.
            if (!seen.insert(waiting->index).second) {
                failParent(entry.index, entry.created ? entry.parentsDone : 0,
                           "parent cycle: " + chain);
            }
            at = waiting->index;
        }
    }
    for (const LoadedNode& loaded : loaded_) {
        Place p(*this, label(static_cast<std::size_t>(loaded.index)));
        checkShape(loaded);
    }
}

// Makes one node and fills it from its description. Call it once the first parent exists;
// firstParent is null just for a node that lists no parents.
void Loader::createNode(std::size_t index, const Ref& desc, Node firstParent) {
    LoadedNode& loaded = loaded_[index];
    loaded.index = static_cast<int>(index);
    loaded.type = stringOf(member(desc, "type"));
    loaded.name = stringOf(member(desc, "name"));
    Place p(*this, "node " + inQuotes(loaded.name) + " (#" + std::to_string(index) + ")");
    // Checked before the scene is asked to make the node, so the message can name the parent as
    // the file wrote it.
    if (!firstParent.isNull() && !firstParent.hasFn(Fn::DagNode)) {
        Place pp(*this, "parents");
        failAt(0, "parent " + inQuotes(stringOf(member(desc, "parents").at(0))) +
                      " is not a DAG node");
    }
    try {
        loaded.node = scene_.createNode(String(loaded.type), String(loaded.name), firstParent);
    } catch (const SceneError& e) {
        fail(e.message);
    }
    if (!firstParent.isNull() && !loaded.node.hasFn(Fn::DagNode)) {
        Place pp(*this, "parents");
        fail("a " + loaded.type + " node is not in the DAG and cannot have parents");
    }
    // The order matters: a primitive fills the shape's attributes first, so an entry under
    // "attributes" is set later and replaces the generated value. Trims come last, when the
    // surface has its final values.
    if (const auto primitive = desc.find("primitive")) applyPrimitive(loaded, *primitive);
    if (const auto attributes = desc.find("attributes")) readAttributes(loaded, *attributes);
    if (const auto trims = desc.find("trims")) readTrims(loaded, *trims);
}

void Loader::applyPrimitive(LoadedNode& loaded, const Ref& primitive) {
    Place place(*this, "primitive");
    if (!primitive.isObject()) {
        fail(std::string("expected an object, got ") + jsonKind(primitive));
    }
    const Ref typeRef = member(primitive, "type");
    if (!isString(typeRef)) {
        fail(
            "needs a \"type\": polyCube, polyPlane, polySphere, nurbsSphere, nurbsPlane or "
            "nurbsCylinder");
    }
    const std::string type = stringOf(typeRef);
    // The fallback is returned as given, without the test for a positive size, so a default
    // written here has to be a valid one.
    auto size = [&](const char* key, double fallback) {
        const auto value = primitive.find(key);
        if (!value) return fallback;
        Place p(*this, key);
        const double v = finiteNumber(*value);
        if (v <= 0) fail("must be greater than 0, got " + dump(*value));
        return v;
    };
    // Both ends of the range are allowed. The default upper end bounds a single count; the product
    // of two is left to `fits`.
    auto count = [&](const char* key, int fallback, int least, int most = 100000) {
        const auto value = primitive.find(key);
        if (!value) return fallback;
        Place p(*this, key);
        const int v = integer(*value);
        if (v < least || v > most) {
            fail("must be from " + std::to_string(least) + " to " + std::to_string(most) +
                 ", got " + std::to_string(v));
        }
        return v;
    };
    // A search limited to position 0 tests for the prefix without scanning the rest of the name.
    const bool polygonal = type.rfind("poly", 0) == 0;
    const char* wants = polygonal ? "mesh" : "nurbsSurface";
    // Called inside the branches of known primitives, after their keys are checked. An unknown
    // primitive therefore fails as unknown and not as standing on the wrong kind of node.
    auto expectNode = [&]() {
        if (loaded.type != wants) {
            fail("a " + type + " primitive belongs on a " + wants + " node, not a " + loaded.type);
        }
    };
    // What a generated shape will take, refused before it is made: the counts are each within
    // their range, but their product may not be.
    auto fits = [&](double elements, double bytesEach) {
        const char* what = type.rfind("poly", 0) == 0 ? " faces" : " control points";
        if (const auto problem = memoryProblem(
                "a " + type + " of " + std::to_string(static_cast<std::uint64_t>(elements)) + what,
                elements * bytesEach, memory_))
            fail(*problem);
    };
    // A mesh vertex: point, normal and UV; a corner: its three indices.
    constexpr double VertexBytes = sizeof(Point) + sizeof(FloatVector) + 2 * sizeof(float);
    constexpr double FaceBytes = sizeof(int) * 3 * 4 + sizeof(int);
    std::optional<primitives::MeshData> mesh;
    std::optional<primitives::NurbsData> surface;
    if (type == "polyCube") {
        checkKeys(primitive, {"type", "width", "height", "depth"});
        expectNode();
        // Read into locals one after the other. As arguments of a single call they could be
        // evaluated in any order, and with two bad sizes the one reported would not be fixed.
        const double width = size("width", 1), height = size("height", 1);
        mesh = primitives::polyCube(width, height, size("depth", 1));
    } else if (type == "polyPlane") {
        checkKeys(primitive, {"type", "width", "height", "subdivisionsX", "subdivisionsY"});
        expectNode();
        const double width = size("width", 1), height = size("height", 1);
        const int x = count("subdivisionsX", 10, 1), y = count("subdivisionsY", 10, 1);
        const double faces = static_cast<double>(x) * y;
        fits(faces, VertexBytes + FaceBytes);
        mesh = primitives::polyPlane(width, height, x, y);
    } else if (type == "polySphere") {
        checkKeys(primitive, {"type", "radius", "subdivisionsAxis", "subdivisionsHeight"});
        expectNode();
        const double radius = size("radius", 1);
        const int axis = count("subdivisionsAxis", 20, 3);
        const int height = count("subdivisionsHeight", 20, 2);
        fits(static_cast<double>(axis) * height, VertexBytes + FaceBytes);
        mesh = primitives::polySphere(radius, axis, height);
    } else if (type == "nurbsSphere") {
        checkKeys(primitive, {"type", "radius", "sections", "spans"});
        expectNode();
        const double radius = size("radius", 1);
        const int sections = count("sections", 8, 3), spans = count("spans", 4, 1);
        fits((static_cast<double>(sections) + 3) * (spans + 3), sizeof(Point));
        surface = primitives::nurbsSphere(radius, sections, spans);
    } else if (type == "nurbsPlane") {
        checkKeys(primitive, {"type", "width", "length", "patchesU", "patchesV", "degree"});
        expectNode();
        const double width = size("width", 1), length = size("length", 1);
        const int patchesU = count("patchesU", 1, 1), patchesV = count("patchesV", 1, 1);
        const int degree = count("degree", 3, 1, 7);
        // A direction has as many control points as patches plus degree: 1 patch of degree 3 has
        // 4, so the default plane holds 4 by 4, or 16 points.
        fits((static_cast<double>(patchesU) + degree) * (patchesV + degree), sizeof(Point));
        surface = primitives::nurbsPlane(width, length, patchesU, patchesV, degree);
    } else if (type == "nurbsCylinder") {
        checkKeys(primitive, {"type", "radius", "height", "sections", "spans"});
        expectNode();
        const double radius = size("radius", 1), height = size("height", 2);
        const int sections = count("sections", 8, 3), spans = count("spans", 1, 1);
        fits((static_cast<double>(sections) + 3) * (spans + 3), sizeof(Point));
        surface = primitives::nurbsCylinder(radius, height, sections, spans);
    } else {
        Place p(*this, "type");
        fail("unknown primitive " + inQuotes(type) +
             " (polyCube, polyPlane, polySphere, nurbsSphere, nurbsPlane, nurbsCylinder)");
    }
    // One of the two is filled at this point, because an unknown type has failed above. The
    // surface branch relies on that when it reads `surface` without a test.
    if (mesh) {
        setValue(loaded, "points", std::move(mesh->points));
        setValue(loaded, "polygonCounts", std::move(mesh->polygonCounts));
        setValue(loaded, "polygonConnects", std::move(mesh->polygonConnects));
        setValue(loaded, "normals", std::move(mesh->normals));
        setValue(loaded, "normalIds", std::move(mesh->normalIds));
        setValue(loaded, "uValues", std::move(mesh->uValues));
        setValue(loaded, "vValues", std::move(mesh->vValues));
        setValue(loaded, "uvIds", std::move(mesh->uvIds));
    } else {
        setValue(loaded, "degreeU", surface->degreeU);
        setValue(loaded, "degreeV", surface->degreeV);
        setValue(loaded, "cvCountU", surface->cvCountU);
        setValue(loaded, "cvCountV", surface->cvCountV);
        setValue(loaded, "cvs", std::move(surface->cvs));
        setValue(loaded, "knotsU", std::move(surface->knotsU));
        setValue(loaded, "knotsV", std::move(surface->knotsV));
    }
}

void Loader::readAttributes(LoadedNode& loaded, const Ref& attributes) {
    if (!attributes.isObject()) {
        Place p(*this, "attributes");
        fail(std::string("expected an object of attribute names and values, got ") +
             jsonKind(attributes));
    }
    for (const auto& [name, value] : attributes.members()) {
        Place p(*this, "attribute " + inQuotes(name));
        readAttribute(loaded, name, value);
    }
}

void Loader::readAttribute(LoadedNode& loaded, const std::string& name, const Ref& value) {
    // The same characters that are refused in node names, and the space. An attribute name with a
    // dot or bracket could not be addressed in a connection.
    if (name.empty() || name.find_first_of("|.[] ") != std::string::npos) {
        fail("not a valid attribute name");
    }
    // Mesh UVs as pairs: a shorthand for uValues and vValues.
    if (name == "uvs" && loaded.type == "mesh") {
        if (!value.isArray())
            fail(std::string("expected an array of [u, v], got ") + jsonKind(value));
        // One walk fills both arrays, so they come out equally long and entry i of each belongs to
        // pair i. On other node types "uvs" is an attribute like any other.
        FloatArray u, v;
        std::size_t i = 0;
        Place p(*this, "index", i);
        for (Elements e = value.elements(); !e.done(); e.next(), ++i) {
            const Ref& pair = e.current();
            const Components c = pair.isArray() ? components(pair, 2) : Components();
            if (!pair.isArray() || c.count != 2) fail("expected [u, v]");
            u.push_back(floatNumber(c.refs[0]));
            v.push_back(floatNumber(c.refs[1]));
        }
        setValue(loaded, "uValues", std::move(u));
        setValue(loaded, "vValues", std::move(v));
        return;
    }

    // Null when the node does not have the attribute yet. The type of an attribute that exists is
    // fixed and decides how the value is read.
    const AttributeData* existing = dataOf(loaded.node)->findAttribute(name);
    // A transform's "matrix" replaces its components, so it is only ever a whole matrix: any
    // other value would be kept as a plain attribute and the transform left as if it had none.
    const bool wholeMatrix = !existing && name == "matrix" && loaded.node.hasFn(Fn::Transform);
    std::optional<Ref> plain = value;
    std::optional<Ref> keys;
    std::optional<AttrType> explicitType;
    bool isArray = false;
    // An object without "buffer" is the long form, and `plain` then changes from the whole object
    // to its "value" entry, or to nothing when there is none.
    if (value.isObject() && !isBufferRef(value)) {
        checkKeys(value, {"type", "value", "keys", "array"});
        if (const auto typeRef = value.find("type")) {
            Place p(*this, "type");
            AttrType t;
            if (!isString(*typeRef) || !attrTypeFromName(stringOf(*typeRef), t)) {
                fail("unknown attribute type " + dump(*typeRef));
            }
            explicitType = t;
        }
        if (const auto arrayRef = value.find("array")) {
            if (!arrayRef->isBool()) fail("\"array\" must be true or false");
            isArray = arrayRef->boolean();
        }
        plain = value.find("value");
        keys = value.find("keys");
        if (plain && keys) fail("give either \"value\" or \"keys\", not both");
        // Also makes the type choice below sound: its last branch reads *plain, which must be
        // present once keys and an explicit type are ruled out.
        if (!plain && !keys && !explicitType) fail("needs \"value\", \"keys\" or \"type\"");
    }
    // The sources of the type in falling order: the attribute that exists, the rule for a
    // transform's matrix, the type written in the file, the first key's value, the value itself.
    // For the first two, a type in the file may agree but not override.
    AttrType type;
    if (existing) {
        type = existing->type;
        if (explicitType && *explicitType != type) {
            fail(std::string("is a ") + attrTypeName(type) + " attribute, not " +
                 attrTypeName(*explicitType));
        }
    } else if (wholeMatrix) {
        if (explicitType && *explicitType != AttrType::Matrix)
            fail(std::string("a transform's matrix is a matrix attribute, not ") +
                 attrTypeName(*explicitType));
        type = AttrType::Matrix;
    } else if (explicitType) {
        type = *explicitType;
    } else if (keys) {
        // Only the first key is looked at; readKeys checks the rest. If it is malformed, the null
        // reference goes to inferType, which fails because no type can be told from it.
        Ref firstValue;
        if (keys->isArray() && !keys->empty()) {
            const Ref first = keys->at(0);
            if (first.isArray() && first.size() >= 2) firstValue = first.at(1);
        }
        type = inferType(firstValue);
    } else {
        type = inferType(*plain);
    }

    // Adds the attribute here where no plain value follows to be set: for messages, compounds,
    // keys and a type given alone. A new attribute with a plain value goes straight to setValue.
    if (!existing && (type == AttrType::Message || type == AttrType::Compound || !plain)) {
        try {
            scene_.addAttribute(loaded.node, String(name), type, isArray);
        } catch (const SceneError& e) {
            fail(e.message);
        }
    }
    if (type == AttrType::Message || type == AttrType::Compound) {
        if (plain || keys)
            fail(std::string("a ") + attrTypeName(type) + " attribute holds no value");
        return;
    }
    if (keys) {
        try {
            scene_.setKeys(loaded.node, String(name), readKeys(*keys, type));
        } catch (const SceneError& e) {
            fail(e.message);
        }
    } else if (plain) {
        setValue(loaded, name, convert(*plain, type));
    }
}

void Loader::readTrims(LoadedNode& loaded, const Ref& trims) {
    Place place(*this, "trims");
    if (loaded.type != "nurbsSurface") fail("only a nurbsSurface node has trims");
    // A region, boundary and edge are each an object with a single key that holds an array. The
    // array is tested before the other keys, so a wrong shape is answered with the expected one
    // and not with a complaint about a key.
    auto list = [&](const Ref& j, const char* key) -> Ref {
        const Ref value = j.isObject() ? member(j, key) : Ref();
        if (!value.isArray()) fail(std::string("expected {\"") + key + "\": [...]}");
        checkKeys(j, {key});
        return value;
    };
    if (!trims.isArray()) fail("expected an array of regions");
    // Filled from the inside out, curves into edges, edges into boundaries and boundaries into
    // regions. The scene is given the trims in one call after the last region has been checked.
    std::vector<TrimRegionData> regions;
    std::size_t r = 0;
    for (Elements re = trims.elements(); !re.done(); re.next(), ++r) {
        Place pr(*this, "region " + std::to_string(r));
        TrimRegionData region;
        const Ref boundaries = list(re.current(), "boundaries");
        std::size_t b = 0;
        for (Elements be = boundaries.elements(); !be.done(); be.next(), ++b) {
            Place pb(*this, "boundary " + std::to_string(b));
            TrimBoundaryData boundary;
            const Ref edges = list(be.current(), "edges");
            std::size_t ei = 0;
            for (Elements ee = edges.elements(); !ee.done(); ee.next(), ++ei) {
                Place pe(*this, "edge " + std::to_string(ei));
                TrimEdgeData edge;
                const Ref curves = list(ee.current(), "curves");
                std::size_t c = 0;
                for (Elements ce = curves.elements(); !ce.done(); ce.next(), ++c) {
                    Place pc(*this, "curve " + std::to_string(c));
                    const Ref& desc = ce.current();
                    if (!desc.isObject()) fail("expected {\"degree\", \"cvs\", \"knots\"}");
                    checkKeys(desc, {"degree", "cvs", "knots"});
                    const auto cvsRef = desc.find("cvs");
                    const auto knotsRef = desc.find("knots");
                    if (!cvsRef || !knotsRef) fail("needs \"cvs\" and \"knots\"");
                    TrimCurveData curve;
                    // Read ahead of the points and knots, whose numbers both depend on it. If the
                    // key is absent, the degree TrimCurveData starts with is used.
                    if (const auto degree = desc.find("degree")) {
                        Place p(*this, "degree");
                        curve.degree = integer(*degree);
                        if (curve.degree < 1) fail("must be at least 1");
                    }
                    {
                        Place p(*this, "cvs");
                        const Ref& cvs = *cvsRef;
                        if (!cvs.isArray()) fail("expected an array of [u, v] or [u, v, w]");
                        std::size_t i = 0;
                        for (Elements e = cvs.elements(); !e.done(); e.next(), ++i) {
                            Place pi(*this, "index " + std::to_string(i));
                            const Ref& cv = e.current();
                            const Components parts =
                                cv.isArray() ? components(cv, 3) : Components();
                            if (!cv.isArray() || (parts.count != 2 && parts.count != 3)) {
                                fail("expected [u, v] or [u, v, w]");
                            }
                            const double u = finiteNumber(parts.refs[0], parts.numbers[0]);
                            const double v = finiteNumber(parts.refs[1], parts.numbers[1]);
                            // The pair is stored in x and y with z at 0, and a missing third
                            // number means a weight of 1.
                            Point pt{u, v, 0,
                                     parts.count == 3
                                         ? finiteNumber(parts.refs[2], parts.numbers[2])
                                         : 1.0};
                            if (pt.w <= 0) fail("weight must be greater than 0");
                            // The values must also hold as floats. A weight of 1e-50 is above 0 as
                            // a double but rounds to 0 as a float, and a position of 1e30 with
                            // weight 1e10 gives 1e40, past the largest float. The position is
                            // tested multiplied by its weight.
                            if (!(static_cast<float>(pt.w) > 0) ||
                                !std::isfinite(static_cast<float>(pt.w)) ||
                                !std::isfinite(static_cast<float>(u * pt.w)) ||
                                !std::isfinite(static_cast<float>(v * pt.w)))
                                fail("weight or position is out of single precision's range");
                            curve.cvs.push_back(pt);
                        }
                        // A curve needs one point more than its degree, so a cubic needs 4. The
                        // message widens the degree before adding 1, since the largest int would
                        // overflow.
                        if (curve.cvs.size() <= static_cast<std::size_t>(curve.degree)) {
                            fail("a degree " + std::to_string(curve.degree) +
                                 " curve needs at least " +
                                 std::to_string(static_cast<std::int64_t>(curve.degree) + 1) +
                                 " cvs, got " + std::to_string(curve.cvs.size()));
                        }
                    }
                    {
                        Place p(*this, "knots");
                        // Going through convert means that knots may also come from a buffer file,
                        // and are charged to the memory total like other arrays.
                        curve.knots =
                            std::get<DoubleArray>(convert(*knotsRef, AttrType::DoubleArray));
                        // 4 points of degree 3 need 4 + 3 - 1 = 6 knots. The subtraction cannot go
                        // below zero, as the degree and the number of points have been checked
                        // above.
                        const std::size_t want =
                            curve.cvs.size() + static_cast<std::size_t>(curve.degree) - 1;
                        if (curve.knots.size() != want) {
                            fail("has " + std::to_string(curve.knots.size()) + " knots; " +
                                 std::to_string(curve.cvs.size()) + " cvs of degree " +
                                 std::to_string(curve.degree) + " need " + std::to_string(want));
                        }
                        for (std::size_t i = 1; i < curve.knots.size(); ++i) {
                            // Equal neighbours are accepted, so a knot may be repeated.
                            if (curve.knots[i] < curve.knots[i - 1]) {
                                failAt(i, "knots must not decrease");
                            }
                        }
                    }
                    edge.curves.push_back(std::move(curve));
                }
                boundary.edges.push_back(std::move(edge));
            }
            region.boundaries.push_back(std::move(boundary));
        }
        regions.push_back(std::move(region));
    }
    try {
        scene_.setTrims(loaded.node, std::move(regions));
    } catch (const SceneError& e) {
        fail(e.message);
    }
}

void Loader::readConnections(const Ref& connections) {
    Place place(*this, "connections");
    if (!connections.isArray()) fail("expected an array of [source, destination] pairs");
    std::size_t i = 0;
    for (Elements ce = connections.elements(); !ce.done(); ce.next(), ++i) {
        const Ref& c = ce.current();
        const Components ends = c.isArray() ? components(c, 2) : Components();
        // The count is tested before the refs, which are empty when the element is no array or
        // holds more than two values.
        if (!c.isArray() || ends.count != 2 || !isString(ends.refs[0]) || !isString(ends.refs[1])) {
            failAt(i, "expected [\"node.attribute\", \"node.attribute\"]");
        }
        const std::string plugs[2] = {stringOf(ends.refs[0]), stringOf(ends.refs[1])};
        Place p(*this,
                "connection " + std::to_string(i) + " (" + plugs[0] + " -> " + plugs[1] + ")");
        Node nodes[2];
        std::string attributes[2];
        for (int e = 0; e < 2; ++e) {
            const std::string& plug = plugs[e];
            const std::size_t bar = plug.rfind('|');
            // Looks for the first dot after the last bar. In |a|b.x[2] the bar is at 2 and the dot
            // at 4, giving the node |a|b and the attribute x[2]. Dots further on stay with the
            // attribute, as in a name of the form parent.child.
            const std::size_t dot = plug.find('.', bar == std::string::npos ? 0 : bar);
            if (dot == std::string::npos || dot == 0 || dot + 1 == plug.size()) {
                fail(inQuotes(plug) + " is not of the form node.attribute");
            }
            const std::string nodeName = plug.substr(0, dot);
            attributes[e] = plug.substr(dot + 1);
            nodes[e] = resolveNode(nodeName);
            if (nodes[e].isNull()) fail("no node " + inQuotes(nodeName));
            std::string base = attributes[e].substr(0, attributes[e].find('['));
            if (const auto bracket = attributes[e].find('['); bracket != std::string::npos) {
                const std::string index = attributes[e].substr(bracket + 1);
                // `index` is what follows the first bracket, so [2] leaves 2 and the closing
                // bracket. The first character that is no digit must be the last one and be that
                // bracket, which refuses an empty index, a negative one and text after the
                // bracket.
                if (index.size() < 2 || index.back() != ']' ||
                    index.find_first_not_of("0123456789") != index.size() - 1) {
                    fail(inQuotes(plug) + ": an element index must be [n] with n >= 0");
                }
            }
            // For parent.child the last name is the one looked up on the node.
            if (base.find('.') != std::string::npos) base = base.substr(base.rfind('.') + 1);
            if (!DependNodeFn(nodes[e]).hasAttribute(String(base))) {
                fail("node " + inQuotes(nodeName) + " has no attribute " + inQuotes(base));
            }
        }
        try {
            // The scene gets the attribute with its index and parent names, not the shortened name
            // that was used for the lookup.
            scene_.connect(nodes[0], String(attributes[0]), nodes[1], String(attributes[1]));
        } catch (const SceneError& e) {
            fail(e.message);
        }
    }
}

void Loader::readSets(const Ref& sets) {
    Place place(*this, "sets");
    if (!sets.isObject()) fail("expected an object of set names and member lists");
    for (const auto& [name, members] : sets.members()) {
        Place p(*this, "set " + inQuotes(name));
        const Node set = resolveNode(name);
        if (set.isNull()) fail("no node " + inQuotes(name));
        if (!set.hasFn(Fn::Set)) fail("is not a set (shadingEngine or objectSet)");
        if (!members.isArray()) fail("expected an array of node names or |paths");
        std::size_t i = 0;
        for (Elements me = members.elements(); !me.done(); me.next(), ++i) {
            Place pm(*this, "member " + std::to_string(i));
            // {"node": "|a|b"}: the whole node found by a path, not just that instance.
            const Ref& item = me.current();
            const bool whole = item.isObject();
            if (whole) checkKeys(item, {"node"});
            // An object without "node" is passed on as it is and fails the string test below, so
            // it gets the message that shows the accepted forms.
            const Ref ref = whole && has(item, "node") ? member(item, "node") : item;
            if (!isString(ref) || stringOf(ref).empty()) {
                fail("expected a node name, a |path or {\"node\": name or |path}");
            }
            const std::string memberName = stringOf(ref);
            try {
                // A path written as a plain string adds that one instance; a name, or a path
                // inside an object, adds the node as a whole. The first character can be read
                // because empty names were refused above.
                if (memberName[0] == '|' && !whole) {
                    const auto path = resolvePath(memberName);
                    if (!path) fail("no DAG path " + inQuotes(memberName));
                    scene_.addMember(set, *path);
                } else {
                    const Node node = resolveNode(memberName);
                    if (node.isNull()) fail("no node " + inQuotes(memberName));
                    scene_.addMember(set, node);
                }
            } catch (const SceneError& e) {
                fail(e.message);
            }
        }
    }
}

namespace {

// The camera a path or name stands for: a camera shape, or the first camera under a transform.
std::optional<DagPath> cameraPath(const DagPath& path) {
    if (path.node().hasFn(Fn::Camera)) return path;
    if (!path.node().hasFn(Fn::Transform)) return std::nullopt;
    DagNodeFn fn(path.node());
    // Looks at direct children and no deeper. A transform whose camera sits under another
    // transform gives nothing, and resolveActiveCamera reports it.
    for (unsigned i = 0; i < fn.childCount(); ++i) {
        if (fn.child(i).hasFn(Fn::Camera)) {
            DagPath child = path;
            if (ok(child.push(fn.child(i)))) return child;
        }
    }
    return std::nullopt;
}

// The first camera in depth-first order from the world, with the path it was reached by.
std::optional<DagPath> firstCamera(const Scene& scene) {
    // Depth first without recursion: a deep hierarchy must not exhaust the stack.
    struct Frame {
        // A node on the current branch and the index of the child to visit next, which together
        // stand in for a recursive call.
        NodeData* node;
        std::size_t next;
    };
    std::vector<Frame> stack{{dataOf(scene.world()), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before a frame is pushed below, as push_back may move the frames
        // and leave `top` dangling.
        NodeData* child = top.node->children[top.next++];
        if (child->hasFn(Fn::Camera)) {
            std::vector<NodeData*> nodes;
            // Starts at 1 because frame 0 is the world, which is left out of the path. The camera
            // has no frame of its own yet and is added after the loop.
            for (std::size_t i = 1; i < stack.size(); ++i) nodes.push_back(stack[i].node);
            nodes.push_back(child);
            return pathOf(std::move(nodes));
        }
        stack.push_back({child, 0});
    }
    return std::nullopt;
}

}  // namespace

void Loader::resolveActiveCamera() {
    // With no camera named, the first one found is used, and a scene without cameras is no error.
    // A camera that is named must exist.
    if (!activeCamera_) {
        if (auto camera = firstCamera(scene_)) scene_.setActiveCamera(*camera);
        return;
    }
    Place p(*this, "settings");
    Place pc(*this, "activeCamera");
    const std::string& name = *activeCamera_;
    std::optional<DagPath> path;
    // A path picks one instance exactly. A plain name takes the node's first path, which may be
    // one of several. Either way cameraPath then steps from a transform down to its camera.
    if (name[0] == '|') {
        path = resolvePath(name);
        if (!path) fail("no DAG path " + inQuotes(name));
    } else {
        const Node node = resolveNode(name);
        if (node.isNull()) fail("no node " + inQuotes(name));
        if (!node.hasFn(Fn::DagNode)) fail(inQuotes(name) + " is not a camera");
        DagPath first;
        if (!ok(DagNodeFn(node).getPath(first))) fail(inQuotes(name) + " is not in the DAG");
        path = first;
    }
    auto camera = cameraPath(*path);
    if (!camera) fail(inQuotes(name) + " is not a camera or a transform with a camera under it");
    scene_.setActiveCamera(*camera);
}

void Loader::load(const Ref& doc) {
    if (!doc.isObject()) fail(std::string("expected a JSON object, got ") + jsonKind(doc));
    checkKeys(doc, {"format", "version", "settings", "nodes", "connections", "sets"});
    const auto format = doc.find("format");
    if (!format || !isString(*format) || stringOf(*format) != FormatName) {
        fail(std::string("not an orvane scene file (\"format\" must be \"") + FormatName + "\"" +
             (format ? ", got " + dump(*format) : "") + ")");
    }
    const auto version = doc.find("version");
    // The version may arrive as either whole kind, so both are compared. A version of 1.0 is not
    // whole by kind and is refused, as is the text "1".
    const Number v = version && version->isNumberText() ? version->number() : Number();
    const bool known = (v.kind == Kind::Integer && v.integer == FormatVersion) ||
                       (v.kind == Kind::Unsigned && v.unsignedInteger == FormatVersion);
    if (!known) {
        fail("unsupported version " + (version ? dump(*version) : std::string("(none)")) +
             "; this host reads version " + std::to_string(FormatVersion));
    }
    // Set even when the file has no settings, so the scene and the Loader start from the same
    // unit.
    scene_.setTimeUnit(unit_);
    // The parts are found by key, so their order in the file is free, but the order of these calls
    // is not: nodes need the time unit, connections and sets need the nodes, and the active camera
    // is looked up when the nodes stand.
    if (const auto settings = doc.find("settings")) readSettings(*settings);
    if (const auto nodes = doc.find("nodes")) readNodes(*nodes);
    if (const auto connections = doc.find("connections")) readConnections(*connections);
    if (const auto sets = doc.find("sets")) readSets(*sets);
    scene_.completeDefaults();
    resolveActiveCamera();
}

}  // namespace orvane::sceneload

namespace orvane {

using fileio::adviseHugePages;
using sceneload::Loader;
using sceneload::LoadFailure;
using sceneload::MaxNesting;
using sceneload::syntaxError;

namespace {

// `text` is followed by a NUL.
bool loadText(Scene& scene, std::string_view text, const std::string& sourceName,
              const std::filesystem::path& bufferDir, std::string& error) {
    // The document refers to the text instead of copying it, so the text has to outlive both the
    // document and the Loader that reads from it.
    jsontext::Document doc;
    if (!doc.parse(text, MaxNesting)) {
        error = syntaxError(std::string(text), sourceName, doc);
        return false;
    }
    // The load fills a scene of its own. Each failure below returns before the swap, so the
    // caller's scene keeps its old content.
    Scene fresh;
    try {
        Loader loader(fresh, sourceName, bufferDir);
        // The text stays in memory while the scene is built, so it counts towards the limit.
        loader.accountText(text.size());
        loader.load(doc.root());
    } catch (const LoadFailure& e) {
        error = e.message;
        return false;
    } catch (const SceneError& e) {
        error = sourceName + ": " + e.message;
        return false;
    } catch (const std::bad_alloc&) {
        error = sourceName + ": out of memory while building the scene (" +
                sizeText(static_cast<double>(text.size())) +
                " of text); set ORVANE_MEMORY_LIMIT below what the machine can give";
        return false;
    }
    // The observer and the list of written files belong to the session, not to the scene content.
    std::swap(fresh.impl().observer, scene.impl().observer);
    std::swap(fresh.impl().filesWritten, scene.impl().filesWritten);
    scene.swap(fresh);
    return true;
}

}  // namespace

bool loadSceneFromText(Scene& scene, const std::string& text, const std::string& sourceName,
                       std::string& error) {
    // Buffer files are looked for in the folder of sourceName. A name without a folder gives an
    // empty path, for which readBuffer takes the current directory. A std::string ends with the
    // NUL that loadText asks for.
    return loadText(scene, text, sourceName, std::filesystem::path(sourceName).parent_path(),
                    error);
}

bool loadScene(Scene& scene, const std::string& fileName, std::string& error) {
    std::error_code ec;
    // Asked first because opening a directory for reading succeeds, and the failure would then
    // come from a later read with a less helpful message.
    if (std::filesystem::is_directory(fileName, ec)) {
        error = fileName + ": is a directory, not a scene file";
        return false;
    }
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = fileName + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // Closes the descriptor on each way out of the function, including an exception.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // A size of 0 is not taken at its word, as some files report it although they have content.
    // They are read in blocks below, and a file that really is empty goes on to fail as JSON.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // Asked before the allocation, so a file over the limit is refused by name and size
        // instead of running the machine out of memory.
        if (const auto problem =
                memoryProblem("reading the scene file of " + sizeText(static_cast<double>(size)),
                              static_cast<double>(size))) {
            error = fileName + ": " + *problem;
            return false;
        }
        // Not a std::string, which would write zeros over the whole size before the file does.
        // The NUL after the text is what the parser expects of one.
        std::unique_ptr<char[]> text(new char[size + 1]);
        adviseHugePages(text.get(), size);
        // An invalid thread setting is not reported here; the file is then read by one thread.
        const Limit threads = readThreadsLimit();
        const fileio::ReadResult read =
            fileio::readFileAt(fd, text.get(), size, threads.error.empty() ? threads.value : 1);
        if (read.error != 0) {
            error = fileName + ": cannot read: " + std::strerror(read.error);
            return false;
        }
        // Fewer bytes than expected can arrive if the file has shrunk, so the end is placed by
        // what was read and not by the size asked for.
        text[read.bytes] = '\0';
        return loadText(scene, std::string_view(text.get(), read.bytes), fileName,
                        std::filesystem::path(fileName).parent_path(), error);
    }
    // Not a regular file of known size (a pipe, a device): read it as it comes, no further than
    // the memory limit.
    std::string text;
    const Limit memory = memoryLimit();
    char block[1 << 16];
    for (;;) {
        const ssize_t r = ::read(fd, block, sizeof block);
        // A signal may interrupt the read before any byte arrives; that is no failure, and the
        // read is tried again.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = fileName + ": cannot read: " + std::strerror(errno);
            return false;
        }
        if (r == 0) break;
        // Checked after each block, so the text can pass the limit by at most one block of 65536
        // bytes before the load is refused, even if the input has no end.
        text.append(block, static_cast<std::size_t>(r));
        if (const auto problem =
                memoryProblem("reading the scene file (" +
                                  sizeText(static_cast<double>(text.size())) + " so far)",
                              static_cast<double>(text.size()), memory)) {
            error = fileName + ": " + *problem;
            return false;
        }
    }
    return loadSceneFromText(scene, text, fileName, error);
}

}  // namespace orvane
