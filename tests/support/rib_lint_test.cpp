/*
 * Runs short RIB texts through riblint::lint and checks the verdict, the error text and the
 * decoded requests. A table of cases feeds one parameterised test, where a null error means the
 * text must be accepted and another string must appear in the reported error. Two further tests
 * look at what a successful read hands back: names, arguments, block depth, structure comments and
 * string bytes.
 */
#include "tests/support/rib_lint.h"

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
        // A substring match, so the table can leave out the "line N: " prefix and the rest of the
        // message.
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
        Case{"NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 0 1 0 1 1 1 0 1]\n",
             nullptr},
        Case{"AttributeBegin\n", "AttributeBegin not closed"},
        Case{"WorldBegin\nAttributeBegin\nWorldEnd\n", "WorldEnd without its begin"},
        Case{"Attribute \"identifier\" \"name\" [\"open", "string not closed"},
        Case{"Attribute \"identifier\" \"name\" [\"a\nb\"]\n", "newline inside a string"},
        Case{"Format 640 480\nSides 2\n", "Format: missing argument 3"},
        Case{"Frobnicate 1\n", "unknown request Frobnicate"},
        Case{"Transform [1 0 0]\n", "wrong type"},
        Case{"Surface \"plastic\" \"Kd\"\n", "has no value"},
        Case{"Sides 2 3\n", "too many arguments"},
        Case{"Clipping 0.1 inf\n", "malformed number"},
        Case{"Display \"a\" \"tiff\" \"rgb\" \"quantize\" [\"x\" 1]\n", "mixes numbers and strings"}));

TEST(RibLint, ReturnsRequestsWithTheirArgumentsAndDepth) {
    riblint::Result r = riblint::lint(
        "##RenderMan RIB-Structure 1.0\nFrameBegin 7\nDisplay \"persp_shot.tif.0007\" \"tiff\" "
        "\"rgba\"\nWorldBegin\nWorldEnd\nFrameEnd\n");
    // ASSERT rather than EXPECT: after a refused text the requests indexed below might not exist.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(riblint::names(r),
              (std::vector<std::string>{"FrameBegin", "Display", "WorldBegin", "WorldEnd", "FrameEnd"}));
    EXPECT_EQ(r.requests[1].args[0].text, "persp_shot.tif.0007");
    // WorldBegin counts only the blocks around it, here FrameBegin, and not the one it opens
    // itself.
    EXPECT_EQ(r.requests[2].depth, 1);
    EXPECT_EQ(r.requests[0].args[0].number, 7);
    ASSERT_EQ(r.comments.size(), 1u);
}

TEST(RibLint, DecodesOctalEscapesAndKeepsHighBytes) {
    riblint::Result r = riblint::lint("Attribute \"identifier\" \"name\" [\"a\\033b\xc3\xa9\"]\n");
    ASSERT_TRUE(r.ok) << r.error;
    // The array is argument index 2, after the strings "identifier" and "name". The four
    // characters \033 in the RIB become one byte, 27, while the two bytes above 0177 come through
    // unchanged.
    EXPECT_EQ(r.requests[0].args[2].strings.at(0), "a\033b\xc3\xa9");
}

}  // namespace
