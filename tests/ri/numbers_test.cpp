// Floats come out in the shortest text that reads back to the same bits.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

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

TEST_F(Floats, IntegersAreExact) {
    RtInt values[] = {0, -1, 2147483647, -2147483647 - 1, 16777217};
    std::string rib = ribOf([&] {
        RiSurface(str("s"), str("uniform integer[5] n"), values, RI_NULL);
        RiFrameBegin(-2147483647 - 1);
        RiFrameEnd();
    });
    EXPECT_EQ(rib,
              "Surface \"s\" \"uniform integer[5] n\" [0 -1 2147483647 -2147483648 16777217]\n"
              "FrameBegin -2147483648\nFrameEnd\n");
}

}  // namespace
}  // namespace ribtest
