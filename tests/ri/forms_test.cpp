// The output forms beside ASCII: gzip compression, the binary encoding, and archives read by a
// stream.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "tests/ri/ri_fixture.h"
#include "tools/rib_lint/rib_lint.h"

namespace ribtest {
namespace {

// Drives RI calls into temporary files and checks the bytes left on disk: token by token for the
// binary encoding, through riblint for compressed streams, and as plain text for archives and
// refused options. The parameterized suites walk tables in which a lambda of calls stands next to
// its expected outcome, while binaryBody and define produce the two sides of an encoding
// comparison. The order inside a stream matters: RiBegin, then the "rib" option, then the
// requests, because compression is refused once a request has been written. RiEnd comes before the
// file is read, so that the buffered output is complete.
RtToken rib = const_cast<RtToken>("rib");
RtToken format = const_cast<RtToken>("format");
RtToken compression = const_cast<RtToken>("compression");

// A stat that fails for whatever cause counts as absent, and a device node such as /dev/full
// counts as existing.
bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The stream's bytes after the two header lines, written in binary.
std::string binaryBody(const std::function<void()>& requests) {
    std::string path = tempPath("binary.rib");
    RiBegin(path.data());
    // A string option is passed as the address of a char pointer, so the value needs a variable of
    // its own rather than a literal in the call.
    RtString binary = const_cast<RtString>("binary");
    // Set before the requests run, so that the first of them is already encoded.
    RiOption(rib, format, &binary, RI_NULL);
    requests();
    RiEnd();
    std::string bytes = readFile(path);
    ::unlink(path.c_str());
    // The header lines stay plain text in a binary stream, so they are cut off before the
    // comparison.
    return body(bytes);
}

// Takes unsigned values because bytes from 0200 up do not fit a signed char without narrowing.
// Appending one char at a time keeps zero bytes, at which a C string would end: bytesOf({0200, 0})
// has size 2.
std::string bytesOf(std::initializer_list<unsigned> values) {
    std::string text;
    for (unsigned v : values) text += static_cast<char>(v);
    return text;
}

// The expected bytes are a std::string and not a char pointer because encodings contain zero
// bytes. The name becomes part of the gtest name, so it must be unique in its table and made of
// letters and digits.
struct EncodingCase {
    const char* name;
    std::function<void()> requests;
    std::string expected;
};

// gtest finds this by argument-dependent lookup and prints the name, where it would otherwise dump
// the bytes of the struct.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class BinaryEncoding : public RibTest, public ::testing::WithParamInterface<EncodingCase> {};

// Byte for byte against Appendix C, so that a fault shared by the writer and the tests' reader
// still shows.
TEST_P(BinaryEncoding, WritesTheTokensOfTheSpecification) {
    const EncodingCase& c = GetParam();
    EXPECT_EQ(binaryBody(c.requests), c.expected);
    // The streamed message is evaluated only when the check fails, and then the list has an
    // element, so front() is not called on an empty one.
    EXPECT_TRUE(reportedErrors().empty()) << reportedErrors().front().message;
}

// 0314 code string defines a request, 0246 code uses it.
std::string define(unsigned code, const std::string& name) {
    // A name under 16 characters has its length inside the token byte: "Sides" gives 0220 + 5 =
    // 0225. "PointsGeneralPolygons" has 21 characters, so it takes 0240 followed by a length byte
    // of 21.
    const auto size = static_cast<unsigned>(name.size());
    const std::string length = size < 16 ? bytesOf({0220 + size}) : bytesOf({0240, size});
    // The definition is followed at once by the first use, so define(0, "Sides") is 0314 0 0225
    // "Sides" 0246 0. Later uses of the request are just 0246 and the code, which the cases spell
    // out themselves.
    return bytesOf({0314, code}) + length + name + bytesOf({0246, code});
}

// Request codes count up from 0 in the order of first use. Strings have a separate numbering, also
// from 0, with 0315 defining a code and 0317 using it, so request 0 and string 0 can occur side by
// side.
const EncodingCase encodingCases[] = {
    {"SmallIntegers", [] { RiSides(2); }, define(0, "Sides") + bytesOf({0200, 2})},
    {"IntegersKeepTheirTopBitClear",
     [] {
         // 127 is 0x7f and fits one byte after 0200. 128 is 0x80, whose top bit would make it
         // negative, so it takes two bytes, 0x00 0x80, after 0201. 40000 is 0x9c40 and for the
         // same reason takes three bytes after 0202.
         RiFrameBegin(127);
         RiFrameEnd();
         RiFrameBegin(128);
         RiFrameEnd();
         RiFrameBegin(40000);
         RiFrameEnd();
     },
     define(0, "FrameBegin") + bytesOf({0200, 0x7f}) + define(1, "FrameEnd") +
         bytesOf({0246, 0, 0201, 0x00, 0x80, 0246, 1, 0246, 0, 0202, 0x00, 0x9c, 0x40, 0246, 1})},
    {"NegativeIntegersTakeFourBytes",
     [] {
         // -5 would fit a single signed byte, yet it is written as the full two's complement
         // 0xfffffffb after 0203.
         RiFrameBegin(-5);
         RiFrameEnd();
     },
     define(0, "FrameBegin") + bytesOf({0203, 0xff, 0xff, 0xff, 0xfb}) + define(1, "FrameEnd")},
    {"FloatsAreBigEndianSingles", [] { RiClipping(0.5f, -2.0f); },
     define(0, "Clipping") + bytesOf({0244, 0x3f, 0, 0, 0, 0244, 0xc0, 0, 0, 0})},
    {"FloatArrayWithItsLength",
     [] {
         // None of the three is whole, so the counted form wins: 0310, the count 3 and 12 bytes of
         // floats make 14 bytes. Separate 0244 tokens in brackets would take 3 * 5 + 2 = 17.
         RtColor c = {0.5f, 0.75f, 0.25f};
         RiColor(c);
     },
     define(0, "Color") + bytesOf({0310, 3, 0x3f, 0, 0, 0, 0x3f, 0x40, 0, 0, 0x3e, 0x80, 0, 0})},
    // Whole numbers take an integer token of two bytes where that makes the array shorter; a
    // negative one takes five bytes and negative zero stays a float, which reads back the same.
    {"WholeNumbersAsIntegersInBrackets",
     [] {
         // In brackets this takes 2 + 2 + 5 bytes and 2 for the brackets, 11 in all, against 14
         // for the counted float array.
         RtColor c = {1, 0, 0.25f};
         RiColor(c);
         RtInt loops[] = {1};
         RtInt corners[] = {3};
         RtInt verts[] = {0, 1, 2};
         // Nine fractions stay a counted array: 2 + 36 = 38 bytes, where brackets would need 47.
         RtFloat p[9] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
         // Seven values take two bytes each, -1 and -0.0 take five each, and the brackets add 2:
         // 26 bytes against 38. The -0.0 must keep its float token 0244 0x80 0 0 0, since an
         // integer zero would lose the sign.
         RtFloat n[9] = {0, 0, 1, 0, 0, -1, -0.0f, 0, 1};
         RiPointsGeneralPolygons(1, loops, corners, verts, RI_P, p, RI_N, n, RI_NULL);
     },
     [] {
         // A lambda called on the spot builds this value, because the repeated float bytes are
         // appended in a loop. P and N get the string codes 0 and 1, each defined right before its
         // first use.
         std::string expected =
             define(0, "Color") + bytesOf({'[', 0200, 1, 0200, 0, 0244, 0x3e, 0x80, 0, 0, ']'}) +
             define(1, "PointsGeneralPolygons") +
             bytesOf({'[', 0200, 1, ']', '[',  0200, 3,    ']', '[',  0200, 0,    0200,
                      1,   0200, 2, ']', 0315, 0,    0221, 'P', 0317, 0,    0310, 9});
         for (int i = 0; i < 9; ++i) expected += bytesOf({0x3f, 0, 0, 0});
         return expected + bytesOf({0315, 1,    0221, 'N', 0317, 1,    '[',  0200, 0,    0200, 0,
                                    0200, 1,    0200, 0,   0200, 0,    0203, 0xff, 0xff, 0xff, 0xff,
                                    0244, 0x80, 0,    0,   0,    0200, 0,    0200, 1,    ']'});
     }()},
    {"ShortAndLongStrings",
     [] {
         // Sixteen characters is the shortest length that needs 0240 and a length byte. The
         // display name is written in place without a code, while the type and mode are defined as
         // strings 0 and 1 and then used by those codes.
         RiDisplay(const_cast<char*>("a_sixteen_chars!"), const_cast<RtToken>("tiff"), RI_RGB,
                   RI_NULL);
     },
     define(0, "Display") + bytesOf({0240, 16}) + "a_sixteen_chars!" + bytesOf({0315, 0, 0224}) +
         "tiff" + bytesOf({0317, 0, 0315, 1, 0223}) + "rgb" + bytesOf({0317, 1})},
    {"RepeatedTokensByTheirCode",
     [] {
         // The second Surface repeats no text at all: it is 0246 0 for the request, 0317 0 for
         // "plastic" and 0317 1 for "Kd", then the value again.
         RtFloat kd = 0.5f;
         RiSurface(RI_PLASTIC, RI_KD, &kd, RI_NULL);
         RiSurface(RI_PLASTIC, RI_KD, &kd, RI_NULL);
     },
     define(0, "Surface") + bytesOf({0315, 0, 0227}) + "plastic" +
         bytesOf({0317, 0, 0315, 1, 0222}) + "Kd" + bytesOf({0317, 1, 0310, 1, 0x3f, 0, 0, 0}) +
         bytesOf({0246, 0, 0317, 0, 0317, 1, 0310, 1, 0x3f, 0, 0, 0})},
    {"IntegerArraysInBrackets",
     [] {
         RtInt loops[] = {1};
         RtInt corners[] = {3};
         // 200 has the top bit of a byte set, so it goes as 0201 0 200 while its neighbours take
         // one byte each.
         RtInt verts[] = {0, 1, 200};
         // The number of points follows from the largest vertex index, 200 + 1, so P must hold 201
         // * 3 = 603 floats. That count passes 255 and goes as 0311 0x02 0x5b, since 2 * 256 + 91
         // = 603.
         std::vector<RtFloat> p(201 * 3, 0.5f);
         RiPointsGeneralPolygons(1, loops, corners, verts, RI_P, p.data(), RI_NULL);
     },
     [] {
         std::string expected =
             define(0, "PointsGeneralPolygons") +
             bytesOf({'[',  0200, 1,   ']', '[',  0200, 3,    ']', '[',  0200, 0,    0200, 1,
                      0201, 0,    200, ']', 0315, 0,    0221, 'P', 0317, 0,    0311, 0x02, 0x5b});
         for (int i = 0; i < 201 * 3; ++i) expected += bytesOf({0x3f, 0, 0, 0});
         return expected;
     }()},
};

INSTANTIATE_TEST_SUITE_P(Tokens, BinaryEncoding, ::testing::ValuesIn(encodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Gzip : public RibTest {};

TEST_F(Gzip, NameEndingInGzOrTheOptionCompressTheWholeStream) {
    // One lambda feeds all three streams, so any difference between them comes from the output
    // form.
    auto requests = [] {
        RiFrameBegin(1);
        RiWorldBegin();
        RiSides(2);
        RiWorldEnd();
        RiFrameEnd();
    };
    // ribOf gives the text without the header lines, so they are put back to have a whole stream
    // for riblint.
    std::string ascii = std::string(Header) + ribOf(requests);
    std::string byName = tempPath("shot.rib.gz");
    RiBegin(byName.data());
    requests();
    RiEnd();
    std::string byOption = tempPath("shot.rib");
    RiBegin(byOption.data());
    RtString gzip = const_cast<RtString>("gzip");
    // Must come before the first request, as compression applies to the whole stream from the
    // header on.
    RiOption(rib, compression, &gzip, RI_NULL);
    requests();
    RiEnd();
    for (const std::string& path : {byName, byOption}) {
        std::string bytes = readFile(path);
        // Stops the test before the two index operations below if the file is empty or missing.
        ASSERT_GE(bytes.size(), 2u);
        // 0x1f 0x8b is the signature of a gzip file. The casts matter where char is signed, since
        // 0x8b would then compare as a negative number.
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f) << path;
        EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8b) << path;
        riblint::Result read = riblint::lint(bytes);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(riblint::firstDifference(read, riblint::lint(ascii)), "");
        // Just the structure comment is expected here, because riblint counts the version line
        // among the requests.
        ASSERT_EQ(read.comments.size(), 1u);
        EXPECT_EQ(read.comments[0], "##RenderMan RIB-Structure 1.0");
        ::unlink(path.c_str());
    }
    EXPECT_TRUE(reportedErrors().empty()) << reportedErrors().front().message;
}

TEST_F(Gzip, NoneTurnsOffWhatTheNameAsked) {
    std::string path = tempPath("plain.rib.gz");
    RiBegin(path.data());
    RtString none = const_cast<RtString>("none");
    // The option overrides the .gz ending, and it leaves no request of its own in the stream: the
    // file is the header and Sides.
    RiOption(rib, compression, &none, RI_NULL);
    RiSides(1);
    RiEnd();
    EXPECT_EQ(readFile(path), std::string(Header) + "Sides 1\n");
    ::unlink(path.c_str());
}

// Several buffers of output, binary and compressed, read back number for number.
TEST_F(Gzip, BigBinaryStreamsReadBackWhole) {
    // 600 * 500 points of 4 floats are 1.2 million values, about 4.8 MB before compression. With
    // order 4 a direction needs its number of points plus 4 knots.
    const int nu = 600, nv = 500;
    std::vector<RtFloat> uk(nu + 4), vk(nv + 4), cvs(std::size_t{nu} * nv * 4);
    for (int i = 0; i < nu + 4; ++i) uk[i] = static_cast<RtFloat>(i);
    for (int i = 0; i < nv + 4; ++i) vk[i] = static_cast<RtFloat>(i);
    // Neighbouring values differ, so a number dropped or moved at a buffer boundary shows as a
    // mismatch.
    for (std::size_t i = 0; i < cvs.size(); ++i) cvs[i] = static_cast<RtFloat>(i % 9973) * 0.37f;
    std::string path = tempPath("big.rib.gz");
    RiBegin(path.data());
    RtString binary = const_cast<RtString>("binary");
    RiOption(rib, format, &binary, RI_NULL);
    RiNuPatch(nu, 4, uk.data(), 3, nu, nv, 4, vk.data(), 3, nv, RI_PW, cvs.data(), RI_NULL);
    RiEnd();
    ASSERT_TRUE(reportedErrors().empty()) << reportedErrors().front().message;
    riblint::Result read = riblint::lintFile(path);
    ::unlink(path.c_str());
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.requests.size(), 2u);  // version, NuPatch
    // Arguments 0 to 4 are nu, uorder, uknot, umin and umax, 5 to 9 are the same for v, 10 is the
    // token "Pw" and 11 its array.
    const std::vector<double>& values = read.requests[1].args.at(11).numbers;
    ASSERT_EQ(values.size(), cvs.size());
    // riblint holds numbers as doubles. Narrowed back to float they must equal the input exactly,
    // with no tolerance.
    for (std::size_t i = 0; i < cvs.size(); ++i)
        ASSERT_EQ(static_cast<float>(values[i]), cvs[i]) << i;
}

// Writes fail past a file size limit, as on a full disk, but on a regular file.
class FileSizeLimit {
  public:
    // SIGXFSZ ends the process by default, so it is ignored before the limit is lowered, and a
    // write past the limit then fails with an error code instead. The limit covers the whole
    // process, so keep the object's scope tight.
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // The hard limit stays as it was. Lowering that too would keep an unprivileged process
        // from raising the limit again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the limit goes back up first, so that no write meets the
    // low limit while the signal has its old effect again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    sighandler_t previousHandler_;
};

TEST_F(Gzip, AFailedWriteRemovesTheCutShortFile) {
    // 2^20 floats, 4 MiB in memory, so that even compressed output runs well past the limit set
    // below.
    std::vector<RtFloat> cvs(std::size_t{1} << 20);
    std::uint32_t state = 12345;
    for (RtFloat& v : cvs) {
        state = state * 1664525u + 1013904223u;  // numbers that hardly compress
        // The shift leaves 24 bits, which a float holds exactly, and the division by a power of
        // two only moves the exponent: values run from 0 to just under 256.
        v = static_cast<RtFloat>(state >> 8) / 65536.0f;
    }
    // A point has 4 floats and v has 2 points, so u has 2^20 / 8 = 131072 points, and order 2 adds
    // 2 knots.
    std::vector<RtFloat> uk(cvs.size() / 8 + 2);
    for (std::size_t i = 0; i < uk.size(); ++i) uk[i] = static_cast<RtFloat>(i);
    RtFloat knots[] = {0, 0, 1, 1};
    std::string path = tempPath("cut.rib.gz");
    {
        // The inner block ends the limit before the checks, whose own output could otherwise run
        // into it.
        FileSizeLimit limit(256 * 1024);
        RiBegin(path.data());
        RiNuPatch(static_cast<RtInt>(uk.size() - 2), 2, uk.data(), 1, 2, 2, 2, knots, 0, 1, RI_PW,
                  cvs.data(), RI_NULL);
        RiEnd();
    }
    EXPECT_FALSE(exists(path));
    ASSERT_FALSE(reportedErrors().empty());
    // Looks at the last report and not at the number of reports, so the test does not depend on
    // how many came before the removal.
    const ReportedError& last = reportedErrors().back();
    EXPECT_EQ(last.code, RIE_DISKFULL) << last.message;
    EXPECT_NE(last.message.find("removed"), std::string::npos) << last.message;
    EXPECT_NE(last.message.find(path), std::string::npos) << last.message;
    ::unlink(path.c_str());
}

// Reported as in ASCII: once, with the code of the failure and the stream's name.
TEST_F(Gzip, AFailedWriteToADeviceRemovesNothing) {
    for (RtToken form : {compression, format}) {
        SCOPED_TRACE(form);
        // Cleared in each round, so the count of one below applies to this form alone.
        reportedErrors().clear();
        // /dev/full accepts an open but fails writes with ENOSPC, which gives a full disk without
        // filling one.
        RiBegin(str("/dev/full"));
        // This compares pointers and not text, which works because form is a copy of one of the
        // two variables.
        RtString value = const_cast<RtString>(form == compression ? "gzip" : "binary");
        RiOption(rib, form, &value, RI_NULL);
        RiSides(2);
        RiEnd();
        // Removing a file that was cut short must not extend to devices: with enough rights, an
        // unlink would delete the node itself.
        EXPECT_TRUE(exists("/dev/full"));
        ASSERT_EQ(reportedErrors().size(), 1u);
        EXPECT_EQ(reportedErrors()[0].code, RIE_DISKFULL);
        EXPECT_NE(reportedErrors()[0].message.find("\"/dev/full\""), std::string::npos)
            << reportedErrors()[0].message;
    }
}

// The lambdas in the table sit outside the fixture and capture nothing, so the fixture's CStrings
// is handed to them as an argument.
struct OptionErrorCase {
    const char* name;
    std::function<void(CStrings&)> requests;
    int code;
    const char* message;  // part of it
};

void PrintTo(const OptionErrorCase& c, std::ostream* os) { *os << c.name; }

class RibOptionErrors : public RibTest, public ::testing::WithParamInterface<OptionErrorCase> {};

TEST_P(RibOptionErrors, NameTheOptionAndWhatItTakes) {
    const OptionErrorCase& c = GetParam();
    std::string path = tempPath("options.rib");
    RiBegin(path.data());
    c.requests(str);
    // A request after the refused option shows that the stream is still usable and still text.
    RiSides(1);
    RiEnd();
    ASSERT_EQ(reportedErrors().size(), 1u);
    EXPECT_EQ(reportedErrors()[0].code, c.code);
    EXPECT_NE(reportedErrors()[0].message.find(c.message), std::string::npos)
        << reportedErrors()[0].message;
    EXPECT_NE(reportedErrors()[0].message.find(path), std::string::npos);
    // The stream stays as it was: plain text.
    EXPECT_EQ(readFile(path).substr(Header.size()).back(), '\n');
    // Searches instead of comparing the whole text, because one case writes "Sides 2" before this
    // line.
    EXPECT_NE(readFile(path).find("Sides 1\n"), std::string::npos);
    ::unlink(path.c_str());
}

const OptionErrorCase optionErrorCases[] = {
    {"UnknownFormat",
     [](CStrings& s) {
         RtString v = s("text");
         RiOption(rib, format, &v, RI_NULL);
     },
     RIE_RANGE, "\"format\" is \"text\"; it takes \"ascii\" or \"binary\""},
    {"UnknownCompression",
     [](CStrings& s) {
         RtString v = s("zip");
         RiOption(rib, compression, &v, RI_NULL);
     },
     RIE_RANGE, "\"compression\" is \"zip\"; it takes \"none\" or \"gzip\""},
    {"UnknownRibOption",
     [](CStrings& s) {
         RtString v = s("fast");
         RiOption(rib, s("speed"), &v, RI_NULL);
     },
     RIE_BADTOKEN, "no option \"speed\"; it has \"format\" and \"compression\""},
    {"CompressionAfterTheFirstRequest",
     [](CStrings& s) {
         // This request makes the option that follows too late, as output has already begun
         // uncompressed.
         RiSides(2);
         RtString v = s("gzip");
         RiOption(rib, compression, &v, RI_NULL);
     },
     RIE_ILLSTATE, "before the stream's first request"},
    {"NotAString",
     [](CStrings& s) {
         // The inline declaration gives the known name "format" a float type. It has to be refused
         // by its type, since reading the float's bytes as a char pointer would be undefined.
         RtFloat v = 1;
         RiOption(rib, s("uniform float format"), &v, RI_NULL);
     },
     RIE_BADTOKEN, "takes one string"},
};

INSTANTIATE_TEST_SUITE_P(Options, RibOptionErrors, ::testing::ValuesIn(optionErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The name "rib" addresses the writer itself and leaves no request, whereas another option name
// such as "searchpath" goes into the stream for its reader.
TEST_F(RibTest, OtherOptionsAreWrittenAsOption) {
    RtString path = str(".:@");
    EXPECT_EQ(ribOf([&] { RiOption(str("searchpath"), str("string archive"), &path, RI_NULL); }),
              "Option \"searchpath\" \"string archive\" [\".:@\"]\n");
    EXPECT_TRUE(reportedErrors().empty());
}

class Archives : public RibTest {
  protected:
    // An archive of `count` object definitions at dir/leaf; returns their handles.
    std::vector<RtObjectHandle> writeArchive(const std::string& path, int count) {
        // Handles are collected while the archive is written and count from 1, so an archive of
        // two objects returns 1 and 2.
        std::vector<RtObjectHandle> handles;
        RiBegin(const_cast<char*>(path.c_str()));
        for (int i = 0; i < count; ++i) {
            handles.push_back(RiObjectBegin());
            RiSides(1);
            RiObjectEnd();
        }
        RiEnd();
        return handles;
    }
};

TEST_F(Archives, HandlesOfTheArchiveNameItsObjectsInTheStreamThatReadsIt) {
    std::string dir = tempPath("shot");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    // The archive has to be finished before the frame opens, because the frame learns the number
    // of objects from it.
    std::vector<RtObjectHandle> archived = writeArchive(dir + "/shot.objects.rib", 2);
    std::string frame = dir + "/shot.1.rib";
    RiBegin(frame.data());
    RiReadArchive(str("shot.objects.rib"), nullptr, RI_NULL);  // found beside the stream
    // The archive already holds objects 1 and 2, so the frame's own object becomes 3. archived[1]
    // keeps naming 2, and both instances can be told apart.
    RtObjectHandle own = RiObjectBegin();
    RiObjectEnd();
    RiObjectInstance(archived[1]);
    RiObjectInstance(own);
    RiEnd();
    EXPECT_TRUE(reportedErrors().empty()) << reportedErrors().front().message;
    EXPECT_EQ(body(readFile(frame)),
              "ReadArchive \"shot.objects.rib\"\nObjectBegin 3\nObjectEnd\nObjectInstance 2\n"
              "ObjectInstance 3\n");
    ::unlink(frame.c_str());
    ::unlink((dir + "/shot.objects.rib").c_str());
    ::rmdir(dir.c_str());
}

// Aqsis keeps a binary archive's request codes after reading it, so a code the stream defined
// before would then name the archive's request.
TEST_F(Archives, BinaryCodesAreDefinedAgainAfterTheArchive) {
    std::string body = binaryBody([&] {
        RiSides(1);
        // Nothing here creates this archive. The request is written all the same, without an
        // error.
        RiReadArchive(str("objects.rib"), nullptr, RI_NULL);
        RiSides(2);
    });
    // After the archive, Sides is defined afresh and the codes start again from 0. The archive
    // name has 11 characters, hence 0220 + 11 = 0233.
    EXPECT_EQ(body, define(0, "Sides") + bytesOf({0200, 1}) + define(1, "ReadArchive") +
                        bytesOf({0233}) + "objects.rib" + define(0, "Sides") + bytesOf({0200, 2}));
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(Archives, AnArchiveOfUnknownOriginVouchesForNoHandle) {
    std::string rib = ribOf([&] {
        RiReadArchive(str("/no/such/archive.rib"), nullptr, RI_NULL);
        // A handle is a small number in pointer form, so 1 can be made up here. No object is known
        // from the unread archive, so the instance is reported and left out of the text.
        RiObjectInstance(reinterpret_cast<RtObjectHandle>(std::uintptr_t{1}));
    });
    EXPECT_EQ(rib, "ReadArchive \"/no/such/archive.rib\"\n");
    ASSERT_EQ(reportedErrors().size(), 1u);
    EXPECT_EQ(reportedErrors()[0].code, RIE_BADHANDLE);
}

TEST_F(Archives, ReadAfterTheStreamsOwnObjectsIsRefused) {
    std::string archive = tempPath("objects.rib");
    writeArchive(archive, 1);
    std::string rib = ribOf([&] {
        RiObjectBegin();
        RiObjectEnd();
        // The stream has already given number 1 to its own object, and the archive's first object
        // is numbered 1 as well. Reading it now would make the two collide, so the request is
        // dropped.
        RiReadArchive(const_cast<char*>(archive.c_str()), nullptr, RI_NULL);
    });
    EXPECT_EQ(rib, "ObjectBegin 1\nObjectEnd\n");
    ASSERT_EQ(reportedErrors().size(), 1u);
    EXPECT_EQ(reportedErrors()[0].code, RIE_ILLSTATE);
    EXPECT_NE(reportedErrors()[0].message.find("before the first ObjectBegin"), std::string::npos)
        << reportedErrors()[0].message;
    ::unlink(archive.c_str());
}

TEST_F(Archives, ARewrittenArchiveCountsItsNewObjects) {
    std::string archive = tempPath("objects.rib");
    writeArchive(archive, 3);
    // Replaces the three objects by one under the same path. A count kept from the first writing
    // would wrongly let handle 3 through.
    writeArchive(archive, 1);
    ribOf([&] {
        RiReadArchive(const_cast<char*>(archive.c_str()), nullptr, RI_NULL);
        RiObjectInstance(reinterpret_cast<RtObjectHandle>(std::uintptr_t{1}));
        RiObjectInstance(reinterpret_cast<RtObjectHandle>(std::uintptr_t{3}));
    });
    // One error for two instances means handle 1 was accepted and just handle 3 refused.
    ASSERT_EQ(reportedErrors().size(), 1u);
    EXPECT_EQ(reportedErrors()[0].code, RIE_BADHANDLE);
    EXPECT_NE(reportedErrors()[0].message.find("handle 3"), std::string::npos);
    ::unlink(archive.c_str());
}

}  // namespace
}  // namespace ribtest
