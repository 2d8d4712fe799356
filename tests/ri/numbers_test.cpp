// Floats come out in the shortest text that reads back to the same bits, std::to_chars's text.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

#include "ri/float_text.h"
#include "tests/ri/ri_fixture.h"

namespace ribtest {
namespace {

std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Writes `values` as one inline-declared float array and returns the text between the brackets.
std::string arrayText(std::vector<RtFloat>& values, CStrings& str) {
    std::string token = "uniform float[" + std::to_string(values.size()) + "] v";
    std::string rib = ribOf([&] { RiSurface(str("s"), str(token), values.data(), RI_NULL); });
    std::size_t open = rib.find('[', rib.find("\" ["));
    std::size_t close = rib.find(']', open);
    EXPECT_NE(open, std::string::npos) << rib;
    return rib.substr(open + 1, close - open - 1);
}

std::vector<float> parseFloats(const std::string& text) {
    std::vector<float> result;
    const char* p = text.c_str();
    while (*p != '\0') {
        char* end;
        result.push_back(std::strtof(p, &end));
        if (end == p) {
            ADD_FAILURE() << "unreadable number at: " << p;
            break;
        }
        p = end;
    }
    return result;
}

// What std::to_chars writes for `value` under ribout's one rule of its own: from 2^31 on, always
// the scientific form.
std::string toCharsText(float value) {
    char text[32];
    char* end =
        std::fabs(value) >= 2147483648.0f
            ? std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr
            : std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Writes `values` in arrays of at most 65536 through ribout and fails at each number whose
// text is not std::to_chars's.
void expectToCharsText(const std::vector<float>& values, CStrings& str) {
    constexpr std::size_t Chunk = 65536;
    for (std::size_t start = 0; start < values.size(); start += Chunk) {
        std::vector<RtFloat> chunk(
            values.begin() + static_cast<std::ptrdiff_t>(start),
            values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), start + Chunk)));
        const std::string text = arrayText(chunk, str);
        std::string_view rest = text;
        for (const float value : chunk) {
            const std::size_t space = std::min(rest.find(' '), rest.size());
            ASSERT_EQ(rest.substr(0, space), toCharsText(value))
                << "bits " << std::hex << bitsOf(value);
            rest.remove_prefix(std::min(space + 1, rest.size()));
        }
        ASSERT_TRUE(rest.empty()) << rest.substr(0, 80);
    }
}

class Floats : public RibTest {};

TEST_F(Floats, ShortestTextForTypicalValues) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.1f, "0.1"},
        {-0.0f, "-0"},
        {16777217.0f, "16777216"},
        {1e-30f, "1e-30"},
        {1e38f, "1e+38"},
        {FLT_TRUE_MIN, "1e-45"},
        {1.0f / 3, "0.33333334"},
        {-2.5f, "-2.5"},
        {100.0f, "100"},
        {FLT_MAX, "3.4028235e+38"},
        {FLT_MIN, "1.1754944e-38"},
        // Whole numbers either side of where the exponent form becomes the shorter one.
        {0.0f, "0"},
        {-7.0f, "-7"},
        {99999.0f, "99999"},
        {-99999.0f, "-99999"},
        {99999.5f, "99999.5"},
        {100000.0f, "1e+05"},
        {-100000.0f, "-1e+05"},
        {123456.0f, "123456"},
        // Whole floats beyond the 32-bit integers keep an exponent, so no reader takes them for
        // an integer that overflows.
        {2147483520.0f, "2147483520"},
        {2147483648.0f, "2.1474836e+09"},
        {-2147483648.0f, "-2.1474836e+09"},
        {2810508544.0f, "2.8105085e+09"},
        // Fixed on a tie with the scientific form, scientific once it is shorter.
        {0.001f, "0.001"},
        {0.0012f, "0.0012"},
        {0.0001f, "1e-04"},
        {0.00012f, "0.00012"},
        {1.5e-5f, "1.5e-05"},
        {1234567.0f, "1234567"},
        {1e7f, "1e+07"},
        {12000000.0f, "1.2e+07"},
        // A fixed whole number shows the float's exact value, not the shortest digits and
        // zeros (999999940): both read back, but std::to_chars writes this one.
        {999999936.0f, "999999936"},
        {123456792.0f, "123456792"},
        {1e9f, "1e+09"},
    };
    std::vector<RtFloat> values;
    std::string expected;
    for (const Case& c : cases) {
        values.push_back(c.value);
        expected += (expected.empty() ? "" : " ") + std::string(c.text);
    }
    EXPECT_EQ(arrayText(values, str), expected);
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(Floats, EveryKindOfValueReadsBackBitForBit) {
    std::vector<RtFloat> values = {0.0f,
                                   -0.0f,
                                   FLT_TRUE_MIN,
                                   -FLT_TRUE_MIN,
                                   3e-42f,
                                   FLT_MIN,
                                   std::nextafter(FLT_MIN, 0.0f),
                                   1e-30f,
                                   0.1f,
                                   0.3f,
                                   16777217.0f,
                                   16777215.0f,
                                   1e38f,
                                   FLT_MAX,
                                   -FLT_MAX,
                                   std::nextafter(1.0f, 2.0f),
                                   std::nextafter(1.0f, 0.0f)};
    // And a spread of random finite bit patterns, denormals included.
    std::mt19937 random(12345);
    while (values.size() < 20000) {
        std::uint32_t bits = random();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    std::vector<float> back = parseFloats(arrayText(values, str));
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(bitsOf(back[i]), bitsOf(values[i])) << "value " << i << " = " << values[i];
    }
}

// Where the conversion takes another way: subnormals, the powers of two (whose float below is
// nearer than the float above), the powers of ten, the ends of the range, either side of 100000
// (whole numbers below it go as integers) and of 2^31 (the scientific form from there on).
TEST_F(Floats, EdgesAreToCharsText) {
    std::vector<float> values = {FLT_TRUE_MIN,
                                 2 * FLT_TRUE_MIN,
                                 3 * FLT_TRUE_MIN,
                                 std::nextafter(FLT_MIN, 0.0f),
                                 FLT_MIN,
                                 FLT_MAX,
                                 -0.0f,
                                 0.0f};
    for (int e = -149; e <= 127; ++e) values.push_back(std::ldexp(1.0f, e));
    for (int e = -45; e <= 38; ++e) {
        const float power = std::strtof(("1e" + std::to_string(e)).c_str(), nullptr);
        values.insert(values.end(),
                      {power, std::nextafter(power, 0.0f), std::nextafter(power, FLT_MAX)});
    }
    for (const float edge : {100000.0f, 2147483648.0f, 16777216.0f}) {
        float below = edge;
        float above = edge;
        for (int i = 0; i < 4; ++i) {
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, FLT_MAX);
            values.insert(values.end(), {below, above});
        }
        values.push_back(edge);
    }
    const std::size_t positives = values.size();
    for (std::size_t i = 0; i < positives; ++i) values.push_back(-values[i]);
    expectToCharsText(values, str);
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(Floats, RandomBitPatternsAreToCharsText) {
    std::mt19937 random(2026);
    std::vector<float> values;
    values.reserve(3000000);
    while (values.size() < 3000000) {
        const std::uint32_t bits = random();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    expectToCharsText(values, str);
}

// The writers take a version built for LZCNT where the processor has it; the one for every
// other processor must write the same bytes.
TEST_F(Floats, TheVersionForEveryProcessorWritesTheSameText) {
    if (!ribout::testing::floatTextUsesLzcnt())
        GTEST_SKIP() << "this processor has no LZCNT: the writers take that version themselves";
    std::mt19937 random(7);
    std::vector<float> values = {0.0f, -0.0f, 1.0f, 99999.0f, 100000.0f, FLT_TRUE_MIN, FLT_MAX};
    for (int e = -149; e <= 127; ++e) values.push_back(std::ldexp(1.0f, e));
    while (values.size() < 1000000) {
        const std::uint32_t bits = random();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    std::vector<char> dispatched(values.size() * 19 + 32);
    std::vector<char> portable(dispatched.size());
    const char* end = ribout::putSpacedFloatTexts(dispatched.data(), values.data(), values.size());
    const char* portableEnd = ribout::testing::putSpacedFloatTextsWithoutLzcnt(
        portable.data(), values.data(), values.size());
    ASSERT_EQ(end - dispatched.data(), portableEnd - portable.data());
    EXPECT_EQ(
        std::string_view(dispatched.data(), static_cast<std::size_t>(end - dispatched.data())),
        std::string_view(portable.data(), static_cast<std::size_t>(end - dispatched.data())));
}

TEST_F(Floats, IntegersAreExact) {
    // And each length of digits either side of where the writer splits off the top two.
    RtInt values[] = {0,  -1,       2147483647, -2147483647 - 1, 16777217,  9,
                      10, 99999999, 100000000,  -999999999,      1000000000};
    std::string rib = ribOf([&] {
        RiSurface(str("s"), str("uniform integer[11] n"), values, RI_NULL);
        RiFrameBegin(-2147483647 - 1);
        RiFrameEnd();
    });
    EXPECT_EQ(rib,
              "Surface \"s\" \"uniform integer[11] n\" [0 -1 2147483647 -2147483648 16777217 9 "
              "10 99999999 100000000 -999999999 1000000000]\n"
              "FrameBegin -2147483648\nFrameEnd\n");
}

}  // namespace
}  // namespace ribtest
