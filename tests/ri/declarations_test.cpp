// Declarations decide how many values each parameter carries.
#include "ri/declarations.h"

#include <numeric>

#include "tests/ri/ri_fixture.h"

namespace ribtest {
namespace {

using ribout::parseDeclaration;
using ribout::StorageClass;
using ribout::ValueType;

// Checks how a declaration's text turns into a count of numbers, first on parseDeclaration alone
// and then through the RIB text that real requests write. The ParameterSizes tests hand one large
// buffer to several parameters, and valuesAfter counts how many numbers the library took for each,
// so a wrong size shows up as a wrong count. The Declare tests cover RiDeclare: what it overrides,
// how long it lasts and who owns the name it returns. The recorded error list is checked as well,
// because a refused parameter would drop the whole request.
TEST(ParseDeclaration, ReadsClassTypeAndArraySize) {
    struct Case {
        const char* text;
        StorageClass storage;
        ValueType type;
        int arraySize;
        // Numbers in one item: the type's components times the array size, so "uniform point[2]"
        // gives 3 * 2 = 6.
        std::size_t valuesPerItem;
    };
    // A missing storage class means uniform and a missing array size means 1. Extra blanks are
    // allowed, even inside the brackets, and "int" is the same type as "integer".
    const Case cases[] = {
        {"uniform float", StorageClass::Uniform, ValueType::Float, 1, 1},
        {"float", StorageClass::Uniform, ValueType::Float, 1, 1},
        {"vertex hpoint", StorageClass::Vertex, ValueType::Hpoint, 1, 4},
        {"varying color", StorageClass::Varying, ValueType::Color, 1, 3},
        {"facevarying normal", StorageClass::FaceVarying, ValueType::Normal, 1, 3},
        {"constant matrix", StorageClass::Constant, ValueType::Matrix, 1, 16},
        {"uniform point[2]", StorageClass::Uniform, ValueType::Point, 2, 6},
        {"  varying  float [ 3 ] ", StorageClass::Varying, ValueType::Float, 3, 3},
        {"string", StorageClass::Uniform, ValueType::String, 1, 1},
        {"uniform integer[2]", StorageClass::Uniform, ValueType::Integer, 2, 2},
        {"int", StorageClass::Uniform, ValueType::Integer, 1, 1},
    };
    for (const Case& c : cases) {
        auto d = parseDeclaration(c.text);
        // Stops the test on a failed parse, because the lines below dereference d.
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->storage, c.storage) << c.text;
        EXPECT_EQ(d->type, c.type) << c.text;
        EXPECT_EQ(d->arraySize, c.arraySize) << c.text;
        EXPECT_EQ(d->valuesPerItem(), c.valuesPerItem) << c.text;
    }
}

TEST(ParseDeclaration, RejectsMalformedText) {
    // The class must come before the type, the array size must be at least 1 with a single
    // dimension, and a parameter name after the type is not part of a declaration.
    for (const char* text :
         {"", "uniform", "uniform flot", "float uniform", "float[0]", "float[-1]", "float[2",
          "float[x]", "float 2]", "vertex point P", "point[2][3]"}) {
        EXPECT_FALSE(parseDeclaration(text)) << '"' << text << '"';
    }
}

// Counts the numbers in the bracket array that follows `token` in `rib`.
std::size_t valuesAfter(const std::string& rib, const std::string& token) {
    // Both quotes are part of the search, so looking for P does not stop at "Pw".
    std::size_t at = rib.find("\"" + token + "\" [");
    if (at == std::string::npos) {
        ADD_FAILURE() << token << " not in " << rib.substr(0, 200);
        return 0;
    }
    // Two quotes and a blank add 3 to the token's length: for Pw the bracket stands at + 5.
    std::size_t open = at + token.size() + 3;
    std::size_t close = rib.find(']', open);
    std::string inside = rib.substr(open + 1, close - open - 1);
    // An empty array has no blanks either, and the sum below would count it as 1.
    if (inside.empty()) return 0;
    // Single blanks separate the numbers, so "1 2 3" has two blanks and three values.
    return static_cast<std::size_t>(std::count(inside.begin(), inside.end(), ' ')) + 1;
}

class ParameterSizes : public RibTest {};

TEST_F(ParameterSizes, NuPatchSizesFollowTheClass) {
    // nu 5, uorder 3, nv 4, vorder 2: vertex 5*4, varying 4*4, uniform 3*3.
    std::vector<RtFloat> uk = {0, 0, 0, 1, 2, 3, 3, 3}, vk = {0, 0, 1, 2, 3, 3};
    std::vector<RtFloat> values(200);
    std::iota(values.begin(), values.end(), 0.0f);
    std::string rib = ribOf([&] {
        // There are 5 - 3 + 1 = 3 segments in u and 4 - 2 + 1 = 3 in v. Uniform takes one item per
        // segment pair, 9; varying and facevarying take one per segment corner, 4 * 4 = 16;
        // constant takes one for the whole patch.
        RiNuPatch(5, 3, uk.data(), 0, 3, 4, 2, vk.data(), 0, 3, RI_PW, values.data(), RI_CS,
                  values.data(), str("uniform float u"), values.data(), str("constant color k"),
                  values.data(), str("facevarying float f"), values.data(), RI_NULL);
    });
    // The message is evaluated only when the assertion fails, so element 0 exists then.
    ASSERT_TRUE(reportedErrors().empty()) << reportedErrors()[0].message;
    EXPECT_EQ(valuesAfter(rib, "Pw"), 5u * 4 * 4);
    EXPECT_EQ(valuesAfter(rib, "Cs"), 4u * 4 * 3);
    EXPECT_EQ(valuesAfter(rib, "uniform float u"), 3u * 3);
    EXPECT_EQ(valuesAfter(rib, "constant color k"), 3u);
    EXPECT_EQ(valuesAfter(rib, "facevarying float f"), 4u * 4);
}

TEST_F(ParameterSizes, PolygonSizesFollowTheClass) {
    // Two polygons, three loops, ten corners, largest index 8 (index 7 unused).
    RtInt nloops[] = {2, 1};
    // The first polygon owns the loops of 4 and 3 corners, the second the last loop of 3.
    RtInt nverts[] = {4, 3, 3};
    RtInt verts[] = {0, 1, 2, 3, 4, 5, 6, 0, 1, 8};
    std::vector<RtFloat> values(100);
    std::iota(values.begin(), values.end(), 0.0f);
    std::string rib = ribOf([&] {
        RiPointsGeneralPolygons(2, nloops, nverts, verts, RI_P, values.data(), RI_N, values.data(),
                                RI_S, values.data(), RI_T, values.data(), str("uniform color c"),
                                values.data(), str("facevarying float f"), values.data(), RI_NULL);
    });
    ASSERT_TRUE(reportedErrors().empty()) << reportedErrors()[0].message;
    // Vertex data is sized by the largest index plus one, 8 + 1 = 9, so the unused index 7 still
    // takes its place.
    EXPECT_EQ(valuesAfter(rib, "P"), 9u * 3);
    EXPECT_EQ(valuesAfter(rib, "N"), 9u * 3);
    EXPECT_EQ(valuesAfter(rib, "s"), 9u);
    EXPECT_EQ(valuesAfter(rib, "t"), 9u);
    // Uniform counts polygons, not loops: 2 colors, not 3.
    EXPECT_EQ(valuesAfter(rib, "uniform color c"), 2u * 3);
    EXPECT_EQ(valuesAfter(rib, "facevarying float f"), 10u);
}

TEST_F(ParameterSizes, RequestsWithoutGeometryTakeOneItem) {
    RtFloat values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::string rib = ribOf([&] {
        RiLightSource(RI_POINTLIGHT, str("vertex point p"), values, str("varying float[2] v"),
                      values, str("uniform matrix m"), values, RI_NULL);
    });
    ASSERT_TRUE(reportedErrors().empty()) << reportedErrors()[0].message;
    // With no surface to spread over, each class here means one item, and only the type and array
    // size set the count.
    EXPECT_EQ(valuesAfter(rib, "vertex point p"), 3u);
    EXPECT_EQ(valuesAfter(rib, "varying float[2] v"), 2u);
    EXPECT_EQ(valuesAfter(rib, "uniform matrix m"), 16u);
}

class Declare : public RibTest {};

TEST_F(Declare, ReplacesAStandardDeclarationAndLastsOneStream) {
    RtFloat v[3] = {1, 2, 3};
    std::string first = ribOf([&] {
        RiDeclare(RI_INTENSITY, str("uniform color"));
        RiLightSource(RI_POINTLIGHT, RI_INTENSITY, v, RI_NULL);
        RiDeclare(str("gain"), str("float"));
        // Declared as a plain float, gain takes only the first of the three values in v.
        RiSurface(str("s"), str("gain"), v, RI_NULL);
    });
    EXPECT_EQ(first,
              "Declare \"intensity\" \"uniform color\"\n"
              "LightSource \"pointlight\" 1 \"intensity\" [1 2 3]\n"
              "Declare \"gain\" \"float\"\n"
              "Surface \"s\" \"gain\" [1]\n");
    ASSERT_TRUE(reportedErrors().empty());
    // A new stream starts from the standard declarations again: intensity is back to one float,
    // and gain is unknown, so the Surface request is dropped.
    std::string second = ribOf([&] {
        RiLightSource(RI_POINTLIGHT, RI_INTENSITY, v, RI_NULL);
        RiSurface(str("s"), str("gain"), v, RI_NULL);
    });
    EXPECT_EQ(second, "LightSource \"pointlight\" 1 \"intensity\" [1]\n");
    ASSERT_EQ(reportedErrors().size(), 1u);
    EXPECT_EQ(reportedErrors()[0].code, RIE_BADTOKEN);
}

TEST_F(Declare, ReturnedTokenOutlivesTheCallersString) {
    RtToken token = nullptr;
    std::string rib = ribOf([&] {
        std::string name = "scale";
        token = RiDeclare(name.data(), str("uniform float"));
        // Overwrites the caller's characters with a name of equal length, so a token that still
        // pointed at them would no longer read "scale".
        name.assign("xxxxx");
        RtFloat v = 4;
        RiSurface(str("s"), token, &v, RI_NULL);
    });
    EXPECT_STREQ(token, "scale");
    EXPECT_EQ(rib, "Declare \"scale\" \"uniform float\"\nSurface \"s\" \"scale\" [4]\n");
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(Declare, EveryStandardTokenIsPredeclared) {
    RtFloat f[16] = {};
    // String parameters are passed as a pointer to the string pointer, hence &s in the table.
    RtString s = str("x");
    struct Case {
        RtToken token;
        void* value;
        std::size_t count;
    };
    const Case cases[] = {
        {RI_P, f, 3},
        {RI_PW, f, 4},
        {RI_N, f, 3},
        {RI_S, f, 1},
        {RI_T, f, 1},
        {RI_CS, f, 3},
        {RI_FOV, f, 1},
        {RI_INTENSITY, f, 1},
        {RI_LIGHTCOLOR, f, 3},
        {RI_FROM, f, 3},
        {RI_TO, f, 3},
        {RI_CONEANGLE, f, 1},
        {RI_CONEDELTAANGLE, f, 1},
        {RI_BEAMDISTRIBUTION, f, 1},
        {RI_NAME, &s, 1},
    };
    for (const Case& c : cases) {
        std::string rib = ribOf([&] { RiSurface(str("s"), c.token, c.value, RI_NULL); });
        EXPECT_TRUE(reportedErrors().empty()) << c.token;
        // Keeps an error from one token from being blamed on the next.
        clearErrors();
        // The name's value is a string, not numbers, so for it only the absence of errors is
        // checked.
        if (c.token != RI_NAME) {
            EXPECT_EQ(valuesAfter(rib, c.token), c.count) << c.token;
        }
    }
}

}  // namespace
}  // namespace ribtest
