// Strings from a scene can neither end a RIB string nor add a request.
#include <algorithm>

#include "ri/string_escape.h"
#include "tests/ri/ri_fixture.h"

namespace ribtest {
namespace {

// One string as the scene gives it and as the stream must hold it, without the surrounding quotes.
struct EscapeCase {
    const char* name;
    std::string raw;
    std::string escaped;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of its raw
// control bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Escaping : public RibTest, public ::testing::WithParamInterface<EscapeCase> {};

// The escaped text in the stream, and read back to the raw bytes.
TEST_P(Escaping, EscapesBothWays) {
    const EscapeCase& c = GetParam();
    RtString value = str(c.raw);
    // The parameter is an array of strings, here of one element, hence the address of value and
    // the brackets in the expected text.
    std::string rib = ribOf([&] { RiAttribute(RI_IDENTIFIER, RI_NAME, &value, RI_NULL); });
    ASSERT_TRUE(reportedErrors().empty());
    std::string prefix = "Attribute \"identifier\" \"name\" [";
    ASSERT_EQ(rib.compare(0, prefix.size(), prefix), 0) << rib;
    EXPECT_EQ(rib, prefix + "\"" + c.escaped + "\"]\n");
    std::size_t end = 0;
    EXPECT_EQ(readRibString(rib, prefix.size(), &end), c.raw);
    // Only the closing bracket and newline may follow the literal. A raw quote let through would
    // end it early and leave more text here.
    EXPECT_EQ(rib.substr(end), "]\n");
    EXPECT_EQ(ribout::escapeString(c.raw), c.escaped);
}

// Control bytes without a letter escape become three octal digits, so 0x1f is \037 and 0x7f is
// \177. Bytes from 0x80 up pass unchanged, as do percent signs.
const EscapeCase escapeCases[] = {
    {"Plain", "pSphere1", "pSphere1"},
    {"Quote", "say \"hi\"", "say \\\"hi\\\""},
    {"Backslash", "C:\\maps\\", "C:\\\\maps\\\\"},
    {"Newline", "a\nb", "a\\nb"},
    {"NamedControls", "\r\t\b\f", "\\r\\t\\b\\f"},
    {"OtherControls", "\x01\x1f\x7fx", "\\001\\037\\177x"},
    {"Printf", "%s%n%d", "%s%n%d"},
    {"HighBytes", "caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff"},
    {"Injection", "x\"]\nWorldEnd\nAttribute \"y", "x\\\"]\\nWorldEnd\\nAttribute \\\"y"},
};

INSTANTIATE_TEST_SUITE_P(Strings, Escaping, ::testing::ValuesIn(escapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LongStrings : public RibTest {};

// A NUL inside std::string is not part of a C string; drop it from the hostile alphabet.
std::string everyByteRepeated(std::size_t size) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; text.size() < size; ++i) {
        // Cycles through 1 to 255: index 254 gives 255 and index 255 gives 1 again.
        char c = static_cast<char>(i % 255 + 1);
        text += c;
    }
    return text;
}

TEST_F(LongStrings, RoundTripWholeAcrossBufferFlushes) {
    // 64 KiB and 3 MiB, each written as a single literal.
    for (std::size_t size : {std::size_t{64} << 10, std::size_t{3} << 20}) {
        std::string raw = everyByteRepeated(size);
        RtString value = str(raw);
        std::string rib = ribOf([&] { RiSurface(value, RI_NULL); });
        ASSERT_EQ(rib.compare(0, 8, "Surface "), 0);
        std::size_t end = 0;
        EXPECT_EQ(readRibString(rib, 8, &end), raw) << "size " << size;
        EXPECT_EQ(rib.substr(end), "\n");
        // The smaller string alone holds 257 newlines, one in each full cycle of 255 bytes. All
        // must be escaped, leaving the one that ends the request.
        EXPECT_EQ(std::count(rib.begin(), rib.end(), '\n'), 1);
    }
    // The record is cleared once per test, so this covers both sizes.
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(LongStrings, TokensAndFileNamesAreEscapedToo) {
    RtString name = str("n");
    // The quote sits in the parameter's inline declaration, so the token itself has to be escaped,
    // not just its value.
    char* token = str("uniform string na\"me");
    std::string rib = ribOf([&] {
        RiDisplay(str("out\n\"x\".tif"), str("tiff"), str("rgb\\"), RI_NULL);
        RiSurface(str("s"), token, &name, RI_NULL);
    });
    EXPECT_EQ(rib,
              "Display \"out\\n\\\"x\\\".tif\" \"tiff\" \"rgb\\\\\"\n"
              "Surface \"s\" \"uniform string na\\\"me\" [\"n\"]\n");
    EXPECT_TRUE(reportedErrors().empty());
}

}  // namespace
}  // namespace ribtest
