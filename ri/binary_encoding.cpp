// Binary RIB encoding.
#include "ri/binary_encoding.h"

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

void putBinaryFloatArray(OutputBuffer& out, const float* values, std::size_t count) {
    const auto n = static_cast<std::uint32_t>(count);
    const unsigned bytes = lengthBytes(n);
    char* p = out.reserve(1 + bytes);
    *p++ = static_cast<char>(FloatArrayToken + bytes - 1);
    out.advance(putBigEndian(p, n, bytes));
    // In slices the buffer always has room for.
    constexpr std::size_t Slice = 16384;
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
