// Every error reaches the installed handler with its code and severity, and nothing of the
// failed request reaches the stream.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "tests/ri/ri_fixture.h"
#include "tests/support/stderr_capture.h"

namespace ribtest {
namespace {

// Makes requests fail through bad nesting, bad values, unknown names and files that cannot be
// written, then checks what the error handler received and what the file holds. Each ErrorCase row
// is run by the one Errors test inside a fresh stream and must cause a single error, after which
// the rest of its stream is still written. The StreamErrors tests cover opening, writing and
// ending the stream itself, and ThrowingHandler repeats such failures with a handler that throws
// out of the request. The stock handlers and process exit come last. Recorded errors pile up until
// clearErrors, so counts in a test include its earlier failures.
RtMatrix identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// Serves both directions of a patch with 2 points and order 2, which needs 2 + 2 = 4 knots. The
// rows below mostly start from this valid patch and break one argument.
RtFloat uknot[] = {0, 0, 1, 1};
// Four control points of four numbers each, the last being the homogeneous weight of 1.
RtFloat pw[16] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
// Used as the loop count of a single polygon and as the curve count of a single trim loop.
RtInt one[] = {1};
RtInt three[] = {3};
RtInt tri[] = {0, 1, 2};
RtFloat p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Valid by itself, so when it fails inside a motion block the block is the cause.
void patch() { RiNuPatch(2, 2, uknot, 0, 1, 2, 2, uknot, 0, 1, RI_PW, pw, RI_NULL); }
// One polygon with one loop of three corners, also valid by itself.
void triangle() { RiPointsGeneralPolygons(1, one, three, tri, RI_P, p, RI_NULL); }

// One row of the table. Its requests run between RiBegin and RiEnd and must cause exactly one
// error before RiEnd is reached.
struct ErrorCase {
    // Also becomes the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // The string helper comes in as an argument, which lets the rows be lambdas without captures.
    std::function<void(CStrings&)> requests;
    int code;
    const char* request;   // named in the message
    const char* expected;  // the stream's body: the failed request is missing
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Without it, a failure would print the row as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Errors : public RibTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, ReachTheHandlerAndDropTheRequest) {
    const ErrorCase& c = GetParam();
    std::string path = tempPath("errors.rib");
    RiBegin(path.data());
    c.requests(str);
    // Must hold before element 0 is read, and it also catches a request that reports the same
    // fault twice.
    ASSERT_EQ(reportedErrors().size(), 1u);
    const ReportedError& e = reportedErrors()[0];
    EXPECT_EQ(e.code, c.code) << e.message;
    EXPECT_EQ(e.severity, RIE_ERROR) << e.message;
    EXPECT_NE(e.message.find(c.request), std::string::npos) << e.message;
    // Each message names the stream's file as well as the request.
    EXPECT_NE(e.message.find(path), std::string::npos) << e.message;
    // Empties the list so that the loop below sees only what RiEnd itself reports.
    clearErrors();
    RiEnd();
    for (const ReportedError& later : reportedErrors()) {
        EXPECT_EQ(later.code, RIE_NESTING) << later.message;  // blocks the case left open
    }
    // Read only after RiEnd, when the stream is complete and stands under its name.
    EXPECT_EQ(body(readFile(path)), c.expected);
    ::unlink(path.c_str());
}

const ErrorCase errorCases[] = {
    // Blocks out of balance.
    {"WorldEndOutsideWorld", [](CStrings&) { RiWorldEnd(); }, RIE_NESTING, "RiWorldEnd", ""},
    {"FrameEndOutsideFrame", [](CStrings&) { RiFrameEnd(); }, RIE_NESTING, "RiFrameEnd", ""},
    {"AttributeEndUnbalanced",
     [](CStrings&) {
         RiAttributeBegin();
         RiAttributeEnd();
         // The pair above is balanced, so only this second end has no block to close.
         RiAttributeEnd();
     },
     RIE_NESTING, "RiAttributeEnd", "AttributeBegin\nAttributeEnd\n"},
    {"AttributeEndClosesWorld",
     [](CStrings&) {
         RiWorldBegin();
         // The innermost block is the world, so this is refused and closes nothing. That is why
         // the WorldEnd below still succeeds.
         RiAttributeEnd();
         RiWorldEnd();
     },
     RIE_NESTING, "RiAttributeEnd", "WorldBegin\nWorldEnd\n"},
    {"WorldEndInsideAttribute",
     [](CStrings&) {
         RiWorldBegin();
         RiAttributeBegin();
         // Refused while the attribute block is innermost. Neither block is closed by it, so the
         // two ends that follow match in the normal order.
         RiWorldEnd();
         RiAttributeEnd();
         RiWorldEnd();
     },
     RIE_NESTING, "RiWorldEnd", "WorldBegin\n  AttributeBegin\n  AttributeEnd\nWorldEnd\n"},
    {"MotionEndOutsideMotion", [](CStrings&) { RiMotionEnd(); }, RIE_NESTING, "RiMotionEnd", ""},
    {"ObjectEndOutsideObject", [](CStrings&) { RiObjectEnd(); }, RIE_NESTING, "RiObjectEnd", ""},
    {"FrameInFrame",
     [](CStrings&) {
         RiFrameBegin(1);
         // A refused begin opens no block, so the single RiFrameEnd below balances the first
         // frame.
         RiFrameBegin(2);
         RiFrameEnd();
     },
     RIE_NESTING, "RiFrameBegin", "FrameBegin 1\nFrameEnd\n"},
    {"WorldInWorld",
     [](CStrings&) {
         RiWorldBegin();
         RiWorldBegin();
         RiWorldEnd();
     },
     RIE_NESTING, "RiWorldBegin", "WorldBegin\nWorldEnd\n"},
    {"ObjectInObject",
     [](CStrings&) {
         RiObjectBegin();
         // Refused in the same way, leaving one open object for the one RiObjectEnd.
         RiObjectBegin();
         RiObjectEnd();
     },
     RIE_NESTING, "RiObjectBegin", "ObjectBegin 1\nObjectEnd\n"},
    {"MotionInMotion",
     [](CStrings&) {
         RiMotionBegin(1, 0.0);
         // The refused block does not disturb the first one, which still waits for its single
         // request. The transform fills it, so that RiMotionEnd reports nothing.
         RiMotionBegin(1, 0.0);
         RiTransform(identity);
         RiMotionEnd();
     },
     RIE_NESTING, "RiMotionBegin",
     "MotionBegin [0]\n  Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\nMotionEnd\n"},
    // Motion blocks a renderer would reject.
    {"AttributeInMotion",
     [](CStrings&) {
         RiMotionBegin(1, 0.0);
         // Opens no block and uses up none of the motion times, so no RiAttributeEnd is needed and
         // the transform still fits the one time.
         RiAttributeBegin();
         RiTransform(identity);
         RiMotionEnd();
     },
     RIE_BADMOTION, "RiAttributeBegin",
     "MotionBegin [0]\n  Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\nMotionEnd\n"},
    {"InstanceInMotion",
     [](CStrings&) {
         // The object is defined and closed first, so the handle is good and the error can only
         // come from the motion block.
         RtObjectHandle h = RiObjectBegin();
         RiObjectEnd();
         RiMotionBegin(1, 0.0);
         RiObjectInstance(h);
         RiTransform(identity);
         RiMotionEnd();
     },
     RIE_BADMOTION, "RiObjectInstance",
     "ObjectBegin 1\nObjectEnd\nMotionBegin [0]\n  Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 "
     "1]\nMotionEnd\n"},
    {"TrimCurveInMotion",
     [](CStrings&) {
         // A valid curve: 2 points of order 2 with 4 knots, so only its place in the motion block
         // is wrong.
         RtInt n[] = {2}, order[] = {2};
         RtFloat knot[] = {0, 0, 1, 1}, mn[] = {0}, mx[] = {1}, u[] = {0, 1}, v[] = {0, 1},
                 w[] = {1, 1};
         RiMotionBegin(1, 0.0);
         RiTrimCurve(1, one, order, knot, mn, mx, n, u, v, w);
         // Takes the one motion time that the refused trim curve left free.
         patch();
         RiMotionEnd();
     },
     RIE_BADMOTION, "RiTrimCurve",
     "MotionBegin [0]\n  NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 0 "
     "1 0 1 1 1 0 1]\nMotionEnd\n"},
    {"ColorInMotion",
     [](CStrings&) {
         RtColor c = {1, 0, 0};
         RiMotionBegin(1, 0.0);
         // The color is finite and in order; it is refused because of the motion block around it.
         RiColor(c);
         RiTransform(identity);
         RiMotionEnd();
     },
     RIE_BADMOTION, "RiColor",
     "MotionBegin [0]\n  Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\nMotionEnd\n"},
    {"TransformThenPatch",
     [](CStrings&) {
         RiMotionBegin(2, 0.0, 1.0);
         RiTransform(identity);
         // The first accepted request sets the kind for the block, so a patch cannot follow a
         // transform. The refused patch does not count, and the next transform takes the second
         // time.
         patch();
         RiTransform(identity);
         RiMotionEnd();
     },
     RIE_BADMOTION, "RiNuPatch",
     "MotionBegin [0 1]\n  Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n  Transform [1 0 0 0 0 "
     "1 0 0 0 0 1 0 0 0 0 1]\nMotionEnd\n"},
    {"TransformThenConcat",
     [](CStrings&) {
         RiMotionBegin(2, 0.0, 1.0);
         RiTransform(identity);
         // Both calls take a matrix, but they are different requests, and a motion block must
         // repeat the same one.
         RiConcatTransform(identity);
         RiTransform(identity);
         RiMotionEnd();
     },
     RIE_BADMOTION, "RiConcatTransform",
     "MotionBegin [0 1]\n  Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\n  Transform [1 0 0 0 0 "
     "1 0 0 0 0 1 0 0 0 0 1]\nMotionEnd\n"},
    {"PatchThenPolygons",
     [](CStrings&) {
         RiMotionBegin(2, 0.0, 1.0);
         patch();
         // Being geometry is not enough either: polygons cannot supply the second time of a patch.
         triangle();
         patch();
         RiMotionEnd();
     },
     RIE_BADMOTION, "RiPointsGeneralPolygons",
     "MotionBegin [0 1]\n  NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 "
     "0 1 0 1 1 1 0 1]\n  NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [0 0 0 1 1 0 0 1 0 "
     "1 0 1 1 1 0 1]\nMotionEnd\n"},
    {"MoreRequestsThanTimes",
     [](CStrings&) {
         RiMotionBegin(1, 0.0);
         RiTransform(identity);
         // The block has one time and it is already filled, so this second transform is dropped
         // and the end still balances.
         RiTransform(identity);
         RiMotionEnd();
     },
     RIE_BADMOTION, "RiTransform",
     "MotionBegin [0]\n  Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\nMotionEnd\n"},
    // The block is closed all the same, so what follows stays well nested.
    {"FewerRequestsThanTimes",
     [](CStrings&) {
         RiMotionBegin(2, 0.0, 1.0);
         // One request for two times, which can only be noticed when the block is closed.
         RiTransform(identity);
         RiMotionEnd();
     },
     RIE_BADMOTION, "RiMotionEnd",
     "MotionBegin [0 1]\n  Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]\nMotionEnd\n"},
    // Values out of range.
    {"NegativeMotionCount", [](CStrings&) { RiMotionBegin(-1); }, RIE_RANGE, "RiMotionBegin", ""},
    {"ZeroMotionTimes", [](CStrings&) { RiMotionBeginV(0, nullptr); }, RIE_RANGE, "RiMotionBegin",
     ""},
    {"ZeroPixelSamples", [](CStrings&) { RiPixelSamples(0, 1); }, RIE_RANGE, "RiPixelSamples", ""},
    {"NegativeResolution", [](CStrings&) { RiFormat(-640, 480, 1); }, RIE_RANGE, "RiFormat", ""},
    {"ThreeSides", [](CStrings&) { RiSides(3); }, RIE_RANGE, "RiSides", ""},
    {"FewerPointsThanOrder",
     [](CStrings&) { RiNuPatch(2, 3, uknot, 0, 1, 2, 2, uknot, 0, 1, RI_PW, pw, RI_NULL); },
     RIE_RANGE, "RiNuPatch", ""},
    {"ZeroOrder",
     [](CStrings&) { RiNuPatch(2, 0, uknot, 0, 1, 2, 2, uknot, 0, 1, RI_PW, pw, RI_NULL); },
     RIE_RANGE, "RiNuPatch", ""},
    {"DecreasingKnots",
     [](CStrings&) {
         // The count of 4 is right; the fault is the step down from 1 to 0 at the third knot.
         RtFloat bad[] = {0, 1, 0, 1};
         RiNuPatch(2, 2, bad, 0, 1, 2, 2, uknot, 0, 1, RI_PW, pw, RI_NULL);
     },
     RIE_RANGE, "RiNuPatch", ""},
    {"NegativePolygonCount",
     [](CStrings&) { RiPointsGeneralPolygons(-1, one, three, tri, RI_P, p, RI_NULL); }, RIE_RANGE,
     "RiPointsGeneralPolygons", ""},
    {"PolygonWithoutLoops",
     [](CStrings&) {
         // A polygon needs at least one loop, its outline.
         RtInt none[] = {0};
         RiPointsGeneralPolygons(1, none, three, tri, RI_P, p, RI_NULL);
     },
     RIE_RANGE, "RiPointsGeneralPolygons", ""},
    {"NegativeVertexIndex",
     [](CStrings&) {
         // Only the middle index is bad, so each index has to be checked, not just the first.
         RtInt bad[] = {0, -1, 2};
         RiPointsGeneralPolygons(1, one, three, bad, RI_P, p, RI_NULL);
     },
     RIE_RANGE, "RiPointsGeneralPolygons", ""},
    {"TrimCurveOrderAbovePoints",
     [](CStrings&) {
         // One point cannot carry a curve of order 2. The knot count matches at 1 + 2 = 3, so the
         // order is the only fault.
         RtInt n[] = {1}, order[] = {2};
         RtFloat knot[] = {0, 0, 1}, mn[] = {0}, mx[] = {1}, u[] = {0}, v[] = {0}, w[] = {1};
         RiTrimCurve(1, one, order, knot, mn, mx, n, u, v, w);
     },
     RIE_RANGE, "RiTrimCurve", ""},
    {"NegativeTrimLoops",
     [](CStrings&) {
         // The result is a range error and not missing data, so the count is judged before the
         // null arrays.
         RiTrimCurve(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
     },
     RIE_RANGE, "RiTrimCurve", ""},
    {"NegativeParameterCount", [](CStrings&) { RiSurfaceV(RI_PLASTIC, -1, nullptr, nullptr); },
     RIE_RANGE, "RiSurface", ""},
    // Missing data.
    {"PatchWithoutPositions",
     [](CStrings&) { RiNuPatch(2, 2, uknot, 0, 1, 2, 2, uknot, 0, 1, RI_NULL); }, RIE_MISSINGDATA,
     "RiNuPatch", ""},
    {"PolygonsWithoutPositions",
     [](CStrings&) { RiPointsGeneralPolygons(1, one, three, tri, RI_NULL); }, RIE_MISSINGDATA,
     "RiPointsGeneralPolygons", ""},
    {"NullShaderName", [](CStrings&) { RiSurface(RI_NULL, RI_NULL); }, RIE_MISSINGDATA, "RiSurface",
     ""},
    {"NullParameterValue",
     [](CStrings&) { RiProjection(RI_PERSPECTIVE, RI_FOV, nullptr, RI_NULL); }, RIE_MISSINGDATA,
     "RiProjection", ""},
    {"NullStringValue",
     [](CStrings&) {
         // The value pointer itself is valid and the string it leads to is null, unlike
         // NullParameterValue, where the value pointer is null.
         RtString none = nullptr;
         RiAttribute(RI_IDENTIFIER, RI_NAME, &none, RI_NULL);
     },
     RIE_MISSINGDATA, "RiAttribute", ""},
    // Numbers that are not finite are never written.
    {"NanClipping", [](CStrings&) { RiClipping(nan, 100); }, RIE_MATH, "RiClipping", ""},
    {"InfiniteShutter", [](CStrings&) { RiShutter(0, inf); }, RIE_MATH, "RiShutter", ""},
    {"InfiniteMatrix",
     [](CStrings&) {
         // One bad element among sixteen, in the last row, is enough to drop the request.
         RtMatrix m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, inf, 1}};
         RiConcatTransform(m);
     },
     RIE_MATH, "RiConcatTransform", ""},
    {"NanColor",
     [](CStrings&) {
         // The first component is fine, so the check has to go through all three.
         RtColor c = {1, nan, 0};
         RiColor(c);
     },
     RIE_MATH, "RiColor", ""},
    {"NanParameter",
     [](CStrings&) {
         RtFloat fov = nan;
         RiProjection(RI_PERSPECTIVE, RI_FOV, &fov, RI_NULL);
     },
     RIE_MATH, "RiProjection", ""},
    {"NanControlPoint",
     [](CStrings&) {
         // The NaN is the z of the last control point, element 14, so the whole array has to be
         // looked at before anything is written.
         RtFloat bad[16] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, nan, 1};
         RiNuPatch(2, 2, uknot, 0, 1, 2, 2, uknot, 0, 1, RI_PW, bad, RI_NULL);
     },
     RIE_MATH, "RiNuPatch", ""},
    {"InfiniteKnot",
     [](CStrings&) {
         // These knots never decrease, so an order check alone would accept them. The error is
         // RIE_MATH and not RIE_RANGE.
         RtFloat bad[] = {0, 0, 1, inf};
         RiNuPatch(2, 2, bad, 0, 1, 2, 2, uknot, 0, 1, RI_PW, pw, RI_NULL);
     },
     RIE_MATH, "RiNuPatch", ""},
    {"MotionTimeBeyondFloat", [](CStrings&) { RiMotionBegin(2, 0.0, 1e300); }, RIE_MATH,
     "RiMotionBegin", ""},
    {"NanMotionTime",
     [](CStrings&) { RiMotionBegin(2, 0.0, std::numeric_limits<double>::quiet_NaN()); }, RIE_MATH,
     "RiMotionBegin", ""},
    {"NanPixelAspect", [](CStrings&) { RiFormat(640, 480, nan); }, RIE_MATH, "RiFormat", ""},
    // Tokens and declarations.
    {"UndeclaredToken",
     [](CStrings& s) {
         RtFloat v = 1;
         // A token without blanks is looked up as a declared name, and a failed lookup gives
         // RIE_BADTOKEN.
         RiSurface(RI_PLASTIC, s("roughnes"), &v, RI_NULL);
     },
     RIE_BADTOKEN, "RiSurface", ""},
    {"BadInlineDeclaration",
     [](CStrings& s) {
         RtFloat v = 1;
         // A token with blanks is read as an inline declaration, so the misspelled type is a
         // syntax error and not an unknown name.
         RiLightSource(RI_POINTLIGHT, s("uniform flaot foo"), &v, RI_NULL);
     },
     RIE_SYNTAX, "RiLightSource", ""},
    {"InlineWithoutName",
     [](CStrings& s) {
         RtFloat v = 1;
         // The class and type parse, but nothing follows the last blank to serve as the name.
         RiSurface(RI_PLASTIC, s("uniform float "), &v, RI_NULL);
     },
     RIE_SYNTAX, "RiSurface", ""},
    {"BadDeclare", [](CStrings& s) { RiDeclare(s("foo"), s("uniform flot")); }, RIE_SYNTAX,
     "RiDeclare", ""},
    {"DeclareNameWithSpace", [](CStrings& s) { RiDeclare(s("a b"), s("float")); }, RIE_SYNTAX,
     "RiDeclare", ""},
    // Handles.
    {"IlluminateZero", [](CStrings&) { RiIlluminate(nullptr, RI_FALSE); }, RIE_BADHANDLE,
     "RiIlluminate", ""},
    {"IlluminateUnknown",
     [](CStrings&) {
         RtLightHandle h = RiLightSource(RI_POINTLIGHT, RI_NULL);
         // This stream has made one light, so the value after its handle belongs to none. The
         // light itself stays in the output.
         RiIlluminate(reinterpret_cast<RtLightHandle>(reinterpret_cast<std::uintptr_t>(h) + 1),
                      RI_TRUE);
     },
     RIE_BADHANDLE, "RiIlluminate", "LightSource \"pointlight\" 1\n"},
    {"InstanceUnknown",
     [](CStrings&) { RiObjectInstance(reinterpret_cast<RtObjectHandle>(std::uintptr_t{3})); },
     RIE_BADHANDLE, "RiObjectInstance", ""},
    {"InstanceInsideItsDefinition",
     [](CStrings&) {
         RtObjectHandle h = RiObjectBegin();
         // The handle exists as soon as RiObjectBegin returns, but it cannot be used until
         // RiObjectEnd has closed the definition.
         RiObjectInstance(h);
         RiObjectEnd();
     },
     RIE_BADHANDLE, "RiObjectInstance", "ObjectBegin 1\nObjectEnd\n"},
    // A second stream while one is open.
    {"BeginInsideStream", [](CStrings&) { RiBegin(RI_NULL); }, RIE_NESTING, "RiBegin", ""},
};

// Names each test after its row, as in
// Requests/Errors.ReachTheHandlerAndDropTheRequest/WorldInWorld. By default the rows would only be
// numbered.
INSTANTIATE_TEST_SUITE_P(Requests, Errors, ::testing::ValuesIn(errorCases),
                         [](const auto& info) { return std::string(info.param.name); });

class StreamErrors : public RibTest {};

TEST_F(StreamErrors, RequestsBeforeBeginAreNotStarted) {
    RiWorldBegin();
    // Ending a stream that was never begun is an error like the other two calls, which makes three
    // in all.
    RiEnd();
    RtFloat fov = 45;
    RiProjection(RI_PERSPECTIVE, RI_FOV, &fov, RI_NULL);
    ASSERT_EQ(reportedErrors().size(), 3u);
    for (const ReportedError& e : reportedErrors()) {
        EXPECT_EQ(e.code, RIE_NOTSTARTED) << e.message;
        EXPECT_EQ(e.severity, RIE_ERROR);
    }
    EXPECT_NE(reportedErrors()[0].message.find("RiWorldBegin"), std::string::npos);
}

TEST_F(StreamErrors, EndWithOpenBlocksNamesThemAndStillCloses) {
    std::string path = tempPath("open.rib");
    RiBegin(path.data());
    RiFrameBegin(1);
    RiWorldBegin();
    RiEnd();
    ASSERT_EQ(reportedErrors().size(), 1u);
    EXPECT_EQ(reportedErrors()[0].code, RIE_NESTING);
    // Open blocks are listed from the outermost inwards.
    EXPECT_NE(reportedErrors()[0].message.find("frame, world"), std::string::npos)
        << reportedErrors()[0].message;
    // RiEnd writes no closing requests of its own, so the body stops where the caller stopped.
    EXPECT_EQ(body(readFile(path)), "FrameBegin 1\n  WorldBegin\n");
    clearErrors();
    // Reopening the same path without an error shows that no open block was carried over.
    RiBegin(path.data());
    RiEnd();
    EXPECT_TRUE(reportedErrors().empty());
    ::unlink(path.c_str());
}

TEST_F(StreamErrors, MissingDirectoryIsNoFile) {
    // The directory in the middle of the path is not created, so the file cannot be opened.
    std::string path = tempPath("no-such-dir") + "/out.rib";
    RiBegin(path.data());
    // These calls and RiEnd stay silent. The failed stream still counts as begun, or each of them
    // would report RIE_NOTSTARTED.
    RiWorldBegin();
    RiWorldEnd();
    RiEnd();
    ASSERT_EQ(reportedErrors().size(), 1u) << "one error for the stream, not one per request";
    EXPECT_EQ(reportedErrors()[0].code, RIE_NOFILE);
    EXPECT_EQ(reportedErrors()[0].severity, RIE_SEVERE);
    EXPECT_NE(reportedErrors()[0].message.find("RiBegin"), std::string::npos);
    EXPECT_NE(reportedErrors()[0].message.find(path), std::string::npos);
}

TEST_F(StreamErrors, UnwritableDirectoryIsNoFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
    std::string dir = tempPath("locked");
    // Mode 0500 lets the owner read and enter the directory but not create files in it.
    ASSERT_EQ(::mkdir(dir.c_str(), 0500), 0);
    std::string path = dir + "/out.rib";
    RiBegin(path.data());
    RiEnd();
    ::rmdir(dir.c_str());
    // The directory is removed before this point because a failed ASSERT returns from the test at
    // once.
    ASSERT_EQ(reportedErrors().size(), 1u);
    EXPECT_EQ(reportedErrors()[0].code, RIE_NOFILE);
    EXPECT_NE(reportedErrors()[0].message.find("Permission denied"), std::string::npos)
        << reportedErrors()[0].message;
}

TEST_F(StreamErrors, FullDiskIsReportedAtEnd) {
    // On Linux this device can be opened, but writes to it fail with "no space left on device".
    RiBegin(str("/dev/full"));
    RiSides(2);
    EXPECT_TRUE(reportedErrors().empty()) << "still in the buffer";
    // Ending the stream flushes the buffer, so this is the first real write and the call named in
    // the message.
    RiEnd();
    ASSERT_EQ(reportedErrors().size(), 1u);
    EXPECT_EQ(reportedErrors()[0].code, RIE_DISKFULL);
    EXPECT_EQ(reportedErrors()[0].severity, RIE_SEVERE);
    EXPECT_NE(reportedErrors()[0].message.find("RiEnd"), std::string::npos);
    EXPECT_NE(reportedErrors()[0].message.find("/dev/full"), std::string::npos);
}

TEST_F(StreamErrors, FullDiskIsReportedWhenTheBufferIsWritten) {
    // 2^22 values of "0.5": many times the buffer, so the write fails inside the request.
    std::vector<RtFloat> cvs(std::size_t{4} << 20, 0.5f);
    // Each u position takes 2 points of 4 numbers, so nu is 4194304 / 8 = 524288, and order 2 adds
    // two more knots.
    std::vector<RtFloat> uk(cvs.size() / 8 + 2);
    // Rising whole numbers keep the knots in order, and a float holds each of them exactly at this
    // size.
    for (std::size_t i = 0; i < uk.size(); ++i) uk[i] = static_cast<RtFloat>(i);
    RtFloat knots[] = {0, 0, 1, 1};
    RiBegin(str("/dev/full"));
    RiNuPatch(static_cast<RtInt>(uk.size() - 2), 2, uk.data(), 1, 2, 2, 2, knots, 0, 1, RI_PW,
              cvs.data(), RI_NULL);
    ASSERT_EQ(reportedErrors().size(), 1u);
    EXPECT_EQ(reportedErrors()[0].code, RIE_DISKFULL);
    EXPECT_NE(reportedErrors()[0].message.find("RiNuPatch"), std::string::npos);
    // After the failed write, further requests are dropped without another report.
    RiWorldBegin();
    RiWorldEnd();
    EXPECT_EQ(reportedErrors().size(), 1u) << "one report for the failed write";
    // The end reports once more, so a caller that missed the first error still learns that the
    // file is incomplete.
    RiEnd();
    ASSERT_EQ(reportedErrors().size(), 2u);
    EXPECT_EQ(reportedErrors()[1].code, RIE_DISKFULL);
    EXPECT_NE(reportedErrors()[1].message.find("incomplete"), std::string::npos);
}

// The plug-in's handler throws; the library must stay usable afterwards.
class ThrowingHandler : public RibTest {
  protected:
    void SetUp() override {
        RibTest::SetUp();
        // Set after the base class has done its own setup, so this handler is the one in force. It
        // also records each error, as the tests below count them.
        RiErrorHandler(throwError);
    }
};

TEST_F(ThrowingHandler, RequestErrorLeavesTheStreamUsable) {
    std::string path = tempPath("throw.rib");
    RiBegin(path.data());
    RiWorldBegin();
    // The innermost block is the world, so this fails, and the exception must leave that block
    // open.
    EXPECT_THROW(RiFrameEnd(), std::string);
    EXPECT_THROW(RiSurface(RI_PLASTIC, str("nosuch"), pw, RI_NULL), std::string);
    // Only RiMotionEnd throws, because one transform was given for two times. The block is closed
    // all the same, as the body below shows.
    EXPECT_THROW(RiMotionBegin(2, 0.0, 1.0); RiTransform(identity); RiMotionEnd(), std::string);
    RiWorldEnd();
    RiEnd();
    EXPECT_EQ(body(readFile(path)),
              "WorldBegin\n  MotionBegin [0 1]\n    Transform [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 "
              "1]\n  MotionEnd\nWorldEnd\n");
    // One for each throw, so RiWorldEnd and RiEnd had nothing to report.
    EXPECT_EQ(reportedErrors().size(), 3u);
    ::unlink(path.c_str());
}

TEST_F(ThrowingHandler, FailedOpenStillEndsAndTheNextStreamWorks) {
    std::string bad = tempPath("missing") + "/x.rib";
    // The throw leaves the failed stream begun, so the calls below are quiet and RiEnd is still
    // needed before the next RiBegin.
    EXPECT_THROW(RiBegin(bad.data()), std::string);
    RiWorldBegin();
    RiWorldEnd();
    RiEnd();
    std::string good = tempPath("good.rib");
    RiBegin(good.data());
    RiSides(1);
    RiEnd();
    EXPECT_EQ(readFile(good), std::string(Header) + "Sides 1\n");
    EXPECT_EQ(reportedErrors().size(), 1u);
    ::unlink(good.c_str());
}

TEST_F(ThrowingHandler, ThrowAtEndStillClosesTheStream) {
    RiBegin(str("/dev/full"));
    RiSides(2);
    EXPECT_THROW(RiEnd(), std::string);
    std::string path = tempPath("after.rib");
    RiBegin(path.data());  // would be a nesting error if RiEnd had left the stream open
    RiFrameBegin(3);
    // Throws for the open frame, yet the file is finished first, as its full content below shows.
    EXPECT_THROW(RiEnd(), std::string);
    EXPECT_EQ(readFile(path), std::string(Header) + "FrameBegin 3\n");
    ASSERT_EQ(reportedErrors().size(), 2u);
    EXPECT_EQ(reportedErrors()[1].code, RIE_NESTING);
    ::unlink(path.c_str());
}

TEST_F(ThrowingHandler, ThrowingOnAFullDiskMidStream) {
    // About a million values of "0.25" come to several megabytes of text, so the buffer has to be
    // written inside RiNuPatch.
    std::vector<RtFloat> cvs(std::size_t{1} << 20, 0.25f);
    std::vector<RtFloat> uk(cvs.size() / 8 + 2);
    for (std::size_t i = 0; i < uk.size(); ++i) uk[i] = static_cast<RtFloat>(i);
    RtFloat knots[] = {0, 0, 1, 1};
    RiBegin(str("/dev/full"));
    RiAttributeBegin();
    EXPECT_THROW(RiNuPatch(static_cast<RtInt>(uk.size() - 2), 2, uk.data(), 1, 2, 2, 2, knots, 0, 1,
                           RI_PW, cvs.data(), RI_NULL),
                 std::string);
    RiAttributeEnd();  // the block state survived the throw
    // The second report, for the incomplete file, is thrown as well.
    EXPECT_THROW(RiEnd(), std::string);
    EXPECT_EQ(reportedErrors().size(), 2u);
    for (const ReportedError& e : reportedErrors()) EXPECT_EQ(e.code, RIE_DISKFULL) << e.message;
}

class Handlers : public RibTest {};

TEST_F(Handlers, InstalledHandlerOutlivesStreams) {
    ribOf([] {});
    // The error comes in the second stream, so neither the end of the first nor a new begin resets
    // the handler.
    ribOf([] { RiWorldEnd(); });
    ASSERT_EQ(reportedErrors().size(), 1u);
    EXPECT_EQ(reportedErrors()[0].code, RIE_NESTING);
}

TEST_F(Handlers, PrintWritesCodeAndMessageToStandardError) {
    RiErrorHandler(RiErrorPrint);
    testkit::StderrCapture capture;
    // No stream is open here, so this one call is enough to make the handler print.
    RiWorldEnd();
    std::string printed = capture.text();
    EXPECT_NE(printed.find("23"), std::string::npos) << printed;
    EXPECT_NE(printed.find("RiWorldEnd"), std::string::npos) << printed;
    EXPECT_EQ(printed.back(), '\n');
}

TEST_F(Handlers, IgnoreIsSilentAndNullRestoresPrint) {
    RiErrorHandler(RiErrorIgnore);
    testkit::StderrCapture capture;
    RiWorldEnd();
    EXPECT_EQ(capture.text(), "");
    // A null handler means the default, RiErrorPrint, and not silence.
    RiErrorHandler(nullptr);
    testkit::StderrCapture printed;
    RiWorldEnd();
    EXPECT_NE(printed.text().find("RiWorldEnd"), std::string::npos);
}

TEST(HandlersDeathTest, AbortPrintsThenExitsWithStatusOne) {
    // Runs the child by starting the test program afresh instead of continuing from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler is installed inside the child, so the parent's own handler is not touched.
    EXPECT_EXIT(
        {
            RiErrorHandler(RiErrorAbort);
            RiSides(2);
        },
        ::testing::ExitedWithCode(1), "RiSides: no stream is open");
}

TEST(UnendedStreamDeathTest, LeavesTheFileAsItWasAtExit) {
    // "fast" forks without re-running the test, so the child writes to this test's path.
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string path = tempPath("unended.rib");
    // Gives the file earlier content, so that both a truncated and a replaced file would show.
    testkit::writeFile(path, "before\n");
    // The child exits normally with its stream still open, and the parent then looks at the file
    // it left.
    EXPECT_EXIT(
        {
            RiBegin(path.data());
            RiSides(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // A stream never ended is not complete, so it never takes the name.
    EXPECT_EQ(readFile(path), "before\n");
    ::unlink(path.c_str());
}

}  // namespace
}  // namespace ribtest
