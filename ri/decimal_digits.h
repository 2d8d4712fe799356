// Decimal digits of unsigned integers, two at a time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ribout {

// "00" "01" ... "99": one table lookup gives two digits, halving the divisions.
inline constexpr std::array<char, 200> DigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// For each bit length of a value, what to add so that the top 32 bits of the sum are its number
// of decimal digits: the digit count of the smallest value of that length, plus a carry for the
// values past the next power of ten when one falls inside the length.
inline constexpr std::array<std::uint64_t, 32> DigitCountSteps = [] {
    std::array<std::uint64_t, 32> steps{};
    for (int bits = 0; bits < 32; ++bits) {
        const std::uint64_t smallest = std::uint64_t{1} << bits;
        std::uint64_t digits = 1;
        std::uint64_t power = 10;
        while (power <= smallest) power *= 10, ++digits;
        steps[bits] = digits << 32;
        if (power < (smallest << 1)) steps[bits] += (std::uint64_t{1} << 32) - power;
    }
    return steps;
}();

// Number of decimal digits of `value` (1 for 0).
inline int decimalLength(std::uint32_t value) {
    const int bits = 31 - std::countl_zero(value | 1);
    return static_cast<int>((value + DigitCountSteps[bits]) >> 32);
}

// The eight decimal digits of `value` < 10^8, leading zeros included, as one little-endian word
// of digit values (0 to 9, not yet characters): the first digit in the lowest byte, so that
// storing the word writes them in order. Worked out in lanes of one word (4 + 4 digits, then
// 2 + 2 in each half, then 1 + 1), with no division and no branch.
inline std::uint64_t eightDigitValues(std::uint32_t value) {
    const std::uint32_t high = value / 10000;
    std::uint64_t word = high | (std::uint64_t{value - high * 10000} << 32);
    // x / 100 for x < 10^4 is (x * 5243) >> 19, and x / 10 for x < 100 is (x * 103) >> 10.
    const std::uint64_t hundreds = ((word * 5243) >> 19) & 0x0000007F0000007F;
    word = hundreds | ((word - hundreds * 100) << 16);
    const std::uint64_t tens = ((word * 103) >> 10) & 0x000F000F000F000F;
    return tens | ((word - tens * 10) << 8);
}

inline constexpr std::uint64_t ZeroCharacters = 0x3030303030303030;

// Writes `value` in decimal at p and returns the end of its digits. It stores whole words, so it
// may write up to 10 bytes whatever the length: those past the end are left for what follows.
inline char* putDecimal(char* p, std::uint32_t value) {
    const int length = decimalLength(value);
    if (value < 100000000) {
        const std::uint64_t word = (eightDigitValues(value) + ZeroCharacters) >> (8 * (8 - length));
        std::memcpy(p, &word, 8);
        return p + length;
    }
    const std::uint32_t high = value / 100000000;
    const std::uint64_t low = eightDigitValues(value - high * 100000000) + ZeroCharacters;
    std::memcpy(p, &DigitPairs[std::size_t{2} * high + (high < 10 ? 1 : 0)], 2);
    std::memcpy(p + length - 8, &low, 8);
    return p + length;
}

}  // namespace ribout
