// RIB string literals.
#include "ri/string_escape.h"

#include <cstddef>

namespace ribout {
namespace {

// Writes the escape of byte `c` at `p` and returns the end, or returns `p` when `c` is plain.
char* escapeByte(unsigned char c, char* p) {
    char named = 0;
    switch (c) {
        case '"':
            named = '"';
            break;
        case '\\':
            named = '\\';
            break;
        case '\n':
            named = 'n';
            break;
        case '\r':
            named = 'r';
            break;
        case '\t':
            named = 't';
            break;
        case '\b':
            named = 'b';
            break;
        case '\f':
            named = 'f';
            break;
        default:
            break;
    }
    // Returning here keeps a newline, which is also below 0x20, from getting an octal escape as
    // well.
    if (named != 0) {
        *p++ = '\\';
        *p++ = named;
        return p;
    }
    // All three digits are written, so a digit that follows in the text cannot be taken into the
    // escape: 0x1b gives \033 and 0x7f gives \177.
    if (c < 0x20 || c == 0x7f) {
        *p++ = '\\';
        *p++ = static_cast<char>('0' + ((c >> 6) & 7));
        *p++ = static_cast<char>('0' + ((c >> 3) & 7));
        *p++ = static_cast<char>('0' + (c & 7));
    }
    return p;
}

}  // namespace

void putQuoted(OutputBuffer& out, std::string_view text) {
    out.put('"');
    // Start of the plain bytes not yet written, which go out as one run. For a"b, the quote at
    // index 1 writes a, then its escape, and moves this to 2, leaving b for the end.
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char escaped[4];
        char* end = escapeByte(static_cast<unsigned char>(text[i]), escaped);
        if (end == escaped) continue;
        out.put(text.substr(plainStart, i - plainStart));
        out.put(std::string_view(escaped, static_cast<std::size_t>(end - escaped)));
        plainStart = i + 1;
    }
    // After an escaped last byte plainStart equals the size, for which substr gives an empty view
    // instead of throwing.
    out.put(text.substr(plainStart));
    out.put('"');
}

std::string escapeString(std::string_view text) {
    std::string result;
    // A lower bound: an escape adds one to three bytes, and the string grows for them.
    result.reserve(text.size());
    for (char c : text) {
        char escaped[4];
        char* end = escapeByte(static_cast<unsigned char>(c), escaped);
        if (end == escaped) {
            result += c;
        } else {
            result.append(escaped, static_cast<std::size_t>(end - escaped));
        }
    }
    return result;
}

std::string quotedForMessage(std::string_view text) {
    std::string result(1, '"');
    result += escapeString(text);
    result += '"';
    return result;
}

}  // namespace ribout
