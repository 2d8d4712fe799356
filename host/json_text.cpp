/*
 * Checks a JSON text in one pass, then answers questions about its values by scanning that same
 * text again. Document::parse proves the grammar, records where the long containers end and sets
 * the root position. A Ref is only an offset into the text, and its methods find neighbouring
 * values with skipSpace and skip, while Elements steps from one array element to the next. These
 * readers make almost no checks of their own, so they depend on parse having returned true and on
 * the text staying alive and unchanged.
 */
#include "host/json_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace orvane::jsontext {

namespace {

// Containers at least this long are noted with their end, so that skipping one costs a lookup.
constexpr std::size_t LargeBytes = 512;

inline bool isSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Past the white space at p. Saved files indent every line of a long list, so runs of blanks are
// stepped over eight at a time where eight bytes remain before `end`.
inline const unsigned char* skipBlanks(const unsigned char* p, const unsigned char* end) {
    // Eight space characters as one word. As all its bytes are equal, the comparison does not
    // depend on byte order, and memcpy lets p stand at an unaligned address.
    constexpr std::uint64_t Blanks = 0x2020202020202020u;
    while (isSpace(*p)) {
        ++p;
        // A blank here is before the NUL at `end`, so the byte after it can be read.
        if (*p == ' ' && p[1] == ' ') {
            std::uint64_t word;
            while (end - p >= 8 && (std::memcpy(&word, p, 8), word == Blanks)) p += 8;
        }
    }
    return p;
}
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The value 0 to 15 of a hex digit in either case, or -1. A NUL also gives -1, which is what stops
// hex4 at the end of the text.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at p, or -1.
int hex4(const unsigned char* p) {
    int v = 0;
    // Stops at the first byte that is no hex digit, so a text cut off inside an escape is not read
    // past its NUL. For "00e9" v goes 0, 0, 14, 233.
    for (int i = 0; i < 4; ++i) {
        const int h = hexValue(p[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Checks the string whose opening quote is at p; returns one past its closing quote, or null.
// The text ends with a NUL (std::string), which no string may hold, so no bound is needed.
const unsigned char* checkString(const unsigned char* p) {
    ++p;
    for (;;) {
        const unsigned char c = *p;
        // Plain ASCII is the common case and is tested first. Whatever gets past this test is a
        // quote, a control byte, a backslash or the start of a multi-byte sequence.
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        if (c == '"') return p + 1;
        // Raw control characters are not allowed inside a string. The closing NUL is caught here
        // too, so an unterminated string ends the loop.
        if (c < 0x20) return nullptr;
        if (c == '\\') {
            const unsigned char e = p[1];
            if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                e == 't') {
                p += 2;
                continue;
            }
            if (e != 'u') return nullptr;
            const int code = hex4(p + 2);
            if (code < 0) return nullptr;
            p += 6;
            // A high surrogate counts only together with a low one written as the next escape.
            // hex4 returns -1 for bad digits, which the test low < 0xDC00 refuses along with wrong
            // values. decodeString relies on this and combines the two halves without testing them
            // again.
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (p[0] != '\\' || p[1] != 'u') return nullptr;
                const int low = hex4(p + 2);
                if (low < 0xDC00 || low > 0xDFFF) return nullptr;
                p += 6;
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                // A low surrogate with no high one before it stands for no character.
                return nullptr;
            }
            continue;
        }
        // UTF-8 sequences as RFC 3629 allows them: no overlong forms, no surrogates, nothing
        // past U+10FFFF.
        auto cont = [](unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            return b >= lo && b <= hi;
        };
        if (c >= 0xC2 && c <= 0xDF) {
            // Here and in the branches below, the bytes are tested from left to right and the
            // first misfit ends the test. The NUL is no continuation byte, so a sequence cut off
            // by the end of the text is never read beyond it.
            if (!cont(p[1])) return nullptr;
            p += 2;
        } else if (c == 0xE0) {
            if (!cont(p[1], 0xA0) || !cont(p[2])) return nullptr;
            p += 3;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            if (!cont(p[1]) || !cont(p[2])) return nullptr;
            p += 3;
        } else if (c == 0xED) {
            if (!cont(p[1], 0x80, 0x9F) || !cont(p[2])) return nullptr;
            p += 3;
        } else if (c == 0xF0) {
            if (!cont(p[1], 0x90) || !cont(p[2]) || !cont(p[3])) return nullptr;
            p += 4;
        } else if (c >= 0xF1 && c <= 0xF3) {
            if (!cont(p[1]) || !cont(p[2]) || !cont(p[3])) return nullptr;
            p += 4;
        } else if (c == 0xF4) {
            if (!cont(p[1], 0x80, 0x8F) || !cont(p[2]) || !cont(p[3])) return nullptr;
            p += 4;
        } else {
            return nullptr;
        }
    }
}

// Checks the number at p; returns one past it, or null.
const unsigned char* checkNumber(const unsigned char* p) {
    if (*p == '-') ++p;
    if (*p == '0') {
        // Nothing may follow a leading zero but a fraction or an exponent. For "01" this returns
        // the position of the 1, and parse then fails because it finds neither a comma nor a
        // closing bracket there.
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        // The digit at p is already known to be one, hence the increment before each test. The
        // loop leaves p on the first byte that is not a digit.
        while (isDigit(*++p)) {
        }
    } else {
        return nullptr;
    }
    if (*p == '.') {
        // At least one digit has to follow the point, so "1." is refused; the exponent below has
        // the same rule.
        if (!isDigit(*++p)) return nullptr;
        while (isDigit(*++p)) {
        }
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!isDigit(*p)) return nullptr;
        while (isDigit(*++p)) {
        }
    }
    return p;
}

// Appends one code point as one to four UTF-8 bytes, the lead byte first and then six bits in each
// byte after it. For 0xE9 the second branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The characters of the checked string whose opening quote is at p.
std::string decodeString(const char* p, std::size_t* end = nullptr) {
    // The part before the first escape is copied in one go, which for a string without escapes is
    // all of it. There are no bounds here: checkString must have accepted the string, so a closing
    // quote is sure to come.
    const char* start = ++p;
    while (*p != '"' && *p != '\\') ++p;
    std::string out(start, p);
    while (*p != '"') {
        if (*p != '\\') {
            out += *p++;
            continue;
        }
        const char e = p[1];
        p += 2;
        switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto code =
                    static_cast<std::uint32_t>(hex4(reinterpret_cast<const unsigned char*>(p)));
                p += 4;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    const auto low = static_cast<std::uint32_t>(
                        hex4(reinterpret_cast<const unsigned char*>(p + 2)));
                    p += 6;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, code);
                break;
            }
            default:
                out += e;
                break;  // " \ /
        }
    }
    // The length in the text with both quotes, counted from the opening quote, despite the name
    // `end`. For "ab" start is offset 1 and p stops at offset 3, which gives 4. It differs from
    // the size of the result once there are escapes.
    if (end) *end = static_cast<std::size_t>(p + 1 - start) + 1;
    return out;
}

}  // namespace

// A state machine of three labels: `value` reads a value, `after` decides what may follow it, and
// `key` reads a member's name and colon. Nesting lives in `stack` and not in recursion, so deep
// input cannot exhaust the call stack. False is returned at the first error, and problem_ is
// filled only for a repeated key or a NUL after the document.
bool Document::parse(std::string_view text, int maxDepth) {
    text_ = text;
    large_.clear();
    problem_ = {};
    // The keys of every object still open, each object's from its Open::firstKey on: raw text
    // between the quotes, decoded only when it holds an escape.
    struct Key {
        std::string_view raw;
        std::size_t at;
    };
    std::vector<Key> keys;
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* p = base;
    const unsigned char* const end = base + text.size();
    // A byte order mark is skipped at the start; a broken one is an error.
    if (*p == 0xEF) {
        // The second byte is tested before the third is read, so a text holding only the first
        // byte of the mark stops at its NUL.
        if (p[1] != 0xBB || p[2] != 0xBF) return false;
        p += 3;
    }
    struct Open {
        std::size_t begin;
        std::size_t count;
        bool object;
        std::size_t firstKey;
    };
    std::vector<Open> stack;
    stack.reserve(64);
    // The first repeated key of the object on top, by the position of its second use.
    auto repeatedKey = [&]() -> bool {
        const Open& open = stack.back();
        const std::size_t n = keys.size() - open.firstKey;
        if (n < 2) return false;
        std::vector<std::pair<std::string, std::size_t>> named;
        named.reserve(n);
        // The keys of inner objects were dropped when those closed, so everything from firstKey on
        // belongs to the object on top.
        for (std::size_t i = open.firstKey; i < keys.size(); ++i) {
            const Key& k = keys[i];
            named.emplace_back(k.raw.find('\\') == std::string_view::npos
                                   ? std::string(k.raw)
                                   : decodeString(k.raw.data() - 1),
                               k.at);
        }
        // Sorting by name and then by position puts equal names side by side with the earlier use
        // first. In {"a":1,"b":2,"b":3,"a":4} the second b stands at 13 and the second a at 19, so
        // 13 is reported.
        std::sort(named.begin(), named.end());
        std::size_t worst = std::string::npos;
        const std::string* name = nullptr;
        for (std::size_t i = 1; i < named.size(); ++i)
            if (named[i].first == named[i - 1].first && named[i].second < worst) {
                worst = named[i].second;
                name = &named[i].first;
            }
        if (!name) return false;
        problem_ = {worst, "the key \"" +
                               (name->size() > 80 ? name->substr(0, 80) + "..." : *name) +
                               "\" appears twice in one object"};
        return true;
    };
    // Ends the container on top, whose closing bracket is at `at`. The order matters: the keys are
    // compared before they are dropped, and `open` refers into the stack, so the pop comes last.
    // Containers shorter than LargeBytes are not noted; skip scans those instead.
    auto close = [&](const unsigned char* at) {
        const Open& open = stack.back();
        if (open.object && repeatedKey()) return false;
        const std::size_t stop = static_cast<std::size_t>(at - base) + 1;
        if (stop - open.begin >= LargeBytes) large_.push_back({open.begin, stop, open.count});
        if (open.object) keys.resize(open.firstKey);
        stack.pop_back();
        return true;
    };

value:
    p = skipBlanks(p, end);
    // The stack is empty only before the outermost value, so root_ is set once per parse and lies
    // past any byte order mark and leading blanks.
    if (stack.empty()) root_ = static_cast<std::size_t>(p - base);
    switch (*p) {
        case '{':
            // Tested before the push, so maxDepth is the greatest number of containers open at
            // once: with 2, [[1]] is accepted and [[[1]]] is not.
            if (static_cast<int>(stack.size()) >= maxDepth) return false;
            stack.push_back({static_cast<std::size_t>(p - base), 0, true, keys.size()});
            ++p;
            p = skipBlanks(p, end);
            // An empty object is recognised only here. After a comma control goes straight to
            // `key`, which insists on a quote, and so {"a":1,} is refused.
            if (*p == '}') {
                if (!close(p++)) return false;
                goto after;
            }
            goto key;
        case '[':
            if (static_cast<int>(stack.size()) >= maxDepth) return false;
            stack.push_back({static_cast<std::size_t>(p - base), 0, false, keys.size()});
            ++p;
            p = skipBlanks(p, end);
            if (*p == ']') {
                if (!close(p++)) return false;
                goto after;
            }
            // Counts the first element, and each comma in `after` counts one more, so [7,8,9]
            // arrives at 3. The count is saved in the Span for Ref::size.
            ++stack.back().count;
            goto value;
        case '"':
            p = checkString(p);
            if (!p) return false;
            goto after;
        case 't':
            // The length test keeps memcmp within the text. Letters stuck to the literal, as in
            // "truex", are left for `after` to refuse.
            if (end - p < 4 || std::memcmp(p, "true", 4) != 0) return false;
            p += 4;
            goto after;
        case 'f':
            if (end - p < 5 || std::memcmp(p, "false", 5) != 0) return false;
            p += 5;
            goto after;
        case 'n':
            if (end - p < 4 || std::memcmp(p, "null", 4) != 0) return false;
            p += 4;
            goto after;
        default:
            // Every other byte is tried as a number. This also refuses the NUL of an empty text
            // and the bracket that follows a trailing comma in an array.
            p = checkNumber(p);
            if (!p) return false;
            goto after;
    }

after:
    p = skipBlanks(p, end);
    if (stack.empty()) {
        // Only blanks may follow the outermost value. A NUL before `end` is part of the text and
        // not its terminator, and it gets a message of its own.
        if (p != end) {
            if (*p == '\0')
                problem_ = {static_cast<std::size_t>(p - base),
                            "a NUL byte after the document; a scene file holds text only"};
            return false;
        }
        // Spans were added as containers closed, so inner ones stand before the ones around them.
        // large() does a binary search on `begin` and needs them in that order.
        std::sort(large_.begin(), large_.end(),
                  [](const Span& a, const Span& b) { return a.begin < b.begin; });
        return true;
    }
    if (*p == ',') {
        ++p;
        if (stack.back().object) goto key;
        ++stack.back().count;
        goto value;
    }
    if (*p == static_cast<unsigned char>(stack.back().object ? '}' : ']')) {
        if (!close(p++)) return false;
        goto after;
    }
    return false;

key:
    p = skipBlanks(p, end);
    if (*p != '"') return false;
    {
        const unsigned char* const start = p;
        p = checkString(p);
        if (!p) return false;
        // checkString returned one past the closing quote, so the length less 2 is the name
        // without its quotes. The view points into the text and is decoded only if the object has
        // at least two keys.
        keys.push_back({std::string_view(reinterpret_cast<const char*>(start) + 1,
                                         static_cast<std::size_t>(p - start) - 2),
                        static_cast<std::size_t>(start - base)});
    }
    p = skipBlanks(p, end);
    if (*p != ':') return false;
    ++p;
    ++stack.back().count;
    goto value;
}

// Finds the noted container that starts exactly at `begin`. Null means that it was shorter than
// LargeBytes, or that no container starts there.
const Document::Span* Document::large(std::size_t begin) const {
    const auto it = std::lower_bound(large_.begin(), large_.end(), begin,
                                     [](const Span& s, std::size_t at) { return s.begin < at; });
    return it != large_.end() && it->begin == begin ? &*it : nullptr;
}

std::size_t Document::skipSpace(std::size_t at) const {
    const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
    return static_cast<std::size_t>(skipBlanks(base + at, base + text_.size()) - base);
}

// Finds the end of a value without checking it again. `at` has to be the value's first character,
// not a blank before it.
std::size_t Document::skip(std::size_t at) const {
    const char* s = text_.data();
    const char c = s[at];
    if (c == '"') {
        ++at;
        for (;;) {
            const char* q = static_cast<const char*>(std::memchr(s + at, '"', text_.size() - at));
            std::size_t quote = static_cast<std::size_t>(q - s);
            // A quote after an odd run of backslashes is escaped.
            std::size_t slashes = 0;
            while (s[quote - 1 - slashes] == '\\') ++slashes;
            // An even run of backslashes is made of escaped backslashes and leaves the quote to
            // close the string: two before the quote end it, three do not. The count stops at the
            // opening quote at the latest.
            if (slashes % 2 == 0) return quote + 1;
            at = quote + 1;
        }
    }
    if (c == '{' || c == '[') {
        if (const Span* span = large(at)) return span->end;
        // Only containers shorter than LargeBytes get here, so the scan is short. Strings are
        // stepped over whole, as a bracket inside one must not change the depth.
        int depth = 0;
        for (;;) {
            const char d = s[at];
            if (d == '"') {
                at = skip(at);
                continue;
            }
            ++at;
            if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                if (--depth == 0) return at;
            }
        }
    }
    // A number or a literal.
    while (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '-' || s[at] == '+' ||
           s[at] == '.')
        ++at;
    return at;
}

Kind Ref::kind() const {
    switch (first()) {
        case '{':
            return Kind::Object;
        case '[':
            return Kind::Array;
        case '"':
            return Kind::String;
        case 't':
        case 'f':
            return Kind::Bool;
        case 'n':
            return Kind::Null;
        default:
            // Numbers have to be read to learn their kind, and that reading also fills knownEnd_.
            // A Ref with no document ends up here as well and gets Null, because number() finds no
            // number text.
            return number().kind;
    }
}

Number Ref::number() const {
    Number n;
    if (!isNumberText()) return n;
    const char* const text = doc_->text_.data();
    const char* const p = text + at_;
    const char* q = p;
    const bool negative = *q == '-';
    if (negative) ++q;
    // Whole numbers of up to 19 digits fit 64 bits: their value is summed while they are read.
    std::uint64_t digits = 0;
    while (isDigit(static_cast<unsigned char>(*q)))
        digits = digits * 10 + static_cast<unsigned>(*q++ - '0');
    // Measured before any fraction or exponent is passed. The largest 19-digit number is below
    // 2^64, so `digits` is exact; with more digits the sum may have wrapped, and it is then
    // ignored.
    const bool fits = q - p - (negative ? 1 : 0) <= 19;
    bool whole = true;
    if (*q == '.') {
        whole = false;
        ++q;
        while (isDigit(static_cast<unsigned char>(*q))) ++q;
    }
    if (*q == 'e' || *q == 'E') {
        whole = false;
        ++q;
        if (*q == '+' || *q == '-') ++q;
        while (isDigit(static_cast<unsigned char>(*q))) ++q;
    }
    // Kept so that end(), and with it Elements::next, need not scan the number a second time.
    knownEnd_ = static_cast<std::size_t>(q - text);
    // Whole numbers that fit 64 bits are integers, as nlohmann-json reads them (so "-0" is 0).
    if (whole && fits) {
        if (!negative) {
            n.kind = Kind::Unsigned;
            n.unsignedInteger = digits;
            n.value = static_cast<double>(digits);
            return n;
        }
        if (digits <= std::uint64_t{1} << 63) {
            n.kind = Kind::Integer;
            // The subtraction is done unsigned, where wrapping is defined. For
            // -9223372036854775808 `digits` is 2^63, which no positive int64 can hold, yet the
            // result converts to the smallest int64.
            n.integer = static_cast<std::int64_t>(0 - digits);
            n.value = static_cast<double>(n.integer);
            return n;
        }
    }
    // Whole numbers that the quick sum could not settle. 18446744073709551615 has 20 digits but
    // still fits and becomes Unsigned; one more is out of range and goes on to be read as a
    // double.
    if (whole) {
        if (negative) {
            std::int64_t v = 0;
            if (std::from_chars(p, q, v).ec == std::errc()) {
                n.kind = Kind::Integer;
                n.integer = v;
                n.value = static_cast<double>(v);
                return n;
            }
        } else {
            std::uint64_t v = 0;
            if (std::from_chars(p, q, v).ec == std::errc()) {
                n.kind = Kind::Unsigned;
                n.unsignedInteger = v;
                n.value = static_cast<double>(v);
                return n;
            }
        }
    }
    double d = 0;
    const auto [stop, ec] = std::from_chars(p, q, d);
    if (ec == std::errc() && stop == q) {
        n.kind = Kind::Float;
        n.value = d;
        return n;
    }
    // Out of range either way: strtod tells a number too large (infinite) from one too small
    // (zero or subnormal, which is kept), as nlohmann-json does.
    const std::string token(p, q);
    d = std::strtod(token.c_str(), nullptr);
    n.kind = std::isfinite(d) ? Kind::Float : Kind::Overflow;
    n.value = d;
    return n;
}

// The value must be a string: decodeString takes the first byte for the opening quote and runs on
// until it meets a closing one.
std::string Ref::string() const { return decodeString(doc_->text_.data() + at_); }

std::string_view Ref::text() const {
    if (!doc_) return {};
    return doc_->text_.substr(at_, end() - at_);
}

// Zero means that the end is not known yet, which is unambiguous because a value ends at position
// 1 or later. The result is cached in this Ref, and a copy made earlier does not get it.
std::size_t Ref::end() const { return knownEnd_ ? knownEnd_ : (knownEnd_ = doc_->skip(at_)); }

std::size_t Ref::size() const {
    if (!isStructured()) return 0;
    // Builds the whole member list just to count it, so callers that also need the members should
    // ask for them once. A large array has its count noted, and a small one is walked.
    if (isObject()) return members().size();
    if (const Document::Span* span = doc_->large(at_)) return span->count;
    std::size_t count = 0;
    for (Elements e = elements(); !e.done(); e.next()) ++count;
    return count;
}

bool Ref::empty() const {
    // Values that are neither arrays nor objects count as empty, in line with size() giving 0 for
    // them.
    if (!isStructured()) return true;
    const char c = doc_->text_[doc_->skipSpace(at_ + 1)];
    return c == ']' || c == '}';
}

namespace {

// Whether the checked string at `at` spells `key`.
bool keyIs(std::string_view text, std::size_t at, std::size_t end, std::string_view key) {
    const std::string_view raw = text.substr(at + 1, end - at - 2);
    // Without a backslash the raw text is the name, so most lookups need no allocation.
    if (raw.find('\\') == std::string_view::npos) return raw == key;
    return decodeString(text.data() + at) == key;
}

}  // namespace

std::optional<Ref> Ref::find(std::string_view key) const {
    if (!isObject()) return std::nullopt;
    std::optional<Ref> found;
    const std::string_view text = doc_->text_;
    std::size_t at = doc_->skipSpace(at_ + 1);
    while (text[at] == '"') {
        const std::size_t keyEnd = doc_->skip(at);
        const bool match = keyIs(text, at, keyEnd, key);
        // From the end of the key to the colon, one past it, then to the value. In {"a" : 1} the
        // key ends at 4, the colon is at 5 and the value at 7.
        const std::size_t value = doc_->skipSpace(doc_->skipSpace(keyEnd) + 1);
        // The walk goes on after a match, so each lookup costs a pass over the object's members.
        // For many keys of one object, members() reads it once.
        if (match) found = Ref(doc_, value);
        at = doc_->skipSpace(doc_->skip(value));
        if (text[at] == ',') at = doc_->skipSpace(at + 1);
    }
    return found;
}

std::vector<std::pair<std::string, Ref>> Ref::members() const {
    std::vector<std::pair<std::string, Ref>> out;
    if (!isObject()) return out;
    const std::string_view text = doc_->text_;
    std::size_t at = doc_->skipSpace(at_ + 1);
    // An object continues with a quote or ends with its brace, so any other character here ends
    // the walk.
    while (text[at] == '"') {
        std::size_t length = 0;
        std::string key = decodeString(text.data() + at, &length);
        const std::size_t value = doc_->skipSpace(doc_->skipSpace(at + length) + 1);
        // A linear search for every key, so the cost grows with the square of the number of
        // members.
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const auto& member) { return member.first == key; });
        if (same != out.end()) {
            same->second = Ref(doc_, value);
        } else {
            out.emplace_back(std::move(key), Ref(doc_, value));
        }
        at = doc_->skipSpace(doc_->skip(value));
        if (text[at] == ',') at = doc_->skipSpace(at + 1);
    }
    return out;
}

// An index past the end gives a Ref that stands on the closing bracket and is not an element, so
// callers must keep the index below size(). Walking by index rereads the array each time;
// elements() does not.
Ref Ref::at(std::size_t index) const {
    Elements e = elements();
    for (std::size_t i = 0; i < index && !e.done(); ++i) e.next();
    return e.current();
}

Elements Ref::elements() const {
    Elements e;
    e.current_ = Ref(doc_, isArray() ? doc_->skipSpace(at_ + 1) : at_);
    // Without a document the walk is done from the start, so looping over a value that is not an
    // array does nothing.
    if (!isArray()) e.current_.doc_ = nullptr;
    return e;
}

std::vector<ElementRun> Ref::runs(unsigned parts, bool nested) const {
    std::vector<ElementRun> out;
    if (!isArray()) return out;
    const Document::Span* span = doc_->large(at_);
    const std::size_t first = doc_->skipSpace(at_ + 1);
    const std::size_t close = span ? span->end - 1 : 0;
    // One run for the whole array when it is too short to have been noted, when no split was asked
    // for, or when it is empty. Its stop is the closing bracket.
    if (!span || parts < 2 || doc_->text_[first] == ']') {
        out.push_back({first, span ? close : end() - 1});
        return out;
    }
    const std::string_view text = doc_->text_;
    std::size_t start = first;
    for (unsigned part = 1; part < parts; ++part) {
        // An even guess by bytes, moved forward to a real separator below. With first 1, close
        // 1001 and 4 parts, the search starts at 251, 501 and 751.
        std::size_t at = first + (close - first) / parts * part;
        // The previous run already reached past this point because of a long element, so the two
        // parts become one.
        if (at <= start) continue;
        // The next separator from `at` on: a comma after a number, or after a closing bracket
        // when the elements are arrays. A string or an object means the look can't be trusted.
        std::size_t boundary = 0;
        for (; at < close; ++at) {
            const char c = text[at];
            if (c == '"' || c == '{') break;
            if (nested) {
                // Commas between the numbers of an inner array are passed over, since only one
                // after a closing bracket can separate two elements. In [[1,2],[3,4]] that is the
                // comma before [3,4].
                if (c != ']') continue;
                const std::size_t after = doc_->skipSpace(at + 1);
                if (after < close && text[after] == ',') {
                    boundary = doc_->skipSpace(after + 1);
                    break;
                }
            } else if (c == ',') {
                boundary = doc_->skipSpace(at + 1);
                break;
            }
        }
        // No usable separator: the search stops, and the last run takes everything up to the
        // closing bracket. Runs always join, each stop being the next start, so no element is lost
        // or read twice.
        if (boundary == 0 || boundary >= close) break;
        out.push_back({start, boundary});
        start = boundary;
    }
    out.push_back({start, close});
    return out;
}

Elements Ref::elements(const ElementRun& run) const {
    Elements e;
    e.current_ = Ref(doc_, run.first);
    // The walk ends at the first element at or past this position, where the next run begins.
    e.stop_ = run.stop;
    return e;
}

bool Elements::done() const {
    // Without a run stop_ is the largest size_t, so only the closing bracket ends the walk. The
    // bracket test works for an empty array too, whose walk starts on it.
    return current_.first() == ']' || !current_.doc_ || current_.at_ >= stop_;
}

void Elements::next() {
    const Document* doc = current_.doc_;
    // Uses the end that a reader has set or number() has found, and otherwise scans the element.
    // Must not be called once done() is true, as no element is left to step over.
    std::size_t at = doc->skipSpace(current_.end());
    if (doc->text_[at] == ',') at = doc->skipSpace(at + 1);
    current_ = Ref(doc, at);
}

}  // namespace orvane::jsontext
