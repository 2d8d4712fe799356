// Shortest float text: the digits by Giulietti's Schubfach method, the form as std::to_chars.
#include "ri/float_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "ri/decimal_digits.h"

namespace ribout {
namespace {

// |value| = digits * 10^exponent.
struct Decimal {
    std::uint32_t digits;
    int exponent;
};

constexpr int SignificandBits = 23;
constexpr int ExponentBias = 127 + SignificandBits;
constexpr std::uint32_t HiddenBit = std::uint32_t{1} << SignificandBits;
constexpr std::uint32_t TwoTo31Bits = 0x4F000000;  // 2147483648.0f

// 10^k for k from -31 to 45 (all a float needs) as 64-bit fractions g with 2^63 < g <= 2^64:
// g = floor(10^k * 2^(63 - floor(log2 10^k))) + 1, one more than the truncated value even
// where that is exact, so that g * 2^(floor(log2 10^k) - 63) always lies above 10^k.
constexpr int MinPow10 = -31;
constexpr std::uint64_t Pow10Above[] = {
    0x81CEB32C4B43FCF5, 0xA2425FF75E14FC32, 0xCAD2F7F5359A3B3F, 0xFD87B5F28300CA0E,
    0x9E74D1B791E07E49, 0xC612062576589DDB, 0xF79687AED3EEC552, 0x9ABE14CD44753B53,
    0xC16D9A0095928A28, 0xF1C90080BAF72CB2, 0x971DA05074DA7BEF, 0xBCE5086492111AEB,
    0xEC1E4A7DB69561A6, 0x9392EE8E921D5D08, 0xB877AA3236A4B44A, 0xE69594BEC44DE15C,
    0x901D7CF73AB0ACDA, 0xB424DC35095CD810, 0xE12E13424BB40E14, 0x8CBCCC096F5088CC,
    0xAFEBFF0BCB24AAFF, 0xDBE6FECEBDEDD5BF, 0x89705F4136B4A598, 0xABCC77118461CEFD,
    0xD6BF94D5E57A42BD, 0x8637BD05AF6C69B6, 0xA7C5AC471B478424, 0xD1B71758E219652C,
    0x83126E978D4FDF3C, 0xA3D70A3D70A3D70B, 0xCCCCCCCCCCCCCCCD, 0x8000000000000001,
    0xA000000000000001, 0xC800000000000001, 0xFA00000000000001, 0x9C40000000000001,
    0xC350000000000001, 0xF424000000000001, 0x9896800000000001, 0xBEBC200000000001,
    0xEE6B280000000001, 0x9502F90000000001, 0xBA43B74000000001, 0xE8D4A51000000001,
    0x9184E72A00000001, 0xB5E620F480000001, 0xE35FA931A0000001, 0x8E1BC9BF04000001,
    0xB1A2BC2EC5000001, 0xDE0B6B3A76400001, 0x8AC7230489E80001, 0xAD78EBC5AC620001,
    0xD8D726B7177A8001, 0x878678326EAC9001, 0xA968163F0A57B401, 0xD3C21BCECCEDA101,
    0x84595161401484A1, 0xA56FA5B99019A5C9, 0xCECB8F27F4200F3B, 0x813F3978F8940985,
    0xA18F07D736B90BE6, 0xC9F2C9CD04674EDF, 0xFC6F7C4045812297, 0x9DC5ADA82B70B59E,
    0xC5371912364CE306, 0xF684DF56C3E01BC7, 0x9A130B963A6C115D, 0xC097CE7BC90715B4,
    0xF0BDC21ABB48DB21, 0x96769950B50D88F5, 0xBC143FA4E250EB32, 0xEB194F8E1AE525FE,
    0x92EFD1B8D0CF37BF, 0xB7ABC627050305AE, 0xE596B7B0C643C71A, 0x8F7E32CE7BEA5C70,
    0xB35DBF821AE4F38C,
};

// floor(log10(2^e)) and floor(log10(3/4 * 2^e)) and floor(log2(10^e)), exact for the
// exponents of a float.
int floorLog10Pow2(int e, bool threeQuarters) {
    return (e * 1262611 - (threeQuarters ? 524031 : 0)) >> 22;
}
int floorLog2Pow10(int e) { return (e * 1741647) >> 19; }

// The top 32 bits of g * cp (cp < 2^30, so below 2^94 >> 64), with the lowest bit set when the
// bits dropped were not all zero: rounding to odd keeps which side of a boundary the exact
// product falls on. g's excess over the true power shows only in the lowest dropped bit.
std::uint32_t roundToOdd(std::uint64_t g, std::uint32_t cp) {
    const unsigned __int128 product = static_cast<unsigned __int128>(g) * cp;
    const auto high = static_cast<std::uint32_t>(product >> 64);
    const auto middle = static_cast<std::uint32_t>(product >> 32);
    return high | (middle > 1 ? 1u : 0u);
}

// The decimal with the fewest digits inside the float's rounding interval (the values that read
// back as it; its bounds belong to it when the significand is even), the nearest to it when there
// are two, the even one on a tie. `bits` is a positive finite float's, not zero; the digits can end
// in zeros.
Decimal shortestDecimal(std::uint32_t bits) {
    const std::uint32_t fraction = bits & (HiddenBit - 1);
    const auto biased = static_cast<int>(bits >> SignificandBits);
    std::uint32_t c;
    int q;
    if (biased != 0) {
        c = HiddenBit | fraction;
        q = biased - ExponentBias;
        // Whole numbers below 2^24: the integer itself, as its neighbours are at least 1 away.
        if (q <= 0 && q > -SignificandBits - 1 && (c & ((std::uint32_t{1} << -q) - 1)) == 0) {
            return {c >> -q, 0};
        }
    } else {
        c = fraction;
        q = 1 - ExponentBias;
    }
    const bool even = (c & 1) == 0;
    // At a power of two the float below is half as far away as the float above.
    const bool lowerCloser = fraction == 0 && biased > 1;

    // The interval's bounds and the value itself, in quarters of 2^q.
    const std::uint32_t lowerBound = 4 * c - 2 + (lowerCloser ? 1 : 0);
    const std::uint32_t center = 4 * c;
    const std::uint32_t upperBound = 4 * c + 2;

    // Scaled by 10^-k so that the integer part of the value has at most 9 digits and the
    // interval is at least one unit wide.
    const int k = floorLog10Pow2(q, lowerCloser);
    const int h = q + floorLog2Pow10(-k) + 1;
    const std::uint64_t g = Pow10Above[-k - MinPow10];
    const std::uint32_t vLower = roundToOdd(g, lowerBound << h);
    const std::uint32_t v = roundToOdd(g, center << h);
    const std::uint32_t vUpper = roundToOdd(g, upperBound << h);
    const std::uint32_t lower = vLower + (even ? 0 : 1);
    const std::uint32_t upper = vUpper - (even ? 0 : 1);

    // The interval is narrower than ten units, so at most one multiple of ten units lies in it:
    // one of the two around the value. When exactly one of them does, it is the shortest;
    // otherwise s or s + 1 is, whichever lies inside, the nearer when both do. Both are worked
    // out and one is picked without a branch: which one it is follows no pattern in real data.
    const std::uint32_t s = v / 4;
    const std::uint32_t sp = s / 10;
    const std::uint32_t tenUp = 40 * sp + 40 <= upper ? 1 : 0;
    const std::uint32_t tens = (s >= 10 ? 1 : 0) & ((lower <= 40 * sp ? 1 : 0) ^ tenUp);
    const std::uint32_t unitUp = 4 * s + 4 <= upper ? 1 : 0;
    const std::uint32_t oneInside = (lower <= 4 * s ? 1 : 0) ^ unitUp;
    const std::uint32_t middle = 4 * s + 2;
    const std::uint32_t nearerUp = (v > middle ? 1 : 0) | ((v == middle ? 1 : 0) & s);
    const std::uint32_t units = s + ((oneInside & unitUp) | (~oneInside & nearerUp));
    const std::uint32_t pick = 0 - tens;
    return {((sp + tenUp) & pick) | (units & ~pick), k + static_cast<int>(tens)};
}

}  // namespace

char* putFloatText(char* p, float value) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    *p = '-';
    p += bits >> 31;
    bits &= 0x7FFFFFFF;
    if (bits == 0) {
        *p = '0';
        return p + 1;
    }
    const Decimal d = shortestDecimal(bits);

    // The digits as characters: the first one apart, the others (at most eight) in one word.
    // The 9-digit string (a leading digit and eight more) is shifted past its leading zeros.
    int length = decimalLength(d.digits);
    const std::uint32_t leading = d.digits / 100000000;
    auto text =
        leading |
        (static_cast<unsigned __int128>(eightDigitValues(d.digits - leading * 100000000)) << 8);
    text >>= 8 * (9 - length);
    const auto first = static_cast<char>('0' + static_cast<unsigned>(text & 0xFF));
    const auto rest = static_cast<std::uint64_t>(text >> 8);
    // Trailing zeros are the rest's high zero bytes past its length-1 digits.
    const int trailingZeros = rest == 0 ? length - 1 : std::countl_zero(rest) / 8 - (9 - length);
    length -= trailingZeros;
    const int exponent = d.exponent + trailingZeros;
    const std::uint64_t restText = rest + ZeroCharacters;

    // Digits before the point in the fixed form; zero or less for "0.", "0.0", ...
    const int point = length + exponent;
    // d[.ddd]e+XX: a float's decimal exponent has two digits.
    const int scientificLength = length + (length > 1 ? 1 : 0) + 4;

    if (exponent >= 0) {
        // A whole number: the fixed form writes its exact value, whose digits past the shortest
        // ones need not be zeros (999999936, not 999999940), in as many characters.
        if (bits < TwoTo31Bits && point <= scientificLength) {
            return putDecimal(p, static_cast<std::uint32_t>(std::bit_cast<float>(bits)));
        }
    } else if (point > 0) {
        // d.ddd is always shorter than its scientific form.
        p[0] = first;
        std::memcpy(p + 1, &restText, 8);
        p[point] = '.';
        const std::uint64_t afterPoint = restText >> (8 * (point - 1));
        std::memcpy(p + point + 1, &afterPoint, 8);
        return p + length + 1;
    } else if (2 - exponent <= scientificLength) {
        // 0.ddd, 0.0ddd, ...: at most three zeros after the point before it loses.
        std::memcpy(p, "0.000000", 8);
        char* digits = p + 2 - point;
        digits[0] = first;
        std::memcpy(digits + 1, &restText, 8);
        return digits + length;
    }

    p[0] = first;
    p[1] = '.';
    std::memcpy(p + 2, &restText, 8);
    char* e = length > 1 ? p + length + 1 : p + 1;
    const int power = point - 1;
    e[0] = 'e';
    e[1] = power < 0 ? '-' : '+';
    std::memcpy(e + 2, &DigitPairs[2 * static_cast<unsigned>(power < 0 ? -power : power)], 2);
    return e + 4;
}

}  // namespace ribout
