// ribout's writing of strings and numbers on arbitrary bytes: attribute values, image names,
// declarations and inline-declared parameter names as text, and the floats of colours, matrices
// and NURBS patches as raw bit patterns (NaN, infinities and denormals included). Every request
// must either be refused through the error handler, writing nothing, or be written so that the
// strict reader reads the stream back with exactly the requests made, the same texts and the same
// single-precision values. Half the inputs run with a handler that throws.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ri/ri.h"
#include "tools/rib_lint/rib_lint.h"

namespace {

// Drives one fixed run of RenderMan calls per fuzz input, from RiBegin to RiEnd, and compares the
// written stream with a record of what was accepted. accepted() runs a call and looks at whether
// errorCount moved; when it did not, the caller appends an Expected entry, so entries stand in
// call order. After RiEnd, check() parses the file and matches it to those entries one by one. The
// error handler receives no context pointer, so handler and checks share globals, and the entry
// point clears the list and trace for each input.
int errorCount = 0;
bool handlerThrows = false;
struct Refused {};

// The count goes up before the throw, so accepted() sees a refusal in both modes, even though the
// throw leaves the request unfinished.
void countError(RtInt, RtInt, char*) {
    ++errorCount;
    if (handlerThrows) throw Refused{};
}

// What one written request must read back as: its texts and numbers in argument order.
struct Expected {
    std::string name;
    std::vector<std::string> texts;
    // Integer arguments such as orders and frame numbers are stored here as float too, because
    // flatten() returns every number in one list.
    std::vector<float> numbers;
};

std::vector<Expected> expected;
std::string trace;  // the calls made, for the report of a failing input

// abort() raises SIGABRT, which libFuzzer treats as a crash, so the failing input is saved.
[[noreturn]] void failWith(const std::string& what) {
    std::fprintf(stderr, "ribout_fuzz: %s\ncalls:\n%s", what.c_str(), trace.c_str());
    std::abort();
}

// Runs one request; true when the error handler was not called.
template <typename Request>
bool accepted(const char* name, Request request) {
    // Recorded before the call, so a failure report lists refused requests along with written
    // ones.
    trace += std::string(name) + "\n";
    // errorCount keeps growing from input to input, so only the difference counts. Several errors
    // from one request still make a single refusal.
    const int before = errorCount;
    try {
        request();
    } catch (const Refused&) {
    }
    return errorCount == before;
}

void expect(Expected e) { expected.push_back(std::move(e)); }

float floatFrom(FuzzedDataProvider& in) {
    // Once the input is used up this yields 0, so short inputs still fill every array, with 0.0.
    const auto bits = in.ConsumeIntegral<std::uint32_t>();
    float value;
    // Copies the bits instead of converting the number: 0x7FC00000 becomes a NaN, not
    // 2143289344.0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<float> floatsFrom(FuzzedDataProvider& in, std::size_t count) {
    std::vector<float> values(count);
    for (float& v : values) v = floatFrom(in);
    return values;
}

bool allFinite(const std::vector<float>& values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// A C string's text: the bytes before the first NUL.
std::string cText(const std::string& bytes) { return std::string(bytes.c_str()); }

// Array items and single values land in the same lists, so the comparison ignores how values were
// grouped, and also how texts and numbers were interleaved.
void flatten(const riblint::Value& value, std::vector<std::string>& texts,
             std::vector<double>& numbers) {
    switch (value.kind) {
        case riblint::Value::Number:
            numbers.push_back(value.number);
            break;
        case riblint::Value::String:
            texts.push_back(value.text);
            break;
        case riblint::Value::NumberArray:
            numbers.insert(numbers.end(), value.numbers.begin(), value.numbers.end());
            break;
        case riblint::Value::StringArray:
            texts.insert(texts.end(), value.strings.begin(), value.strings.end());
            break;
    }
}

void check(const std::string& rib) {
    const riblint::Result read = riblint::lint(rib);
    if (!read.ok) failWith("unreadable RIB: " + read.error + "\n" + rib);
    std::vector<riblint::Request> requests = read.requests;
    if (requests.empty() || requests.front().name != "version") failWith("no version line\n" + rib);
    // RiBegin adds no Expected entry, so the version request is dropped; from here request i
    // belongs to expected[i].
    requests.erase(requests.begin());
    // Equal counts also keep expected[i] in range in the loop below.
    if (requests.size() != expected.size()) {
        failWith("read " + std::to_string(requests.size()) + " requests, expected " +
                 std::to_string(expected.size()) + "\n" + rib);
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Expected& want = expected[i];
        const std::string where = "request " + std::to_string(i) + " (" + want.name + "): ";
        if (requests[i].name != want.name)
            failWith(where + "read as " + requests[i].name + "\n" + rib);
        std::vector<std::string> texts;
        std::vector<double> numbers;
        for (const riblint::Value& v : requests[i].args) flatten(v, texts, numbers);
        if (texts != want.texts) failWith(where + "texts differ\n" + rib);
        if (numbers.size() != want.numbers.size()) failWith(where + "number count differs\n" + rib);
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            // The reader returns doubles, so they are narrowed the same way as the expected
            // values. A frame number read back as 16777217 becomes 16777216, just as the cast in
            // its Expected entry did.
            const float back = static_cast<float>(numbers[k]);
            // Comparing bits catches a value that is off by a single unit in the last place. Zeros
            // are exempt: -0.0 and 0.0 differ in the sign bit but count as equal.
            if (std::memcmp(&back, &want.numbers[k], sizeof back) != 0 &&
                !(back == 0.0f && want.numbers[k] == 0.0f)) {
                failWith(where + "number " + std::to_string(k) + " reads back differently\n" + rib);
            }
        }
    }
}

// A file that cannot be opened gives the same empty string as a file with no content.
std::string readWhole(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

// The order of the Consume calls defines what an input means: moving or adding one changes what
// every stored corpus file after that point stands for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The process id keeps parallel fuzzing processes from writing to each other's file; within
    // one process every input uses the same path.
    static const std::string file = "/tmp/ribout_fuzz_" + std::to_string(::getpid()) + ".rib";
    FuzzedDataProvider in(data, size);
    handlerThrows = in.ConsumeBool();
    RiErrorHandler(countError);
    expected.clear();
    trace.clear();

    const std::string declaredName = in.ConsumeRandomLengthString(64);
    const std::string declaration = in.ConsumeRandomLengthString(64);
    const std::string imageName = in.ConsumeRandomLengthString();
    const std::string objectName = in.ConsumeRandomLengthString();
    std::string parameterName = in.ConsumeRandomLengthString(64);
    // A bracket would declare an array longer than the one value passed.
    for (char& c : parameterName)
        if (c == '[') c = '(';
    // The whole int range is drawn, negatives included; an exhausted input gives the lowest int.
    const int frame = in.ConsumeIntegral<int>();

    RiBegin(const_cast<RtToken>(file.c_str()));
    trace += "RiBegin\n";
    if (accepted("RiDeclare", [&] {
            RiDeclare(const_cast<char*>(declaredName.c_str()),
                      const_cast<char*>(declaration.c_str()));
        })) {
        // The call receives C strings, so a name with an embedded NUL ends there: "ab", NUL, "cd"
        // has to read back as "ab".
        expect({"Declare", {cText(declaredName), cText(declaration)}, {}});
    }
    if (accepted("RiFrameBegin", [&] { RiFrameBegin(frame); }))
        expect({"FrameBegin", {}, {static_cast<float>(frame)}});
    if (accepted("RiDisplay", [&] {
            RiDisplay(const_cast<char*>(imageName.c_str()), const_cast<RtToken>("tiff"),
                      const_cast<RtToken>("rgba"), RI_NULL);
        })) {
        expect({"Display", {cText(imageName), "tiff", "rgba"}, {}});
    }
    if (accepted("RiWorldBegin", [] { RiWorldBegin(); })) expect({"WorldBegin", {}, {}});
    if (accepted("RiAttributeBegin", [] { RiAttributeBegin(); }))
        expect({"AttributeBegin", {}, {}});

    // RiAttribute takes the address of the value, so the pointer needs a variable that outlives
    // the call. Both attribute requests below use it.
    RtString nameValue = const_cast<char*>(objectName.c_str());
    if (accepted("RiAttribute identifier", [&] {
            RiAttribute(const_cast<RtToken>("identifier"), const_cast<RtToken>("name"), &nameValue,
                        RI_NULL);
        })) {
        expect({"Attribute", {"identifier", "name", cText(objectName)}, {}});
    }
    // The type is declared inside the token itself, as in "uniform string label", and a string
    // type matches the single RtString passed with it.
    const std::string inlineToken =
        std::string(in.ConsumeBool() ? "uniform" : "constant") + " string " + parameterName;
    if (accepted("RiAttribute inline", [&] {
            RiAttribute(const_cast<RtToken>("user"), const_cast<RtToken>(inlineToken.c_str()),
                        &nameValue, RI_NULL);
        })) {
        expect({"Attribute", {"user", cText(inlineToken), cText(objectName)}, {}});
    }

    const std::vector<float> color = floatsFrom(in, 3);
    if (accepted("RiColor", [&] { RiColor(const_cast<RtFloat*>(color.data())); })) {
        expect({"Color", {}, color});
    } else if (allFinite(color)) {
        // Refusal is checked from the other side as well: an error is acceptable only if at least
        // one component is a NaN or an infinity.
        failWith("a finite colour was refused");
    }

    const std::vector<float> matrix = floatsFrom(in, 16);
    RtMatrix m;
    // RtMatrix is a 4 by 4 array of floats, so the 16 values fill it row by row.
    std::memcpy(m, matrix.data(), sizeof m);
    if (accepted("RiTransform", [&] { RiTransform(m); })) {
        expect({"Transform", {}, matrix});
    } else if (allFinite(matrix)) {
        failWith("a finite matrix was refused");
    }

    // The ranges include 0, so degenerate patches are tried too, and a refused patch is not a
    // failure here, unlike a finite colour or matrix. The upper bounds keep the control points to
    // at most 7 * 7 * 4 = 196 floats.
    const int uorder = in.ConsumeIntegralInRange(0, 5), vorder = in.ConsumeIntegralInRange(0, 5);
    const int nu = in.ConsumeIntegralInRange(0, 7), nv = in.ConsumeIntegralInRange(0, 7);
    // A knot vector has as many values as control points plus order in that direction: nu 4 with
    // uorder 3 takes 7 knots.
    std::vector<float> uknot = floatsFrom(in, static_cast<std::size_t>(nu + uorder));
    std::vector<float> vknot = floatsFrom(in, static_cast<std::size_t>(nv + vorder));
    const std::vector<float> range = floatsFrom(in, 4);
    std::vector<float> pw = floatsFrom(in, static_cast<std::size_t>(nu * nv * 4));
    if (accepted("RiNuPatch", [&] {
            RiNuPatch(nu, uorder, uknot.data(), range[0], range[1], nv, vorder, vknot.data(),
                      range[2], range[3], RI_PW, pw.data(), RI_NULL);
        })) {
        // The numbers follow the argument order of the request: count, order, knots and range for
        // u, the same for v, then the control points.
        Expected e{"NuPatch", {"Pw"}, {}};
        e.numbers.push_back(static_cast<float>(nu));
        e.numbers.push_back(static_cast<float>(uorder));
        e.numbers.insert(e.numbers.end(), uknot.begin(), uknot.end());
        e.numbers.push_back(range[0]);
        e.numbers.push_back(range[1]);
        e.numbers.push_back(static_cast<float>(nv));
        e.numbers.push_back(static_cast<float>(vorder));
        e.numbers.insert(e.numbers.end(), vknot.begin(), vknot.end());
        e.numbers.push_back(range[2]);
        e.numbers.push_back(range[3]);
        e.numbers.insert(e.numbers.end(), pw.begin(), pw.end());
        expect(std::move(e));
    }

    // The blocks close in the reverse order of opening, and each end is recorded only if it was
    // accepted, whatever happened to its begin.
    if (accepted("RiAttributeEnd", [] { RiAttributeEnd(); })) expect({"AttributeEnd", {}, {}});
    if (accepted("RiWorldEnd", [] { RiWorldEnd(); })) expect({"WorldEnd", {}, {}});
    if (accepted("RiFrameEnd", [] { RiFrameEnd(); })) expect({"FrameEnd", {}, {}});
    // No Expected entry is made for RiEnd. It must come before the file is read, because it
    // finishes the stream.
    if (!accepted("RiEnd", [] { RiEnd(); })) failWith("RiEnd reported an error");

    check(readWhole(file));
    return 0;
}
