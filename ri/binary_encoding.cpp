// Binary RIB encoding.
#include "ri/binary_encoding.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ribout {
namespace {

constexpr unsigned char IntegerToken = 0200;
constexpr unsigned char ShortStringToken = 0220;
constexpr unsigned char StringToken = 0240;
constexpr unsigned char FloatToken = 0244;
constexpr unsigned char RequestToken = 0246;
constexpr unsigned char FloatArrayToken = 0310;
constexpr unsigned char DefineRequestToken = 0314;
constexpr unsigned char DefineStringToken = 0315;
constexpr unsigned char StringCodeToken = 0317;

// Bytes needed for an unsigned length or code: 1 to 4.
unsigned lengthBytes(std::uint32_t n) {
    if (n < (1u << 8)) return 1;
    if (n < (1u << 16)) return 2;
    if (n < (1u << 24)) return 3;
    return 4;
}

// `bytes` low bytes of `value`, most significant first.
char* putBigEndian(char* p, std::uint32_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) *p++ = static_cast<char>((value >> (8 * i)) & 0xff);
    return p;
}

char* putFloatBytes(char* p, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = __builtin_bswap32(bits);
    std::memcpy(p, &bits, sizeof bits);
    return p + 4;
}

char* putIntToken(char* p, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    unsigned bytes = 4;
    if (value >= 0) {
        if (value < 0x80)
            bytes = 1;
        else if (value < 0x8000)
            bytes = 2;
        else if (value < 0x800000)
            bytes = 3;
    }
    *p++ = static_cast<char>(IntegerToken + bytes - 1);
    return putBigEndian(p, bits, bytes);
}

}  // namespace

void putBinaryInt(OutputBuffer& out, long long value) {
    // Request arguments are RtInt or handle numbers; beyond 32 bits RIB has no integer at all.
    char* p = out.reserve(5);
    out.advance(putIntToken(p, static_cast<std::int32_t>(value)));
}

void putBinaryFloat(OutputBuffer& out, float value) {
    char* p = out.reserve(5);
    *p++ = static_cast<char>(FloatToken);
    out.advance(putFloatBytes(p, value));
}

namespace {

// Bytes an integer token takes for `value`.
unsigned intTokenBytes(std::int32_t value) {
    if (value < 0) return 5;
    if (value < 0x80) return 2;
    if (value < 0x8000) return 3;
    if (value < 0x800000) return 4;
    return 5;
}

// Whether `value` reads back the same from an integer token: a whole number a float holds
// exactly, and not negative zero, which an integer would make positive.
bool wholeFloat(float value) {
    constexpr float Exact = 16777216.0f;  // 2^24: every integer up to it is a float
    if (!(value >= -Exact && value <= Exact)) return false;
    const auto whole = static_cast<std::int32_t>(value);
    return static_cast<float>(whole) == value && !(value == 0.0f && std::signbit(value));
}

// Bytes of `value` as its own token in a bracketed array.
unsigned elementBytes(float value) {
    return wholeFloat(value) ? intTokenBytes(static_cast<std::int32_t>(value)) : 5;
}

// Whether `[` and a token per value `]` is shorter than the float array token: true for arrays
// of mostly small whole numbers (normals along the axes, counts and flags stored as floats),
// which take two bytes a value that way instead of four.
bool bracketsAreShorter(const float* values, std::size_t count, unsigned lengthFieldBytes) {
    // Compared value by value against the array's 4 bytes: `saved` is what the brackets have
    // saved so far. The scan stops as soon as the rest, at 2 bytes saved a value at best, could
    // not make up for what the brackets have lost.
    const long long overhead = 2 - (1 + static_cast<long long>(lengthFieldBytes));
    long long saved = 0;
    for (std::size_t i = 0; i < count; ++i) {
        saved += 4 - static_cast<long long>(elementBytes(values[i]));
        const auto rest = static_cast<long long>(count - i - 1);
        if (saved + 2 * rest <= overhead) return false;
    }
    return saved > overhead;
}

}  // namespace

void putBinaryFloatArray(OutputBuffer& out, const float* values, std::size_t count) {
    const auto n = static_cast<std::uint32_t>(count);
    const unsigned bytes = lengthBytes(n);
    constexpr std::size_t Slice = 16384;  // values a slice, which the buffer always has room for
    if (bracketsAreShorter(values, count, bytes)) {
        out.put('[');
        for (std::size_t start = 0; start < count; start += Slice) {
            const std::size_t end = count - start < Slice ? count : start + Slice;
            char* q = out.reserve((end - start) * 5);
            for (std::size_t i = start; i < end; ++i) {
                if (wholeFloat(values[i])) {
                    q = putIntToken(q, static_cast<std::int32_t>(values[i]));
                } else {
                    *q++ = static_cast<char>(FloatToken);
                    q = putFloatBytes(q, values[i]);
                }
            }
            out.advance(q);
        }
        out.put(']');
        return;
    }
    char* p = out.reserve(1 + bytes);
    *p++ = static_cast<char>(FloatArrayToken + bytes - 1);
    out.advance(putBigEndian(p, n, bytes));
    for (std::size_t start = 0; start < count; start += Slice) {
        const std::size_t end = count - start < Slice ? count : start + Slice;
        char* q = out.reserve((end - start) * 4);
        for (std::size_t i = start; i < end; ++i) q = putFloatBytes(q, values[i]);
        out.advance(q);
    }
}

void putBinaryIntArray(OutputBuffer& out, const int* values, std::size_t count) {
    out.put('[');
    constexpr std::size_t Slice = 16384;
    for (std::size_t start = 0; start < count; start += Slice) {
        const std::size_t end = count - start < Slice ? count : start + Slice;
        char* q = out.reserve((end - start) * 5);
        for (std::size_t i = start; i < end; ++i) q = putIntToken(q, values[i]);
        out.advance(q);
    }
    out.put(']');
}

void putBinaryString(OutputBuffer& out, std::string_view text) {
    const std::size_t size = text.size();
    if (size < 16) {
        char* p = out.reserve(1);
        *p++ = static_cast<char>(ShortStringToken + size);
        out.advance(p);
    } else {
        const auto n = static_cast<std::uint32_t>(size);
        const unsigned bytes = lengthBytes(n);
        char* p = out.reserve(1 + bytes);
        *p++ = static_cast<char>(StringToken + bytes - 1);
        out.advance(putBigEndian(p, n, bytes));
    }
    out.put(text);
}

void BinaryCodes::putRequest(OutputBuffer& out, std::string_view keyword) {
    auto found = requests_.find(keyword.data());
    if (found == requests_.end()) {
        if (requests_.size() >= MaxRequestCodes) {
            // The library has far fewer requests than codes; a plain name reads the same.
            out.put(keyword);
            out.put('\n');
            return;
        }
        const auto code = static_cast<unsigned>(requests_.size());
        found = requests_.emplace(keyword.data(), code).first;
        char* p = out.reserve(2);
        *p++ = static_cast<char>(DefineRequestToken);
        *p++ = static_cast<char>(code);
        out.advance(p);
        putBinaryString(out, keyword);
    }
    char* p = out.reserve(2);
    *p++ = static_cast<char>(RequestToken);
    *p++ = static_cast<char>(found->second);
    out.advance(p);
}

void BinaryCodes::putToken(OutputBuffer& out, std::string_view text) {
    auto found = strings_.find(text);
    if (found == strings_.end()) {
        if (strings_.size() >= MaxStringCodes) {
            putBinaryString(out, text);
            return;
        }
        const auto code = static_cast<unsigned>(strings_.size());
        found = strings_.emplace(std::string(text), code).first;
        const unsigned bytes = code < 256 ? 1 : 2;
        char* p = out.reserve(1 + bytes);
        *p++ = static_cast<char>(DefineStringToken + bytes - 1);
        out.advance(putBigEndian(p, code, bytes));
        putBinaryString(out, text);
    }
    const unsigned code = found->second;
    const unsigned bytes = code < 256 ? 1 : 2;
    char* p = out.reserve(1 + bytes);
    *p++ = static_cast<char>(StringCodeToken + bytes - 1);
    out.advance(putBigEndian(p, code, bytes));
}

}  // namespace ribout
