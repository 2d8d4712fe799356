// The RIB text of each request, block indentation, handles, and the stream itself.
#include <unistd.h>

#include <cstdint>

#include "tests/ri/ri_fixture.h"
#include "tools/rib_lint/rib_lint.h"

namespace ribtest {
namespace {

// Makes RI calls in short streams and compares the RIB text they leave. One table of cases serves
// two suites: the first checks the ASCII text literally, the second writes the same calls in
// binary, gzip and both, and has riblint compare what it reads with the ASCII requests. A case is
// therefore run several times in a process and must not depend on an earlier run. The remaining
// tests cover what spans requests: indentation, handle numbers, the header, the stream's name and
// arrays larger than the buffer.
RtMatrix identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// Mixes whole, fractional and negative entries, with the translation in the last row. The writer
// puts out the rows one after another, so the text ends in 1.25 -3 7 1.
RtMatrix placed = {{2, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, -1, 0}, {1.25f, -3, 7, 1}};

// The expected text leaves out the header lines, as ribOf does. A plain char pointer is enough
// here because ASCII RIB has no zero bytes.
struct RequestCase {
    const char* name;
    std::function<void(CStrings&)> requests;
    const char* expected;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// Separate from RequestForms so that the same table can be instantiated under either name with its
// own test body.
class RequestText : public RibTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestText, WritesTheRibForm) {
    const RequestCase& c = GetParam();
    // The wrapper turns a case's function, which wants the fixture's CStrings, into the
    // argument-free one that ribOf runs.
    EXPECT_EQ(ribOf([&] { c.requests(str); }), c.expected);
    EXPECT_TRUE(reportedErrors().empty()) << reportedErrors().front().message;
}

// Parameter values are passed by address, even single numbers, so the captureless lambdas below
// need them as variables at namespace scope.
RtFloat fov45 = 45;
RtFloat one = 1;
RtColor white = {1, 1, 1};
RtPoint origin = {0, 0, 0};
RtPoint down = {0, 0, -1};
// Used for both the cone angle and its delta, so the text shows 0.4 twice.
RtFloat cone = 0.4f;

// A quadratic by linear patch: 3 x 2 control points.
RtFloat uknot[] = {0, 0, 0, 1, 1, 1};
// A knot vector has as many entries as points plus order: 3 + 3 = 6 for u and 2 + 2 = 4 for v.
RtFloat vknot[] = {0, 0, 1, 1};
// Four numbers per point, x y z w, with u running fastest: three points at y = 0, then three at y
// = 1, 24 numbers in all. The one weight of 0.5 keeps a fraction among whole numbers.
RtFloat pw[] = {0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0.5f, 2, 1, 0, 1};

// A square with a triangular hole, and a triangle.
RtInt nloops[] = {2, 1};
// The loop counts 2 + 1 give the 3 entries here, and these add up to 4 + 3 + 3 = 10 entries in
// verts. Changing one array means changing the next.
RtInt nverts[] = {4, 3, 3};
RtInt verts[] = {0, 1, 2, 3, 4, 5, 6, 0, 1, 4};
// The largest index in verts is 6, so 7 points of 3 numbers are read from here.
RtFloat points[21] = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 1, 1, 0, 2, 1, 0, 1, 2, 0};

// One loop of one linear curve with two points.
RtInt trimCurves[] = {1};
// Order 2 and 2 points make the 4 entries of trimKnot, and trimU, trimV and trimW have one entry
// for each of the 2 points.
RtInt trimOrder[] = {2};
RtFloat trimKnot[] = {0, 0, 1, 1};
RtFloat trimMin[] = {0};
RtFloat trimMax[] = {1};
RtInt trimN[] = {2};
RtFloat trimU[] = {0, 1};
RtFloat trimV[] = {0, 0.5f};
RtFloat trimW[] = {1, 1};

// Both suites turn the names into test names, so a new case needs a unique one of letters and
// digits. Adding a case here tests it in all output forms at once.
const RequestCase requestCases[] = {
    {"Format", [](CStrings&) { RiFormat(640, 480, 1.0f); }, "Format 640 480 1\n"},
    {"FormatAspect", [](CStrings&) { RiFormat(720, 486, 0.9f); }, "Format 720 486 0.9\n"},
    {"Orientation", [](CStrings&) { RiOrientation(RI_RH); }, "Orientation \"rh\"\n"},
    {"Sides", [](CStrings&) { RiSides(2); }, "Sides 2\n"},
    {"PixelSamples", [](CStrings&) { RiPixelSamples(3, 3); }, "PixelSamples 3 3\n"},
    {"PixelSamplesFraction", [](CStrings&) { RiPixelSamples(1.5f, 2); }, "PixelSamples 1.5 2\n"},
    {"Frame",
     [](CStrings&) {
         RiFrameBegin(7);
         RiFrameEnd();
     },
     "FrameBegin 7\nFrameEnd\n"},
    {"Display", [](CStrings& s) { RiDisplay(s("shot.0001.tif"), s("tiff"), RI_RGBA, RI_NULL); },
     "Display \"shot.0001.tif\" \"tiff\" \"rgba\"\n"},
    {"DisplayEmptyMode", [](CStrings& s) { RiDisplay(s("a.tif"), s("tiff"), s(""), RI_NULL); },
     "Display \"a.tif\" \"tiff\" \"\"\n"},
    {"DisplayOrigin",
     [](CStrings& s) {
         // The origin is written without a decimal point or declaration, because its token is
         // already known to take two integers.
         RtInt o[2] = {10, -20};
         RiDisplay(s("a.tif"), RI_FILE, RI_RGB, RI_ORIGIN, o, RI_NULL);
     },
     "Display \"a.tif\" \"file\" \"rgb\" \"origin\" [10 -20]\n"},
    {"ProjectionPerspective",
     [](CStrings&) { RiProjection(RI_PERSPECTIVE, RI_FOV, &fov45, RI_NULL); },
     "Projection \"perspective\" \"fov\" [45]\n"},
    {"ProjectionOrthographic", [](CStrings&) { RiProjection(RI_ORTHOGRAPHIC, RI_NULL); },
     "Projection \"orthographic\"\n"},
    {"ProjectionV",
     [](CStrings&) {
         // The V form takes a count with parallel arrays of names and value pointers in place of
         // the list ended by RI_NULL. It must give exactly the text of the case before it.
         RtToken tokens[] = {RI_FOV};
         RtPointer params[] = {&fov45};
         RiProjectionV(RI_PERSPECTIVE, 1, tokens, params);
     },
     "Projection \"perspective\" \"fov\" [45]\n"},
    {"Clipping", [](CStrings&) { RiClipping(0.001f, 10000); }, "Clipping 0.001 10000\n"},
    {"ScreenWindow", [](CStrings&) { RiScreenWindow(-6, 6, -4.5f, 4.5f); },
     "ScreenWindow -6 6 -4.5 4.5\n"},
    {"ClippingInfinity", [](CStrings&) { RiClipping(0.1f, RI_INFINITY); }, "Clipping 0.1 1e+38\n"},
    {"Shutter", [](CStrings&) { RiShutter(0, 0.5f); }, "Shutter 0 0.5\n"},
    {"Transform", [](CStrings&) { RiTransform(placed); },
     "Transform [2 0 0 0 0 0.5 0 0 0 0 -1 0 1.25 -3 7 1]\n"},
    {"ConcatTransform", [](CStrings&) { RiConcatTransform(identity); },
     "ConcatTransform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"},
    {"MotionTransform",
     [](CStrings&) {
         // The times are variadic arguments and are read as doubles, so they need a decimal point:
         // a bare 0 would be passed as an int.
         RiMotionBegin(2, 0.0, 0.5);
         RiTransform(identity);
         RiTransform(placed);
         RiMotionEnd();
     },
     "MotionBegin [0 0.5]\n"
     "  Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"
     "  Transform [2 0 0 0 0 0.5 0 0 0 0 -1 0 1.25 -3 7 1]\n"
     "MotionEnd\n"},
    {"MotionBeginV",
     [](CStrings&) {
         // Three times call for three requests in the block, one for each moment.
         RtFloat times[] = {0, 0.25f, 0.5f};
         RiMotionBeginV(3, times);
         RiConcatTransform(identity);
         RiConcatTransform(identity);
         RiConcatTransform(identity);
         RiMotionEnd();
     },
     "MotionBegin [0 0.25 0.5]\n"
     "  ConcatTransform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"
     "  ConcatTransform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"
     "  ConcatTransform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"
     "MotionEnd\n"},
    {"WorldAttribute",
     [](CStrings&) {
         RiWorldBegin();
         RiAttributeBegin();
         RiAttributeEnd();
         RiWorldEnd();
     },
     "WorldBegin\n  AttributeBegin\n  AttributeEnd\nWorldEnd\n"},
    {"AttributeIdentifier",
     [](CStrings& s) {
         // The value of a string parameter is an array of char pointers, so the address of the
         // variable is passed and the text has brackets around the one string.
         RtString name = s("pSphere1");
         RiAttribute(RI_IDENTIFIER, RI_NAME, &name, RI_NULL);
     },
     "Attribute \"identifier\" \"name\" [\"pSphere1\"]\n"},
    {"Surface", [](CStrings&) { RiSurface(RI_PLASTIC, RI_NULL); }, "Surface \"plastic\"\n"},
    {"SurfaceParameters",
     [](CStrings&) {
         RtFloat kd = 0.8f;
         // No length is passed with the pointers: the writer takes one number for "Kd" and three
         // for "specularcolor" from the types of the tokens. A shorter array here would be read
         // past its end.
         RtColor spec = {1, 0.5f, 0};
         RiSurface(RI_PLASTIC, RI_KD, &kd, RI_SPECULARCOLOR, spec, RI_NULL);
     },
     "Surface \"plastic\" \"Kd\" [0.8] \"specularcolor\" [1 0.5 0]\n"},
    {"Color",
     [](CStrings&) {
         RtColor c = {0.25f, 0.5f, 1};
         RiColor(c);
     },
     "Color [0.25 0.5 1]\n"},
    {"SpotLight",
     [](CStrings&) {
         // The handle's number, 1, goes between the shader name and the parameters. Since each
         // value is a bare pointer, a token and its value must stay paired and RI_NULL must close
         // the list.
         RiLightSource(RI_SPOTLIGHT, RI_INTENSITY, &one, RI_LIGHTCOLOR, white, RI_FROM, origin,
                       RI_TO, down, RI_CONEANGLE, &cone, RI_CONEDELTAANGLE, &cone,
                       RI_BEAMDISTRIBUTION, &one, RI_NULL);
     },
     "LightSource \"spotlight\" 1 \"intensity\" [1] \"lightcolor\" [1 1 1] \"from\" [0 0 0] "
     "\"to\" [0 0 -1] \"coneangle\" [0.4] \"conedeltaangle\" [0.4] \"beamdistribution\" [1]\n"},
    {"Illuminate",
     [](CStrings&) {
         RtLightHandle a = RiLightSource(RI_AMBIENTLIGHT, RI_NULL);
         RtLightHandle b = RiLightSource(RI_POINTLIGHT, RI_NULL);
         // Used in reverse order of creation, so the text 2 then 1 shows that the handle decides
         // the number and not the order of calls. RI_FALSE and RI_TRUE come out as 0 and 1.
         RiIlluminate(b, RI_FALSE);
         RiIlluminate(a, RI_TRUE);
     },
     "LightSource \"ambientlight\" 1\nLightSource \"pointlight\" 2\nIlluminate 2 0\n"
     "Illuminate 1 1\n"},
    {"Object",
     [](CStrings&) {
         // The handle comes from RiObjectBegin but is used after RiObjectEnd, once the definition
         // is complete.
         RtObjectHandle h = RiObjectBegin();
         RiObjectEnd();
         RiObjectInstance(h);
     },
     "ObjectBegin 1\nObjectEnd\nObjectInstance 1\n"},
    {"NuPatch",
     [](CStrings&) { RiNuPatch(3, 3, uknot, 0, 1, 2, 2, vknot, 0, 1, RI_PW, pw, RI_NULL); },
     "NuPatch 3 3 [0 0 0 1 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 2 0 0 1 0 1 0 1 "
     "1 1 0 0.5 2 1 0 1]\n"},
    {"NuPatchV",
     [](CStrings&) {
         RtToken tokens[] = {RI_PW};
         RtPointer params[] = {pw};
         // The 1 before the two arrays is the number of parameters, and the one before that is
         // vmax.
         RiNuPatchV(3, 3, uknot, 0, 1, 2, 2, vknot, 0, 1, 1, tokens, params);
     },
     "NuPatch 3 3 [0 0 0 1 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 2 0 0 1 0 1 0 1 "
     "1 1 0 0.5 2 1 0 1]\n"},
    {"TrimCurve",
     [](CStrings&) {
         RiTrimCurve(1, trimCurves, trimOrder, trimKnot, trimMin, trimMax, trimN, trimU, trimV,
                     trimW);
     },
     "TrimCurve [1] [2] [0 0 1 1] [0] [1] [2] [0 1] [0 0.5] [1 1]\n"},
    {"PointsGeneralPolygons",
     [](CStrings&) { RiPointsGeneralPolygons(2, nloops, nverts, verts, RI_P, points, RI_NULL); },
     "PointsGeneralPolygons [2 1] [4 3 3] [0 1 2 3 4 5 6 0 1 4] \"P\" [0 0 0 4 0 0 4 4 0 0 4 0 "
     "1 1 0 2 1 0 1 2 0]\n"},
    {"PointsGeneralPolygonsV",
     [](CStrings&) {
         RtToken tokens[] = {RI_P};
         RtPointer params[] = {points};
         RiPointsGeneralPolygonsV(2, nloops, nverts, verts, 1, tokens, params);
     },
     "PointsGeneralPolygons [2 1] [4 3 3] [0 1 2 3 4 5 6 0 1 4] \"P\" [0 0 0 4 0 0 4 4 0 0 4 0 "
     "1 1 0 2 1 0 1 2 0]\n"},
    {"MotionGeometry",
     [](CStrings&) {
         // The same patch at both times is enough here, as the case is about geometry being
         // accepted in a motion block and indented by one level.
         RiMotionBegin(2, 0.0, 1.0);
         RiNuPatch(3, 3, uknot, 0, 1, 2, 2, vknot, 0, 1, RI_PW, pw, RI_NULL);
         RiNuPatch(3, 3, uknot, 0, 1, 2, 2, vknot, 0, 1, RI_PW, pw, RI_NULL);
         RiMotionEnd();
     },
     "MotionBegin [0 1]\n"
     "  NuPatch 3 3 [0 0 0 1 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 2 0 0 1 0 1 0 "
     "1 1 1 0 0.5 2 1 0 1]\n"
     "  NuPatch 3 3 [0 0 0 1 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 2 0 0 1 0 1 0 "
     "1 1 1 0 0.5 2 1 0 1]\n"
     "MotionEnd\n"},
    {"Declare",
     [](CStrings& s) {
         // The returned token goes straight into the parameter list. With the type given by the
         // Declare request, the Surface line needs just the plain name.
         RtToken token = RiDeclare(s("roughnessScale"), s("uniform float"));
         RtFloat v = 2;
         RiSurface(RI_PLASTIC, token, &v, RI_NULL);
     },
     "Declare \"roughnessScale\" \"uniform float\"\nSurface \"plastic\" \"roughnessScale\" [2]\n"},
    {"InlineDeclaration",
     [](CStrings& s) {
         // The type and length sit inside the token, which tells the writer to read two floats.
         // The token is written out whole, so a reader gets the same declaration.
         RtFloat v[2] = {1, 2};
         RiSurface(RI_PLASTIC, s("uniform float[2] pair"), v, RI_NULL);
     },
     "Surface \"plastic\" \"uniform float[2] pair\" [1 2]\n"},
    {"StringParameter",
     [](CStrings& s) {
         RtString tex = s("maps/wood.tx");
         RiSurface(s("paintedplastic"), RI_TEXTURENAME, &tex, RI_NULL);
     },
     "Surface \"paintedplastic\" \"texturename\" [\"maps/wood.tx\"]\n"},
};

INSTANTIATE_TEST_SUITE_P(Requests, RequestText, ::testing::ValuesIn(requestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole file of a case written with the "rib" options given (none: ASCII).
std::string fileOf(const RequestCase& c, CStrings& s, const char* formatValue,
                   const char* compressionValue) {
    std::string path = tempPath("form.rib");
    RiBegin(path.data());
    // A null value leaves the option out altogether, which tests the default and not an explicit
    // "none" or "ascii". Both options go in before the case's first request, after which
    // compression would be refused.
    if (compressionValue != nullptr) {
        RtString value = s(compressionValue);
        RiOption(s("rib"), s("compression"), &value, RI_NULL);
    }
    if (formatValue != nullptr) {
        RtString value = s(formatValue);
        RiOption(s("rib"), s("format"), &value, RI_NULL);
    }
    c.requests(s);
    // Closes the stream before the file is read, since buffered or compressed output is complete
    // only then.
    RiEnd();
    std::string bytes = readFile(path);
    ::unlink(path.c_str());
    return bytes;
}

class RequestForms : public RibTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestForms, ReadBackAsTheAsciiRequests) {
    const RequestCase& c = GetParam();
    // The ASCII form is the reference. It is checked for errors first, because a failed read would
    // make the comparisons below meaningless.
    riblint::Result ascii = riblint::lint(fileOf(c, str, nullptr, nullptr));
    ASSERT_TRUE(ascii.ok) << ascii.error;
    struct Form {
        const char* format;
        const char* compression;
    };
    // Each option alone and then both together, so a failure in the last form alone points to
    // their combination.
    for (Form form : {Form{"binary", nullptr}, Form{nullptr, "gzip"}, Form{"binary", "gzip"}}) {
        std::string bytes = fileOf(c, str, form.format, form.compression);
        riblint::Result read = riblint::lint(bytes);
        ASSERT_TRUE(read.ok) << read.error;
        // An empty string means no difference. On failure it tells which request differs, and the
        // streamed names tell the form.
        EXPECT_EQ(riblint::firstDifference(ascii, read), "")
            << (form.format ? form.format : "ascii") << " "
            << (form.compression ? form.compression : "");
        // The first byte after the header can be inspected only when the file is not compressed.
        // The size check covers a case that writes nothing, where the index would lie past the
        // last byte.
        if (form.format != nullptr && form.compression == nullptr && bytes.size() > Header.size()) {
            // A binary stream opens its first request with a token byte such as 0314, while ASCII
            // text stays below 0200. Without this check, a format option that did nothing would
            // pass, because the ASCII reads back equal too.
            EXPECT_GE(static_cast<unsigned char>(bytes[Header.size()]), 0200u)
                << "the requests are encoded";
        }
    }
    EXPECT_TRUE(reportedErrors().empty()) << reportedErrors().front().message;
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestForms, ::testing::ValuesIn(requestCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Stream : public RibTest {};

// A hierarchy thousands of levels deep stays a file of linear size: indentation stops at 32 levels.
TEST_F(Stream, IndentationStopsDeepDown) {
    std::string rib = ribOf([] {
        // Far past the limit of 32 levels, which at two spaces each gives 64.
        for (int i = 0; i < 1000; ++i) RiAttributeBegin();
        RiSides(1);
        for (int i = 0; i < 1000; ++i) RiAttributeEnd();
    });
    EXPECT_NE(rib.find(std::string(64, ' ') + "Sides 1\n"), std::string::npos);
    // The search above would also match inside a longer indentation, so finding no 65 spaces is
    // what shows the upper limit.
    EXPECT_EQ(rib.find(std::string(65, ' ') + "Sides 1\n"), std::string::npos);
    // 2000 lines of at most 64 spaces and 16 characters make 160000 bytes. Without the limit, the
    // indentation alone would come to about 2 MB.
    EXPECT_LT(rib.size(), 1000u * 2 * (64 + 16));
}

TEST_F(Stream, IndentsNestedBlocksTwoSpacesPerLevel) {
    std::string rib = ribOf([] {
        // Defined before the frame and used deep inside it, so the block levels must have returned
        // to zero at ObjectEnd for FrameBegin to start at the margin.
        RtObjectHandle h = RiObjectBegin();
        RiAttributeBegin();
        RiSides(1);
        RiAttributeEnd();
        RiObjectEnd();
        RiFrameBegin(1);
        RiWorldBegin();
        RiAttributeBegin();
        RiMotionBegin(2, 0.0, 0.5);
        RiTransform(identity);
        RiTransform(identity);
        RiMotionEnd();
        RiObjectInstance(h);
        RiAttributeEnd();
        RiWorldEnd();
        RiFrameEnd();
    });
    EXPECT_EQ(rib,
              "ObjectBegin 1\n"
              "  AttributeBegin\n"
              "    Sides 1\n"
              "  AttributeEnd\n"
              "ObjectEnd\n"
              "FrameBegin 1\n"
              "  WorldBegin\n"
              "    AttributeBegin\n"
              "      MotionBegin [0 0.5]\n"
              "        Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"
              "        Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n"
              "      MotionEnd\n"
              "      ObjectInstance 1\n"
              "    AttributeEnd\n"
              "  WorldEnd\n"
              "FrameEnd\n");
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(Stream, HandlesCountFromOneInEachStream) {
    std::vector<std::uintptr_t> first, second;
    // Builds the calls for one stream around the vector it is given. The inner lambda refers to
    // that vector, which therefore has to outlive the ribOf call.
    auto requests = [](std::vector<std::uintptr_t>& handles) {
        return [&handles] {
            // Handles are opaque pointers that carry a number, and the cast brings it out for
            // comparison.
            handles.push_back(reinterpret_cast<std::uintptr_t>(RiObjectBegin()));
            RiObjectEnd();
            handles.push_back(reinterpret_cast<std::uintptr_t>(RiObjectBegin()));
            RiObjectEnd();
            RiWorldBegin();
            handles.push_back(
                reinterpret_cast<std::uintptr_t>(RiLightSource(RI_POINTLIGHT, RI_NULL)));
            handles.push_back(
                reinterpret_cast<std::uintptr_t>(RiLightSource(RI_DISTANTLIGHT, RI_NULL)));
            RiWorldEnd();
        };
    };
    std::string a = ribOf(requests(first));
    std::string b = ribOf(requests(second));
    // Objects and lights count separately: two of each give 1, 2 and again 1, 2, not 1 to 4.
    EXPECT_EQ(first, (std::vector<std::uintptr_t>{1, 2, 1, 2}));
    EXPECT_EQ(second, first);
    // Because numbering restarts, the same calls give the same bytes however many streams the
    // process wrote before.
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("LightSource \"distantlight\" 2"), std::string::npos) << a;
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(Stream, HandleOfAnEarlierStreamNamesNothingInTheNext) {
    // Kept outside the first stream's lambda, so the handles are still at hand when that stream
    // has ended.
    RtLightHandle light = nullptr;
    RtObjectHandle object = nullptr;
    ribOf([&] {
        RiLightSource(RI_POINTLIGHT, RI_NULL);
        // The second of each kind is kept, so both handles carry the number 2. The next stream
        // makes no light or object, so that number stands for nothing there.
        light = RiLightSource(RI_POINTLIGHT, RI_NULL);
        RiObjectBegin();
        RiObjectEnd();
        object = RiObjectBegin();
        RiObjectEnd();
    });
    std::string rib = ribOf([&] {
        RiIlluminate(light, RI_TRUE);
        RiObjectInstance(object);
    });
    // A refused request leaves no text behind, not even part of a line.
    EXPECT_EQ(rib, "");
    // Checks the count before the two entries are indexed.
    ASSERT_EQ(reportedErrors().size(), 2u);
    EXPECT_EQ(reportedErrors()[0].code, RIE_BADHANDLE);
    EXPECT_EQ(reportedErrors()[1].code, RIE_BADHANDLE);
}

TEST_F(Stream, StartsWithTheStructureCommentAndVersion) {
    std::string path = tempPath("empty.rib");
    RiBegin(path.data());
    RiEnd();
    // A stream without requests still has its header, and nothing follows it.
    EXPECT_EQ(readFile(path), Header);
    ::unlink(path.c_str());
}

TEST_F(Stream, NullOrEmptyNameWritesToStandardOutput) {
    // The cast gives both list entries the type char*, without which the braced list would have no
    // common type.
    for (char* name : {static_cast<char*>(RI_NULL), str("")}) {
        ::testing::internal::CaptureStdout();
        // The capture starts before this call and is read after RiEnd, so it covers the header and
        // the final flush.
        RiBegin(name);
        RiSides(2);
        RiEnd();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(Header) + "Sides 2\n");
    }
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(Stream, NameIsAFileNameNeverACommand) {
    // A pipe sign, printf conversions and shell separators: characters that would show up as a
    // different file, or none, if the name were interpreted on the way to being opened.
    for (std::string leaf : {"|touch pwned", "%d%s.rib", "a;b&&c"}) {
        std::string path = tempPath(leaf);
        RiBegin(path.data());
        RiSides(1);
        RiEnd();
        // Reading back under the exact same name is the proof that the characters were taken
        // literally.
        EXPECT_EQ(readFile(path), std::string(Header) + "Sides 1\n") << path;
        ::unlink(path.c_str());
    }
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(Stream, BigArraysStreamThroughTheBuffer) {
    // Several times the buffer: the numbers must come out whole and in order across flushes.
    const int nu = 1000, nv = 700;
    // 1000 * 700 points of 4 numbers are 2.8 million values, and order 4 adds 4 knots in each
    // direction.
    std::vector<RtFloat> uk(nu + 4), vk(nv + 4), cvs(std::size_t{nu} * nv * 4);
    for (int i = 0; i < nu + 4; ++i) uk[i] = static_cast<RtFloat>(i);
    for (int i = 0; i < nv + 4; ++i) vk[i] = static_cast<RtFloat>(i);
    // Multiples of 0.125 up to 1246.5 are exact in a float and in short decimal text, so the
    // values can be compared with ==.
    for (std::size_t i = 0; i < cvs.size(); ++i) cvs[i] = static_cast<RtFloat>(i % 9973) * 0.125f;
    std::string rib = ribOf([&] {
        RiNuPatch(nu, 4, uk.data(), 3, nu, nv, 4, vk.data(), 3, nv, RI_PW, cvs.data(), RI_NULL);
    });
    ASSERT_TRUE(reportedErrors().empty());
    std::size_t open = rib.find("\"Pw\" [");
    ASSERT_NE(open, std::string::npos);
    // Skips the 6 characters of "Pw" with its quotes, the space and the bracket, which puts p at
    // the first number.
    const char* p = rib.c_str() + open + 6;
    for (std::size_t i = 0; i < cvs.size(); ++i) {
        char* end;
        float v = std::strtof(p, &end);
        // strtof leaves end at p when it finds no number, for example where a number was lost or
        // the array ended early.
        ASSERT_NE(end, p) << "value " << i;
        ASSERT_EQ(v, cvs[i]) << "value " << i;
        p = end;
    }
    // Only the closing bracket and line end may be left, so surplus numbers at the end fail as
    // well.
    EXPECT_STREQ(p, "]\n");
}

}  // namespace
}  // namespace ribtest
