// RIB text of numbers: integers exact, floats in the shortest form that reads back bit for bit.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ri/decimal_digits.h"
#include "ri/float_text.h"
#include "ri/output_buffer.h"

namespace ribout {

// Room for the text of one number ("-1.1754942e-38" is 14 bytes, an int at most 11), with the
// scratch bytes past its end that the writers store whole words into.
inline constexpr std::size_t MaxNumberText = 24;

inline char* putIntNumber(char* p, long long value) {
    auto magnitude = static_cast<unsigned long long>(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0 - magnitude;
    }
    if (magnitude > UINT32_MAX) return std::to_chars(p, p + 20, magnitude).ptr;
    return putDecimal(p, static_cast<std::uint32_t>(magnitude));
}

// The caller has checked that `value` is finite.
inline void putFloat(OutputBuffer& out, float value) {
    char* p = out.reserve(MaxNumberText);
    out.advance(putFloatText(p, value));
}

inline void putInt(OutputBuffer& out, long long value) {
    char* p = out.reserve(MaxNumberText);
    out.advance(putIntNumber(p, value));
}

// `[v0 v1 ...]`, written straight into the buffer, so arrays of any length stream through. The
// numbers go in runs, as many as surely fit in the room left, with no check each; the buffer
// drains where writing them one by one with reserve() would drain it, so gzip members stay the
// same. `putRun(p, values, n)` writes n numbers, each after a space.
template <typename Value, typename PutFirst, typename PutRun>
void putNumberArray(OutputBuffer& out, const Value* values, std::size_t count, PutFirst putFirst,
                    PutRun putRun) {
    constexpr std::size_t Slot = MaxNumberText + 1;
    out.put('[');
    if (count != 0) out.advance(putFirst(out.reserve(Slot), values[0]));
    for (std::size_t i = 1; i < count;) {
        char* p = out.reserve(Slot);
        std::size_t run = out.room() / Slot;
        if (run > count - i) run = count - i;
        out.advance(putRun(p, values + i, run));
        i += run;
    }
    out.put(']');
}

inline void putFloatArray(OutputBuffer& out, const float* values, std::size_t count) {
    putNumberArray(out, values, count, putFloatText, putSpacedFloatTexts);
}

inline void putIntArray(OutputBuffer& out, const int* values, std::size_t count) {
    putNumberArray(
        out, values, count, [](char* p, int value) { return putIntNumber(p, value); },
        [](char* p, const int* run, std::size_t n) {
            for (const int* v = run; v != run + n; ++v) {
                *p++ = ' ';
                p = putIntNumber(p, *v);
            }
            return p;
        });
}

// Index of the first NaN or infinity in `values`, or `count` when all are finite. Blocks are
// tested whole, without a branch per value (a NaN or infinity has every exponent bit set), so the
// compiler can test several values at once; the block with one is then searched.
inline std::size_t firstNonFinite(const float* values, std::size_t count) {
    constexpr std::size_t Block = 64;
    constexpr std::uint32_t ExponentBits = 0x7F800000;
    std::size_t i = 0;
    for (; i + Block <= count; i += Block) {
        std::uint32_t any = 0;
        for (std::size_t j = 0; j < Block; ++j) {
            std::uint32_t bits;
            std::memcpy(&bits, &values[i + j], sizeof bits);
            any |= (bits & ExponentBits) == ExponentBits ? 1 : 0;
        }
        if (any != 0) break;
    }
    for (; i < count; ++i) {
        if (!std::isfinite(values[i])) return i;
    }
    return count;
}

}  // namespace ribout
