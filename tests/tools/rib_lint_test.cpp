/*
 * Tests the RIB reader on ASCII, binary and damaged gzip input, and tests the comparison of two
 * results. The ASCII table pairs each text with null or with a part of the expected error; the
 * binary cases do the same with byte strings built by bytes(). Binary and ASCII forms of one
 * request are then read and compared, and the last tests check the decoded arguments, depth and
 * string bytes.
 */
#include "tools/rib_lint/rib_lint.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* rib;
    const char* error;  // nullptr when the text is well formed
};

class RibLint : public testing::TestWithParam<Case> {};

TEST_P(RibLint, AcceptsWellFormedAndNamesTheFirstFault) {
    const Case& c = GetParam();
    riblint::Result r = riblint::lint(c.rib);
    if (c.error == nullptr) {
        EXPECT_TRUE(r.ok) << r.error;
    } else {
        EXPECT_FALSE(r.ok);
        // Only a part of the message is looked for, so the cases need not spell out line numbers
        // or byte offsets.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RibLint,
    testing::Values(
        Case{"##RenderMan RIB-Structure 1.0\nversion 3.03\nFormat 640 480 1\n", nullptr},
        Case{"FrameBegin 1\nWorldBegin\nAttributeBegin\nAttribute \"identifier\" \"name\" "
             "[\"a \\\"q\\\" \\\\ \\n\"]\nAttributeEnd\nWorldEnd\nFrameEnd\n",
             nullptr},
        Case{"MotionBegin [0 0.5]\nTransform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"
             "Transform [1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1]\nMotionEnd\n",
             nullptr},
        Case{"LightSource \"spotlight\" 1 \"intensity\" [1] \"from\" [0 0 0]\nIlluminate 1 0\n",
             nullptr},
        Case{"Color 1 0.5 0\nColor [1 0.5 0]\n", nullptr},
        Case{"NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 0 1 0 1 1 1 0 "
             "1]\n",
             nullptr},
        Case{"AttributeBegin\n", "AttributeBegin not closed"},
        Case{"WorldBegin\nAttributeBegin\nWorldEnd\n", "WorldEnd without its begin"},
        Case{"Attribute \"identifier\" \"name\" [\"open", "string not closed"},
        Case{"Attribute \"identifier\" \"name\" [\"a\nb\"]\n", "newline inside a string"},
        Case{"Format 640 480\nSides 2\n", "Format: missing argument 3"},
        Case{"Frobnicate 1\n", "unknown request Frobnicate"},
        Case{"Transform [1 0 0]\n", "wrong type"},
        Case{"Surface \"plastic\" \"Kd\"\n", "has no value"},
        Case{"Sides 2 3\n", "too many arguments"}, Case{"Clipping 0.1 inf\n", "malformed number"},
        Case{"Display \"a\" \"tiff\" \"rgb\" \"quantize\" [\"x\" 1]\n",
             "mixes numbers and strings"}));

// Builds a string byte by byte, so zero bytes and values above 0177 can stand in it; a plain C
// string would end at the first zero.
std::string bytes(std::initializer_list<unsigned> values) {
    std::string text;
    for (unsigned v : values) text += static_cast<char>(v);
    return text;
}

// "Sides" as request code 0.
const std::string sides = bytes({0314, 0, 0225}) + "Sides";

// Each case starts with a fresh reader, so a request code must be defined within the same byte
// string. That is why most cases begin with a definition such as `sides`: 0314, code 0, then 0225,
// which announces a string of five bytes.
TEST(RibLint, ReadsBinaryAndNamesItsFaults) {
    struct BinaryCase {
        std::string rib;
        const char* error;  // nullptr when well formed
    };
    // The first case reads as "Sides 2": 0246 0 calls up request code 0, and 0200 2 is a one-byte
    // integer. In the "Color" case 0310 3 promises three floats, 12 bytes, but four follow. The
    // gzip case gives its length, 11, because a zero byte sits inside it.
    const BinaryCase cases[] = {
        {sides + bytes({0246, 0, 0200, 2}), nullptr},
        {bytes({0246, 3}), "request code 3 used before it is defined"},
        {sides + bytes({0246, 0, 0200, 0x81}), "top bit set"},
        {sides + bytes({0246, 0, 0201, 0}), "cut short"},
        {bytes({0314, 0, 0226}) + "Format" +
             bytes({0246, 0, 0200, 8, 0200, 8, 0244, 0x7f, 0x80, 0, 0}),
         "not finite"},
        {bytes({0314, 0, 0225}) + "Color" + bytes({0246, 0, 0310, 3, 0, 0, 0, 0}), "cut short"},
        {bytes({0247}), "reserved byte 0247"},
        {bytes({0377}), "reserved byte 0377"},
        {bytes({0317, 4}), "string code 4 used before it is defined"},
        {std::string("\x1f\x8b\x08\x00garbage", 11), "gzip data cut short or damaged"},
    };
    for (const BinaryCase& c : cases) {
        riblint::Result r = riblint::lint(c.rib);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.ok) << r.error;
        } else {
            // Prints the expected fault, since r.error is empty when a text is wrongly accepted.
            EXPECT_FALSE(r.ok) << c.error;
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        }
    }
}

TEST(RibLint, BinaryAndAsciiReadAlikeAndDifferencesAreNamed) {
    // The floats are big-endian: 3f 80 00 00 is 1, four zero bytes are 0 and 3f 00 00 00 is 0.5,
    // so this is the binary form of "Color [1 0 0.5]".
    const std::string color =
        bytes({0314, 0, 0225}) + "Color" +
        bytes({0246, 0, 0310, 3, 0x3f, 0x80, 0, 0, 0, 0, 0, 0, 0x3f, 0, 0, 0});
    riblint::Result binary = riblint::lint(color);
    ASSERT_TRUE(binary.ok) << binary.error;
    EXPECT_EQ(riblint::firstDifference(riblint::lint("Color [1 0 0.5]\n"), binary), "");
    // A colour array is a single argument, so a change in its third number is reported against
    // argument 1.
    EXPECT_NE(
        riblint::firstDifference(riblint::lint("Color [1 0 0.25]\n"), binary).find("argument 1"),
        std::string::npos);
    // The message names the first result's request and then the second's: "request 0 (Sides):
    // Color instead".
    EXPECT_NE(riblint::firstDifference(riblint::lint("Sides 1\n"), binary).find("Color instead"),
              std::string::npos);
}

TEST(RibLint, ReturnsRequestsWithTheirArgumentsAndDepth) {
    riblint::Result r = riblint::lint(
        "##RenderMan RIB-Structure 1.0\nFrameBegin 7\nDisplay \"persp_shot.tif.0007\" \"tiff\" "
        "\"rgba\"\nWorldBegin\nWorldEnd\nFrameEnd\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(riblint::names(r), (std::vector<std::string>{"FrameBegin", "Display", "WorldBegin",
                                                           "WorldEnd", "FrameEnd"}));
    EXPECT_EQ(r.requests[1].args[0].text, "persp_shot.tif.0007");
    // The depth leaves out the block WorldBegin itself opens, so only FrameBegin counts.
    EXPECT_EQ(r.requests[2].depth, 1);
    EXPECT_EQ(r.requests[0].args[0].number, 7);
    ASSERT_EQ(r.comments.size(), 1u);
}

TEST(RibLint, DecodesOctalEscapesAndKeepsHighBytes) {
    riblint::Result r = riblint::lint("Attribute \"identifier\" \"name\" [\"a\\033b\xc3\xa9\"]\n");
    ASSERT_TRUE(r.ok) << r.error;
    // Index 2 is the array, behind the two strings. The escape \033 turns into the single byte 27,
    // and the bytes c3 a9 stay as they are.
    EXPECT_EQ(r.requests[0].args[2].strings.at(0), "a\033b\xc3\xa9");
}

}  // namespace
