// RIB text of numbers: integers exact, floats in the shortest form that reads back bit for bit.
#pragma once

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

// Writes a finite float's shortest text at p (MaxNumberText bytes free) and returns its end.
// Whole numbers of magnitude below 100000 (weights, flat normals, knots, zeros) are the
// commonest values in geometry, and their shortest text is the integer's own (from 100000 on,
// "1e+05" is shorter), so they skip the general conversion. -0 keeps its sign that way.
inline char* putFloatNumber(char* p, float value) {
    if (value > -100000.0f && value < 100000.0f) {
        const int whole = static_cast<int>(value);
        if (static_cast<float>(whole) == value && (whole != 0 || !std::signbit(value))) {
            *p = '-';
            p += whole < 0 ? 1 : 0;
            return putDecimal(p, static_cast<std::uint32_t>(whole < 0 ? -whole : whole));
        }
    }
    return putFloatText(p, value);
}

inline char* putIntNumber(char* p, long long value) {
    auto magnitude = static_cast<unsigned long long>(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0 - magnitude;
    }
    if (magnitude > UINT32_MAX) {
        const auto high = static_cast<std::uint32_t>(magnitude / 10000000000);
        p = putDecimal(p, high);
        // The ten digits below, leading zeros included.
        const auto low = magnitude - std::uint64_t{high} * 10000000000;
        const auto lowHigh = static_cast<std::uint32_t>(low / 100000000);
        std::memcpy(p, &DigitPairs[2 * lowHigh], 2);
        const std::uint64_t rest =
            eightDigitValues(static_cast<std::uint32_t>(low - std::uint64_t{lowHigh} * 100000000)) +
            ZeroCharacters;
        std::memcpy(p + 2, &rest, 8);
        return p + 10;
    }
    return putDecimal(p, static_cast<std::uint32_t>(magnitude));
}

// The caller has checked that `value` is finite.
inline void putFloat(OutputBuffer& out, float value) {
    char* p = out.reserve(MaxNumberText);
    out.advance(putFloatNumber(p, value));
}

inline void putInt(OutputBuffer& out, long long value) {
    char* p = out.reserve(MaxNumberText);
    out.advance(putIntNumber(p, value));
}

// `[v0 v1 ...]`, written straight into the buffer, so arrays of any length stream through. The
// numbers go in runs, as many as surely fit in the room left, without a check each; the buffer
// is drained where writing them one by one with reserve() would drain it, so gzip members stay
// the same.
template <typename Value, typename Put>
void putNumberArray(OutputBuffer& out, const Value* values, std::size_t count, Put put) {
    constexpr std::size_t Slot = MaxNumberText + 1;
    out.put('[');
    std::size_t i = 0;
    if (count != 0) {
        out.advance(put(out.reserve(Slot), values[0]));
        i = 1;
    }
    while (i < count) {
        char* p = out.reserve(Slot);
        std::size_t run = out.room() / Slot;
        if (run > count - i) run = count - i;
        for (const Value* v = values + i; v != values + i + run; ++v) {
            *p++ = ' ';
            p = put(p, *v);
        }
        out.advance(p);
        i += run;
    }
    out.put(']');
}

inline void putFloatArray(OutputBuffer& out, const float* values, std::size_t count) {
    putNumberArray(out, values, count, putFloatNumber);
}

inline void putIntArray(OutputBuffer& out, const int* values, std::size_t count) {
    putNumberArray(out, values, count, [](char* p, int value) { return putIntNumber(p, value); });
}

// Index of the first NaN or infinity in `values`, or `count` when all are finite.
inline std::size_t firstNonFinite(const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return i;
    }
    return count;
}

}  // namespace ribout
