// Large arrays of a scene file, which several threads read at once: the values and the messages
// are the ones a single reader gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/scene.h"
#include "host/scene_file.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace orvane;

// More elements than the reader splits from.
constexpr int Count = 70000;

// A list of Count elements, element i given by `element(i)`; `bad` replaces one of them.
template <class Element>
std::string list(Element element, int badAt = -1, const std::string& bad = "") {
    // The default badAt of -1 matches no index, so the list is then wholly valid. A line break
    // follows the comma before every seventh element, which keeps the text from having one uniform
    // separator.
    std::ostringstream out;
    out << '[';
    for (int i = 0; i < Count; ++i) {
        if (i) out << (i % 7 == 0 ? ",\n    " : ", ");
        out << (i == badAt ? bad : element(i));
    }
    out << ']';
    return out.str();
}

// Values a reader must give back exactly: whole numbers, negative zero, the edges of int and
// float, subnormal and large doubles, exponents.
const char* const Numbers[] = {"0",
                               "-0",
                               "1",
                               "-1",
                               "2147483647",
                               "-2147483648",
                               "0.1",
                               "-2.5e-3",
                               "1e2",
                               "3.4028234e38",
                               "1.17549435e-38",
                               "4.9406564584124654e-324",
                               "1.7976931348623157e308",
                               "123456.789"};
// Repeats the table, so element i is Numbers[i % 14].
std::string number(int i) { return Numbers[i % std::size(Numbers)]; }
// Entries 11 and 12 of the table, the subnormal and the largest double, lie outside the range of a
// float and become 0.5. The 14 here is the length of Numbers and has to change with it.
std::string floatNumber(int i) { return i % 14 >= 11 && i % 14 <= 12 ? "0.5" : number(i); }
// Scattered whole numbers from -1000000 to 999999: 0 gives -1000000 and 1 gives -969989. The
// product is computed as an int and still fits at i = 69999 (2,100,739,989); it would overflow
// from i = 71,557, which bounds how far Count can grow.
std::string integer(int i) { return std::to_string(i * 30011 % 2000000 - 1000000); }
// Every third point carries a weight, so lists of three and of four numbers alternate in one
// array. Point 0 is [0, -1, -1000000, 2] and point 1 is [-0, 2147483647, -969989].
std::string point(int i) {
    return "[" + floatNumber(i) + ", " + number(i + 3) + ", " + integer(i) +
           (i % 3 == 0 ? ", 2]" : "]");
}
// Components stay within float range, because a vector array refuses anything larger.
std::string vector(int i) { return "[" + floatNumber(i) + ", " + floatNumber(i + 1) + ", -0]"; }

// Valid texts for the five array types; a test that wants a bad element replaces one member and
// leaves the other four as they are.
struct Arrays {
    std::string ints = list(integer);
    std::string floats = list(floatNumber);
    std::string doubles = list(number);
    std::string points = list(point);
    std::string vectors = list(vector);
};

std::string sceneText(const Arrays& a) {
    return R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "note", "name": "n",
  "attributes": {
    "ints": {"type": "intArray", "value": )" +
           a.ints + R"(},
    "floats": {"type": "floatArray", "value": )" +
           a.floats + R"(},
    "doubles": {"type": "doubleArray", "value": )" +
           a.doubles + R"(},
    "points": {"type": "pointArray", "value": )" +
           a.points + R"(},
    "vectors": {"type": "vectorArray", "value": )" +
           a.vectors + "}}}]}";
}

// Loads `text` with the given number of reader threads; the saved scene, or the message.
std::string loadAndSave(const std::string& text, const char* threads) {
    // Set before the load and kept in scope until the function returns.
    testkit::ScopedEnvironment setting("ORVANE_READ_THREADS", threads);
    Scene scene;
    std::string error;
    // Failures come back as text with a prefix, so callers can compare results of both kinds as
    // plain strings.
    if (!loadSceneFromText(scene, text, "arrays.json", error)) return "error: " + error;
    const testkit::ScratchDir dir;
    const auto file = dir / "arrays.json";
    if (!saveScene(scene, file.string(), SaveOptions{}, error)) return "save failed: " + error;
    return testkit::readFile(file);
}

TEST(SceneArrays, ManyReadersGiveTheValuesOfOne) {
    const std::string text = sceneText(Arrays());
    const std::string one = loadAndSave(text, "1");
    // Without this check, two loads that failed alike would count as agreeing.
    ASSERT_EQ(one.rfind("error", 0), std::string::npos) << one;
    EXPECT_NE(one.find("5e-324"), std::string::npos);  // the subnormal, in its shortest form
    // Count does not divide evenly by 3 or 13, so those runs cannot give every thread the same
    // number of elements.
    for (const char* threads : {"2", "3", "8", "13"})
        EXPECT_EQ(loadAndSave(text, threads), one) << threads;
}

// A value one reader refuses is refused by many with the same message, wherever it lies: near
// the start, in the middle (where a split falls), at the end.
TEST(SceneArrays, ManyReadersRefuseWhatOneRefusesWithItsMessage) {
    // The member pointer says which of the five arrays gets the bad element; expected is only a
    // part of the message.
    struct Bad {
        const char* what;
        std::string Arrays::*array;
        std::string text;
        std::string expected;
    };
    // The string "1, 2" and the list [1, 2] hold commas that do not separate elements. A reader
    // that counted every comma would report a wrong index for them.
    const Bad bads[] = {
        {"a string among ints", &Arrays::ints, R"("7")", "expected an integer, got a string"},
        {"a string holding a comma", &Arrays::doubles, R"("1, 2")",
         "expected a number, got a string"},
        {"a list among numbers", &Arrays::doubles, "[1, 2]", "expected a number, got an array"},
        {"a fraction among ints", &Arrays::ints, "1.5", "expected an integer, got 1.5"},
        {"an int out of range", &Arrays::ints, "2147483648", "integer out of range: 2147483648"},
        {"a float out of range", &Arrays::floats, "1e39", "number out of range for a float: 1e+39"},
        {"a double out of range", &Arrays::doubles, "1e999", "too large for a double"},
        {"a point of two numbers", &Arrays::points, "[1, 2]", "got 2 values"},
        {"a number for a point", &Arrays::points, "3",
         "expected [x, y, z] or [x, y, z, w], got an integer"},
        {"a vector out of float range", &Arrays::vectors, "[0, 1e300, 0]",
         "number out of range for a float"},
        {"an object for a vector", &Arrays::vectors, R"({"x": 1})",
         "expected [x, y, z], got an object"},
    };
    for (const Bad& bad : bads) {
        for (const int at : {3, Count / 2, Count - 1}) {
            // Built afresh each round, so exactly one element of the whole scene is bad.
            Arrays arrays;
            const std::string Arrays::*member = bad.array;
            // Picks the generator that belongs to the array being broken, so the elements around
            // the bad one stay valid and cannot be the cause of the refusal.
            auto element = [&](int i) -> std::string {
                if (member == &Arrays::ints) return integer(i);
                if (member == &Arrays::floats) return floatNumber(i);
                if (member == &Arrays::doubles) return number(i);
                if (member == &Arrays::points) return point(i);
                return vector(i);
            };
            arrays.*bad.array = list(element, at, bad.text);
            const std::string text = sceneText(arrays);
            const std::string one = loadAndSave(text, "1");
            EXPECT_NE(one.find(bad.expected), std::string::npos)
                << bad.what << " at " << at << ": " << one;
            // The index counts from the start of the whole array. The comparison below then holds
            // eight readers to it too, so none may report a position within its own share.
            EXPECT_NE(one.find("index " + std::to_string(at)), std::string::npos)
                << bad.what << ": " << one;
            EXPECT_EQ(loadAndSave(text, "8"), one) << bad.what << " at " << at;
        }
    }
}

// The scene itself is valid, so only the setting can cause the error: a word, zero and a negative
// number are refused rather than replaced by a default.
TEST(SceneArrays, AThreadCountThatCannotBeReadIsRefusedByName) {
    const std::string text = sceneText(Arrays());
    for (const char* threads : {"none", "0", "-2"}) {
        const std::string result = loadAndSave(text, threads);
        EXPECT_NE(result.find("ORVANE_READ_THREADS"), std::string::npos)
            << threads << ": " << result;
    }
}

}  // namespace
