// Hostile text in node names, camera image names and output file names: the RIB keeps exactly
// the requests of the same scene with plain names, and every name arrives as the text it was,
// never read as a format directive, an escape or the end of a string.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "host/scene.h"
#include "plugin/translator.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"
#include "tools/rib_lint/rib_lint.h"

namespace faults {
namespace {

using namespace testkit;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The tests export scenes whose names hold awkward text and read the resulting RIB back through
// the lint reader. The first runs the program twice, with plain and with hostile names, and
// expects the same sequence of requests, with the names unchanged in the identifier attributes and
// Display requests. The second puts the awkward text into the output file name of a two-frame
// export. The last builds its scene in memory and calls the translator directly, because JSON
// cannot carry arbitrary bytes.
struct HostileText {
    const char* name;
    std::string text;
};

// The piece is 45 bytes long, so 1457 copies make 65565 bytes, which are cut to 65536. The cut
// falls 16 bytes into the last copy, among plain ASCII characters. A change to the piece must not
// let it split a multi-byte character, because writing the scene as JSON throws on invalid UTF-8.
std::string longText() {
    std::string text;
    const std::string piece =
        "\"q\" \\b %s%n%x %0999999d \n\r\t \x01\x1b\x7f \xc3\xa9\xe2\x82\xac | . [] ";
    while (text.size() < 64 * 1024) text += piece;
    text.resize(64 * 1024);
    return text;
}

// Each text has to be valid UTF-8, since it travels through a JSON scene file. Each name becomes
// part of a test name, so it must be unique and made of letters and digits.
const HostileText hostileTexts[] = {
    {"Quotes", "say \"cheese\" 'now' \"\""},
    {"Backslashes", "back\\slash \\\\ \\\" \\n \\101 trailing\\"},
    {"LineBreaks", "line\nbreak\r\ncarriage\ttab\fform\bback\n"},
    {"FormatDirectives", "%s%n%x%p%d%% %99999999d %*d %ls %1$s %"},
    {"BytesFrom0x80", "\xc2\x80 \xc3\xa9\xc3\xbf \xe2\x82\xac \xf0\x9d\x84\x9e \xef\xbf\xbf"},
    {"ControlBytes", "\x01\x02\x1b[31mred\x1b[0m\x7f"},
    {"RibRequests", "\"] WorldEnd FrameEnd # comment\n##RenderMan"},
    {"LongText64KiB", longText()},
};

// A node name with the characters a node name cannot hold taken out.
std::string nodeName(const std::string& text) {
    std::string name;
    for (char c : text)
        if (std::string("|.[]").find(c) == std::string::npos) name += c;
    return name;
}

// A camera "persp" whose "imageName" is `imageName`, looking at a one-triangle mesh `shape`
// under a transform `transform`.
std::string sceneWithNames(const std::string& transform, const std::string& imageName) {
    using Json = nlohmann::ordered_json;
    const Json triangle = {{"points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                           {"polygonCounts", {3}},
                           {"polygonConnects", {0, 1, 2}}};
    Json scene = {
        {"format", "orvane-scene"},
        {"version", 1},
        {"nodes",
         {{{"type", "transform"}, {"name", "persp"}, {"attributes", {{"translate", {0, 0, 10}}}}},
          {{"type", "camera"},
           {"name", "perspShape"},
           {"parents", {"persp"}},
           {"attributes", {{"imageName", imageName}}}},
          {{"type", "transform"}, {"name", transform}},
          {{"type", "mesh"},
           {"name", transform + "Shape"},
           {"parents", {transform}},
           {"attributes", triangle}}}},
    };
    // The JSON writer escapes quotes, backslashes and control characters, so the program reads
    // back the very text that was put in.
    return scene.dump(2);
}

// A file that fails to lint is reported, but the requests read so far are still returned.
// ASSERT_TRUE cannot be used here, as it needs a function that returns void.
std::vector<riblint::Request> requestsOf(const fs::path& file) {
    const riblint::Result read = riblint::lintFile(file.string());
    EXPECT_TRUE(read.ok) << file << ": " << read.error;
    return read.requests;
}

std::vector<std::string> requestNames(const std::vector<riblint::Request>& requests) {
    std::vector<std::string> names;
    for (const riblint::Request& r : requests) names.push_back(r.name);
    return names;
}

// The size is tested before any argument is indexed. The third argument is the value, which may be
// a plain string or an array of one string; both give the same name here, so the tests do not
// depend on which form was written.
std::vector<std::string> identifierNames(const std::vector<riblint::Request>& requests) {
    std::vector<std::string> names;
    for (const riblint::Request& r : requests) {
        if (r.name != "Attribute" || r.args.size() != 3 || r.args[0].text != "identifier") continue;
        const riblint::Value& value = r.args[2];
        names.push_back(value.kind == riblint::Value::StringArray && value.strings.size() == 1
                            ? value.strings.front()
                            : value.text);
    }
    return names;
}

std::vector<std::string> displayNames(const std::vector<riblint::Request>& requests) {
    std::vector<std::string> names;
    for (const riblint::Request& r : requests)
        if (r.name == "Display" && !r.args.empty()) names.push_back(r.args[0].text);
    return names;
}

// Printing only the name keeps the 64 KiB text and the control bytes out of the test output.
void PrintTo(const HostileText& text, std::ostream* out) { *out << text.name; }

class HostileName : public ::testing::TestWithParam<HostileText> {};

TEST_P(HostileName, ReachesTheRibLiterallyThroughTheProgram) {
    const std::string& text = GetParam().text;
    const std::string name = nodeName(text);
    ScratchDir dir;
    // The two scenes differ only in their names, so any difference in the sequence of requests
    // comes from the hostile text.
    writeFile(dir / "plain.json", sceneWithNames("plain", "plain"));
    writeFile(dir / "hostile.json", sceneWithNames(name, text));

    const ProgramRun plain =
        runProgram({"export", (dir / "plain.json").string(), "-o", (dir / "plain.rib").string()});
    const ProgramRun hostile =
        runProgram({"export", (dir / "hostile.json").string(), "-o", (dir / "out.rib").string()});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // A program killed by a signal has no exit code of its own, so this comes before the check of
    // the code.
    ASSERT_TRUE(hostile.exited) << "killed by signal " << hostile.signal;
    ASSERT_EQ(hostile.exitCode, 0) << hostile.err.substr(0, 2000);

    const auto expected = requestsOf(dir / "plain.rib");
    const auto requests = requestsOf(dir / "out.rib");
    EXPECT_EQ(requestNames(requests), requestNames(expected));
    // The transform is expected before its mesh, and both without the characters that nodeName
    // took out.
    EXPECT_THAT(identifierNames(requests), ElementsAre(name, name + "Shape"));
    // The image name is not filtered, so the full text is expected, followed by the stem of
    // out.rib.
    EXPECT_THAT(displayNames(requests), ElementsAre(text + "_out.tif"));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileName, ::testing::ValuesIn(hostileTexts),
                         [](const ::testing::TestParamInfo<HostileText>& info) {
                             return std::string(info.param.name);
                         });

// Output file names from the command line, raw bytes included (they never pass through a scene
// file): per-frame files get exactly the chosen name with the frame number, and so do the images,
// whose camera image name holds format directives too.
TEST(HostileFileName, IsTakenLiterallyForEveryFrameFile) {
    // None of these holds a slash or a NUL, which no file name can contain. The longest has 200
    // characters, and with ".0001.rib" it makes 209, below the usual limit of 255 bytes.
    const std::string baseNames[] = {
        "%s%n%d%%",         "%0999999d",         "say \"cheese\" \\ back", "line\nbreak\ttab",
        "\x80\xfe\xff raw", "$(touch x) `x` *?", std::string(200, '%'),
    };
    ScratchDir dir;
    const std::string image = "%n%s \"%d\"";
    std::string scene = sceneWithNames("thing", image);
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(scene);
    // The added node turns animation on for frames 1 to 2, so with singleFile=0 each name should
    // give two files.
    j["nodes"].push_back(
        {{"type", "renderGlobals"},
         {"name", "defaultRenderGlobals"},
         {"attributes", {{"animation", true}, {"startFrame", 1}, {"endFrame", 2}}}});
    writeFile(dir / "scene.json", j.dump());

    for (const std::string& base : baseNames) {
        // The folder is made anew for each name, so the listing below holds only what this run
        // wrote.
        const fs::path out = dir / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        const ProgramRun run = runProgram({"export", (dir / "scene.json").string(), "-o",
                                           (out / (base + ".rib")).string(), "--options",
                                           "singleFile=0;extensionPadding=1"});
        ASSERT_TRUE(run.exited) << "killed by signal " << run.signal;
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(out))
            files.push_back(entry.path().filename());
        // A directory iterator gives entries in no set order, while ElementsAre compares position
        // by position.
        std::sort(files.begin(), files.end());
        EXPECT_THAT(files, ElementsAre(base + ".0001.rib", base + ".0002.rib")) << base;
        EXPECT_THAT(displayNames(requestsOf(out / (base + ".0001.rib"))),
                    ElementsAre(image + "_" + base + ".tif.0001"));
        EXPECT_THAT(displayNames(requestsOf(out / (base + ".0002.rib"))),
                    ElementsAre(image + "_" + base + ".tif.0002"));
    }
}

// Scene files carry UTF-8 only, so bytes that are no UTF-8 reach node and image names from a
// scene built in code.
TEST(RawBytes, ReachTheRibFromTheHostsNames) {
    // This holds 251 bytes: 1 to 255 without the four that nodeName also drops. Zero is left out
    // of both names.
    std::string raw;
    for (int c = 1; c < 256; ++c)
        if (std::string("|.[]").find(static_cast<char>(c)) == std::string::npos)
            raw += static_cast<char>(c);
    std::string image;
    // All 255 values appear here in descending order, the four special characters included, since
    // an image name may hold them.
    for (int c = 255; c > 0; --c) image += static_cast<char>(c);

    // The scene returned by current() outlives this test, so it is cleared before anything is
    // built in it. The translator below is handed no scene, only a file, options and a mode.
    orvane::Scene& scene = orvane::Scene::current();
    scene.clear();
    scene.completeDefaults();
    const orvane::Node persp = scene.createNode("transform", "persp");
    scene.set(persp, "translate", orvane::Double3{0, 0, 10});
    const orvane::Node camera = scene.createNode("camera", "perspShape", persp);
    scene.set(camera, "imageName", image);
    orvane::DagPath cameraPath;
    // This fills in the path, so it must come before the path is made the active camera.
    orvane::DagNodeFn(camera).getPath(cameraPath);
    scene.setActiveCamera(cameraPath);
    const orvane::Node transform = scene.createNode("transform", raw);
    const orvane::Node mesh = scene.createNode("mesh", raw + "Shape", transform);
    scene.set(mesh, "points", orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
    scene.set(mesh, "polygonCounts", orvane::IntArray{3});
    scene.set(mesh, "polygonConnects", orvane::IntArray{0, 1, 2});

    ScratchDir dir;
    const fs::path out = dir / "raw.rib";
    RibTranslator translator;
    ASSERT_EQ(translator.writer(orvane::FileObject(out.string()), QuilletDefaultOptions,
                                orvane::FileAccessMode::Export),
              orvane::Status::Success);
    const auto requests = requestsOf(out);
    EXPECT_THAT(identifierNames(requests), ElementsAre(raw, raw + "Shape"));
    EXPECT_THAT(displayNames(requests), ElementsAre(image + "_raw.tif"));
}

}  // namespace
}  // namespace faults
