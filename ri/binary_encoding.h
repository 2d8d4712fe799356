// Binary RIB: the encoding of the RenderMan Interface Specification 3.2, Appendix C.
//
// Every token is one byte from 0200 up followed by its data, big-endian: integers in the fewest
// bytes that hold them (0200 + w), floats as IEEE singles (0244), float arrays with a length
// (0310 + l; an array mostly of small whole numbers as integer tokens in brackets, which is
// shorter), strings with their length (0220 + n, or 0240 + l and a length). Requests and the
// strings a stream repeats (parameter tokens, shader names) are defined once with a code (0314,
// 0315 + w) and then written as that code (0246, 0317 + w). Integer and string arrays keep the
// ASCII brackets around their encoded elements, as the encoding has no array token for them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ri/output_buffer.h"

namespace ribout {

// Writes `value` as an integer token. Readers differ on whether a short integer is signed, so
// one is only as short as keeps its top bit clear, and negative values always take four bytes.
void putBinaryInt(OutputBuffer& out, long long value);
void putBinaryFloat(OutputBuffer& out, float value);
// A float array token, or `[` and a token per value `]` when that is shorter (whole numbers as
// integer tokens of two to four bytes). The token's length field holds up to 2^32 - 1 values, far
// more than any request takes.
void putBinaryFloatArray(OutputBuffer& out, const float* values, std::size_t count);
// `[` integer tokens `]`.
void putBinaryIntArray(OutputBuffer& out, const int* values, std::size_t count);
// A string token: its bytes as they are, nothing escaped.
void putBinaryString(OutputBuffer& out, std::string_view text);

// The codes of one stream's requests and repeated strings.
class BinaryCodes {
  public:
    // The request's code, defined in the stream the first time it is used. `keyword` is one of
    // the library's string literals: codes are kept by its address.
    void putRequest(OutputBuffer& out, std::string_view keyword);
    // A string the stream is likely to repeat: by code once defined; written plainly when the
    // codes run out.
    void putToken(OutputBuffer& out, std::string_view text);

  private:
    static constexpr std::size_t MaxRequestCodes = 256;
    static constexpr std::size_t MaxStringCodes = 65536;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<const char*, unsigned> requests_;
    std::unordered_map<std::string, unsigned, TextHash, std::equal_to<>> strings_;
};

}  // namespace ribout
