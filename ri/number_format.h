// RIB text of numbers: integers exact, floats in the shortest form that reads back bit for bit.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>

#include "ri/output_buffer.h"

namespace ribout {

// Longest text of one number ("-1.1754942e-38" is 14 bytes, an int at most 11).
inline constexpr std::size_t MaxNumberText = 24;

// The caller has checked that `value` is finite.
inline void putFloat(OutputBuffer& out, float value) {
    char* p = out.reserve(MaxNumberText);
    out.advance(std::to_chars(p, p + MaxNumberText, value).ptr);
}

inline void putInt(OutputBuffer& out, long long value) {
    char* p = out.reserve(MaxNumberText);
    out.advance(std::to_chars(p, p + MaxNumberText, value).ptr);
}

// `[v0 v1 ...]`. Written straight into the buffer, so arrays of any length stream through.
inline void putFloatArray(OutputBuffer& out, const float* values, std::size_t count) {
    out.put('[');
    for (std::size_t i = 0; i < count; ++i) {
        char* p = out.reserve(MaxNumberText + 1);
        if (i != 0) *p++ = ' ';
        out.advance(std::to_chars(p, p + MaxNumberText, values[i]).ptr);
    }
    out.put(']');
}

inline void putIntArray(OutputBuffer& out, const int* values, std::size_t count) {
    out.put('[');
    for (std::size_t i = 0; i < count; ++i) {
        char* p = out.reserve(MaxNumberText + 1);
        if (i != 0) *p++ = ' ';
        out.advance(std::to_chars(p, p + MaxNumberText, values[i]).ptr);
    }
    out.put(']');
}

// Index of the first NaN or infinity in `values`, or `count` when all are finite.
inline std::size_t firstNonFinite(const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return i;
    }
    return count;
}

}  // namespace ribout
