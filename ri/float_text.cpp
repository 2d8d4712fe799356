// Shortest float text: the digits by Jeon's Dragonbox (Giulietti's Schubfach at powers of two),
// the form as std::to_chars.
#include "ri/float_text.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ri/decimal_digits.h"

// x86 processors may lack LZCNT: a second version of the float text is built for those that
// have it (see floatTextLzcnt). Elsewhere there is one version.
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define RIBOUT_LZCNT_VERSION 1
#else
#define RIBOUT_LZCNT_VERSION 0
#endif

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

// 10^k for k from -31 to 46 (all a float needs) as 64-bit fractions rounded up:
// ceil(10^k * 2^(63 - floor(log2 10^k))), so 2^63 <= entry < 2^64; exact for k from 0 to 27.
constexpr int MinPow10 = -31;
constexpr std::uint64_t Pow10[] = {
    0x81CEB32C4B43FCF5, 0xA2425FF75E14FC32, 0xCAD2F7F5359A3B3F, 0xFD87B5F28300CA0E,
    0x9E74D1B791E07E49, 0xC612062576589DDB, 0xF79687AED3EEC552, 0x9ABE14CD44753B53,
    0xC16D9A0095928A28, 0xF1C90080BAF72CB2, 0x971DA05074DA7BEF, 0xBCE5086492111AEB,
    0xEC1E4A7DB69561A6, 0x9392EE8E921D5D08, 0xB877AA3236A4B44A, 0xE69594BEC44DE15C,
    0x901D7CF73AB0ACDA, 0xB424DC35095CD810, 0xE12E13424BB40E14, 0x8CBCCC096F5088CC,
    0xAFEBFF0BCB24AAFF, 0xDBE6FECEBDEDD5BF, 0x89705F4136B4A598, 0xABCC77118461CEFD,
    0xD6BF94D5E57A42BD, 0x8637BD05AF6C69B6, 0xA7C5AC471B478424, 0xD1B71758E219652C,
    0x83126E978D4FDF3C, 0xA3D70A3D70A3D70B, 0xCCCCCCCCCCCCCCCD, 0x8000000000000000,
    0xA000000000000000, 0xC800000000000000, 0xFA00000000000000, 0x9C40000000000000,
    0xC350000000000000, 0xF424000000000000, 0x9896800000000000, 0xBEBC200000000000,
    0xEE6B280000000000, 0x9502F90000000000, 0xBA43B74000000000, 0xE8D4A51000000000,
    0x9184E72A00000000, 0xB5E620F480000000, 0xE35FA931A0000000, 0x8E1BC9BF04000000,
    0xB1A2BC2EC5000000, 0xDE0B6B3A76400000, 0x8AC7230489E80000, 0xAD78EBC5AC620000,
    0xD8D726B7177A8000, 0x878678326EAC9000, 0xA968163F0A57B400, 0xD3C21BCECCEDA100,
    0x84595161401484A0, 0xA56FA5B99019A5C8, 0xCECB8F27F4200F3A, 0x813F3978F8940985,
    0xA18F07D736B90BE6, 0xC9F2C9CD04674EDF, 0xFC6F7C4045812297, 0x9DC5ADA82B70B59E,
    0xC5371912364CE306, 0xF684DF56C3E01BC7, 0x9A130B963A6C115D, 0xC097CE7BC90715B4,
    0xF0BDC21ABB48DB21, 0x96769950B50D88F5, 0xBC143FA4E250EB32, 0xEB194F8E1AE525FE,
    0x92EFD1B8D0CF37BF, 0xB7ABC627050305AE, 0xE596B7B0C643C71A, 0x8F7E32CE7BEA5C70,
    0xB35DBF821AE4F38C, 0xE0352F62A19E306F,
};

// floor(log10(2^e)), floor(log10(3/4 * 2^e)) and floor(log2(10^e)), exact for the exponents of a
// float.
int floorLog10Pow2(int e) { return (e * 1262611) >> 22; }
int floorLog10ThreeQuartersPow2(int e) { return (e * 1262611 - 524031) >> 22; }
int floorLog2Pow10(int e) { return (e * 1741647) >> 19; }

// The top 32 bits of g * cp (cp < 2^30, so below 2^94 >> 64), with the lowest bit set when the
// bits dropped were not all zero: rounding to odd keeps which side of a boundary the exact
// product falls on. g lies above the true power, by less than one, which shows only in the
// lowest dropped bit.
std::uint32_t roundToOdd(std::uint64_t g, std::uint32_t cp) {
    const unsigned __int128 product = static_cast<unsigned __int128>(g) * cp;
    const auto high = static_cast<std::uint32_t>(product >> 64);
    const auto middle = static_cast<std::uint32_t>(product >> 32);
    return high | (middle > 1 ? 1u : 0u);
}

Decimal withoutTrailingZeros(Decimal d) {
    while (d.digits % 10 == 0) d.digits /= 10, ++d.exponent;
    return d;
}

// The shortest decimal for a power of two, whose float below is half as far away as the float
// above: Giulietti's Schubfach, which takes the uneven interval as it comes (254 floats).
Decimal shortestAtPowerOfTwo(std::uint32_t c, int q) {
    // The interval's bounds and the value itself, in quarters of 2^q; the bounds belong to it
    // (c is even).
    const std::uint32_t lowerBound = 4 * c - 1;
    const std::uint32_t center = 4 * c;
    const std::uint32_t upperBound = 4 * c + 2;
    // Scaled by 10^-k so that the interval is at least one unit wide and narrower than ten.
    const int k = floorLog10ThreeQuartersPow2(q);
    const int h = q + floorLog2Pow10(-k) + 1;
    // Schubfach's power lies strictly above 10^-k, also where the table's entry is exact.
    const std::uint64_t g = Pow10[-k - MinPow10] + (-k >= 0 && -k <= 27 ? 1 : 0);
    const std::uint32_t lower = roundToOdd(g, lowerBound << h);
    const std::uint32_t v = roundToOdd(g, center << h);
    const std::uint32_t upper = roundToOdd(g, upperBound << h);

    // At most one multiple of ten units lies in the interval, one of the two around the value:
    // when exactly one does, it is the shortest; otherwise s or s + 1, whichever lies inside,
    // the nearer when both do, the even one on a tie.
    const std::uint32_t s = v / 4;
    if (s >= 10) {
        const std::uint32_t sp = s / 10;
        const bool downInside = lower <= 40 * sp;
        const bool upInside = 40 * sp + 40 <= upper;
        if (downInside != upInside) return {sp + (upInside ? 1 : 0), k + 1};
    }
    const bool downInside = lower <= 4 * s;
    const bool upInside = 4 * s + 4 <= upper;
    if (downInside != upInside) return {s + (upInside ? 1 : 0), k};
    const std::uint32_t middle = 4 * s + 2;
    const bool roundUp = v > middle || (v == middle && (s & 1) != 0);
    return {s + (roundUp ? 1 : 0), k};
}

// Whether (two_c * g) scaled by 2^beta has an odd integer part, and whether its fraction is
// zero as far as the 32 bits below the point show.
struct Parity {
    bool odd;
    bool whole;
};
Parity parityOf(std::uint32_t twoC, std::uint64_t g, int beta) {
    const std::uint64_t low = twoC * g;
    return {((low >> (64 - beta)) & 1) != 0, ((low >> (32 - beta)) & 0xFFFFFFFF) == 0};
}

// The decimal with the fewest digits inside the float's rounding interval (the values that read
// back as it; its bounds belong to it when the significand is even), the nearest to it when there
// are several, the even one on a tie, without trailing zeros in its digits. `bits` is a positive
// finite float's, not zero.
//
// Jeon's Dragonbox: the interval's upper end z is scaled by 10^-k so that its integer part has
// one digit more than the interval is wide (delta, 10 to 99 units). When z / 100 still lies in
// the interval it is the shortest; otherwise the answer is the value rounded at ten times the
// finer unit, worked out from z and delta with at most one more product. One product in all,
// where Schubfach takes three.
[[gnu::always_inline]] inline Decimal shortestDecimal(std::uint32_t bits) {
    const std::uint32_t fraction = bits & (HiddenBit - 1);
    const auto biased = static_cast<int>(bits >> SignificandBits);
    std::uint32_t c = fraction;
    int e = 1 - ExponentBias;
    if (biased != 0) {
        c |= HiddenBit;
        e = biased - ExponentBias;
        if (fraction == 0 && biased > 1) return withoutTrailingZeros(shortestAtPowerOfTwo(c, e));
    }
    const bool even = (c & 1) == 0;
    const std::uint32_t twoC = 2 * c;

    const int minusK = floorLog10Pow2(e) - 1;
    const std::uint64_t g = Pow10[-minusK - MinPow10];
    const int beta = e + floorLog2Pow10(-minusK);  // 3 to 6
    const auto delta = static_cast<std::uint32_t>(g >> (63 - beta));
    const auto zProduct =
        static_cast<std::uint64_t>((static_cast<unsigned __int128>((twoC | 1) << beta) * g) >> 32);
    const auto z = static_cast<std::uint32_t>(zProduct >> 32);
    const bool zWhole = static_cast<std::uint32_t>(zProduct) == 0;

    std::uint32_t digits = z / 100;
    std::uint32_t r = z - 100 * digits;
    bool coarse;
    if (r < delta) {
        // z itself is the interval's upper bound, outside it for an odd significand.
        coarse = !(r == 0 && zWhole && !even);
        if (!coarse) {
            digits -= 1;
            r = 100;
        }
    } else if (r > delta) {
        coarse = false;
    } else {
        // r == delta: whether the lower bound's fraction lets it in.
        const Parity x = parityOf(twoC - 1, g, beta);
        coarse = x.odd || (x.whole && even);
    }
    // Only this answer can end in zeros: one at the finer unit that did would be a multiple of
    // the coarser unit inside the interval, found here.
    if (coarse) return withoutTrailingZeros({digits, minusK + 2});

    // The finer unit: the value rounded to it is z - delta / 2 units, less one when the
    // fractions say so.
    digits *= 10;
    std::uint32_t dist = r - delta / 2 + 5;
    const bool approximateOdd = ((dist ^ 5) & 1) != 0;
    const bool divisible = dist % 10 == 0;
    dist /= 10;
    digits += dist;
    if (divisible) {
        const Parity y = parityOf(twoC, g, beta);
        if (y.odd != approximateOdd || (y.whole && (digits & 1) != 0)) --digits;
    }
    return {digits, minusK + 1};
}

// The text of one float (see putFloatText). Compiled twice, inlined into the two versions below.
[[gnu::always_inline]] inline char* floatTextBody(char* p, float value) {
    // Whole numbers of magnitude below 100000 (weights, flat normals, knots, zeros) are the
    // commonest values in geometry, and their shortest text is the integer's own (from 100000
    // on, "1e+05" is shorter), so they skip the general conversion. -0 keeps its sign that way.
    if (value > -100000.0f && value < 100000.0f) {
        const int whole = static_cast<int>(value);
        if (static_cast<float>(whole) == value && (whole != 0 || !std::signbit(value))) {
            *p = '-';
            p += whole < 0 ? 1 : 0;
            return putDecimal(p, static_cast<std::uint32_t>(whole < 0 ? -whole : whole));
        }
    }
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    *p = '-';
    p += bits >> 31;
    bits &= 0x7FFFFFFF;
    if (bits == 0) {
        *p = '0';
        return p + 1;
    }
    const Decimal d = shortestDecimal(bits);

    // The digits as characters: the first one apart, the others (at most eight) in one word, the
    // first of them in its lowest byte. Nine digits give the leading one and a word of the other
    // eight; fewer give one word of all of them, shifted past its leading zeros.
    const int length = decimalLength(d.digits);
    const std::uint32_t leading = d.digits / 100000000;
    const bool nine = leading != 0;
    const std::uint64_t word = eightDigitValues(nine ? d.digits - leading * 100000000 : d.digits) >>
                               (nine ? 0 : 8 * (8 - length));
    const auto first =
        static_cast<char>('0' + (nine ? leading : static_cast<std::uint32_t>(word & 0xFF)));
    const std::uint64_t restText = (nine ? word : word >> 8) + ZeroCharacters;
    const int exponent = d.exponent;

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
        constexpr char ZeroPoint[8] = {'0', '.', '0', '0', '0', '0', '0', '0'};
        std::memcpy(p, ZeroPoint, sizeof ZeroPoint);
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
    std::memcpy(e + 2,
                &DigitPairs[std::size_t{2} * static_cast<unsigned>(power < 0 ? -power : power)], 2);
    return e + 4;
}

// The length of the digits comes from their highest bit. Without LZCNT that is BSR, several
// micro-operations of latency on the path from one float's text to where the next one starts on
// some processors (AMD's among them): the same code with LZCNT writes floats about 8% faster
// there. Processors without LZCNT take the first version.
char* floatText(char* p, float value) { return floatTextBody(p, value); }

char* spacedTexts(char* p, const float* values, std::size_t count) {
    for (const float* v = values; v != values + count; ++v) {
        *p++ = ' ';
        p = floatText(p, *v);
    }
    return p;
}

#if RIBOUT_LZCNT_VERSION
[[gnu::target("lzcnt")]] char* floatTextLzcnt(char* p, float value) {
    return floatTextBody(p, value);
}

[[gnu::target("lzcnt")]] char* spacedTextsLzcnt(char* p, const float* values, std::size_t count) {
    for (const float* v = values; v != values + count; ++v) {
        *p++ = ' ';
        p = floatTextLzcnt(p, *v);
    }
    return p;
}

bool processorHasLzcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0x80000001, ECX bit 5: LZCNT (AMD's "ABM").
    return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
}
#else
char* floatTextLzcnt(char* p, float value) { return floatText(p, value); }
char* spacedTextsLzcnt(char* p, const float* values, std::size_t count) {
    return spacedTexts(p, values, count);
}
bool processorHasLzcnt() { return false; }
#endif

// False until set at load time: floats written before that take the version for every processor.
const bool useLzcnt = processorHasLzcnt();

}  // namespace

char* putFloatText(char* p, float value) {
    return useLzcnt ? floatTextLzcnt(p, value) : floatText(p, value);
}

char* putSpacedFloatTexts(char* p, const float* values, std::size_t count) {
    return useLzcnt ? spacedTextsLzcnt(p, values, count) : spacedTexts(p, values, count);
}

namespace testing {

char* putSpacedFloatTextsWithoutLzcnt(char* p, const float* values, std::size_t count) {
    return spacedTexts(p, values, count);
}

bool floatTextUsesLzcnt() { return useLzcnt; }

}  // namespace testing

}  // namespace ribout
