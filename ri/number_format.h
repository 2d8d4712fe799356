// RIB text of numbers: integers exact, floats in the shortest form that reads back bit for bit.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>

#include "ri/output_buffer.h"

namespace ribout {

// Longest text of one number ("-1.1754942e-38" is 14 bytes, an int at most 11).
inline constexpr std::size_t MaxNumberText = 24;

// Writes a finite float's shortest text at p (MaxNumberText bytes free) and returns its end.
// Whole numbers of magnitude below 100000 (weights, flat normals, knots, zeros) are the
// commonest values in geometry, and their shortest text is the integer's own (from 100000 on,
// "1e+05" is shorter), so they skip the general conversion. -0 keeps its sign that way.
inline char* putFloatText(char* p, float value) {
    if (value > -100000.0f && value < 100000.0f) {
        const int whole = static_cast<int>(value);
        if (static_cast<float>(whole) == value && (whole != 0 || !std::signbit(value)))
            return std::to_chars(p, p + MaxNumberText, whole).ptr;
    }
    // From 2^31 on, a whole number's shortest text can be its digits alone ("2810508544"), which
    // a reader takes for an integer token and overflows; the exponent form keeps it a float.
    if (value >= 2147483648.0f || value <= -2147483648.0f)
        return std::to_chars(p, p + MaxNumberText, value, std::chars_format::scientific).ptr;
    return std::to_chars(p, p + MaxNumberText, value).ptr;
}

// The caller has checked that `value` is finite.
inline void putFloat(OutputBuffer& out, float value) {
    char* p = out.reserve(MaxNumberText);
    out.advance(putFloatText(p, value));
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
        out.advance(putFloatText(p, values[i]));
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
