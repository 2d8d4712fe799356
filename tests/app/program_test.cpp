// The orvane program run as a user runs it: plug-in loading and refusals, export through a test
// translator, --set and --camera, exit codes, and the info listing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// CTest may run these tests at the same time: each keeps its files apart by its own name.
std::string testName() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Runs the program with these arguments (and environment assignments) in the test output folder.
Result run(const std::vector<std::string>& args, const std::string& environment = "") {
    fs::create_directories(TEST_OUTPUT_DIR);
    const fs::path out = fs::path(TEST_OUTPUT_DIR) / (testName() + ".stdout");
    const fs::path err = fs::path(TEST_OUTPUT_DIR) / (testName() + ".stderr");
    std::string command = "cd " + quote(TEST_OUTPUT_DIR) + " && env -u ORVANE_PLUGIN_PATH " +
                          environment + " " + quote(ORVANE_PROGRAM);
    for (const auto& a : args) command += " " + quote(a);
    command += " >" + quote(out.string()) + " 2>" + quote(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

std::string writeScene(const std::string& name, const std::string& text) {
    fs::create_directories(TEST_OUTPUT_DIR);
    const fs::path path = fs::path(TEST_OUTPUT_DIR) / (testName() + "." + name);
    std::ofstream(path) << text;
    return path.string();
}

const char* const SmallScene = R"({
  "format": "orvane-scene", "version": 1,
  "nodes": [
    {"type": "transform", "name": "persp", "attributes": {"translate": [0, 2, 10]}},
    {"type": "camera", "name": "perspShape", "parents": ["persp"]},
    {"type": "transform", "name": "top"},
    {"type": "camera", "name": "topShape", "parents": ["top"],
     "attributes": {"focalLength": 70, "renderable": false}},
    {"type": "transform", "name": "probe", "attributes": {"translateX": 1.5}},
    {"type": "mesh", "name": "boxShape", "parents": ["probe"], "primitive": {"type": "polyCube"}},
    {"type": "nurbsSurface", "name": "ballShape", "parents": ["probe"],
     "primitive": {"type": "nurbsSphere"}},
    {"type": "pointLight", "name": "bulb", "attributes": {"intensity": 2, "color": [1, 0.5, 0.25]}},
    {"type": "lambert", "name": "grey"},
    {"type": "shadingEngine", "name": "greySG"},
    {"type": "renderGlobals", "name": "defaultRenderGlobals",
     "attributes": {"animation": true, "startFrame": 1, "endFrame": 3}},
    {"type": "resolution", "name": "defaultResolution", "attributes": {"width": 320, "height": 240}}
  ],
  "connections": [["grey.outColor", "greySG.surfaceShader"]],
  "sets": {"greySG": ["boxShape"]}
})";

TEST(Program, TranslatorsListsWhatThePluginRegistered) {
    const Result r = run({"translators", "--plugin", TEST_PLUGIN});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("TestTranslator\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("options script: testTranslatorOptions"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("default options: \"frames=1;fail=0\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("vendor Test Vendor, version 1.2"), std::string::npos) << r.out;

    // Found through ORVANE_PLUGIN_PATH as well (an empty and a missing folder in the list).
    const Result found =
        run({"translators"}, "ORVANE_PLUGIN_PATH=::/nonexistent:" + std::string(TEST_PLUGIN_DIR));
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("TestTranslator"), std::string::npos) << found.out;
}

TEST(Program, RefusedPluginsSayWhy) {
    struct Case {
        std::string path, fragment;
    };
    const Case cases[] = {
        {std::string(TEST_OUTPUT_DIR) + "/missing.so", "cannot load plug-in"},
        {NO_ENTRY_PLUGIN, "has no initializePlugin or uninitializePlugin entry point"},
        {OLD_VERSION_PLUGIN, "was built for interface version 199; this host speaks 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result r = run({"translators", "--plugin", c.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("orvane: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    }
    // In a plug-in folder a refused library is a warning and the good one still loads.
    fs::create_directories(fs::path(TEST_OUTPUT_DIR) / "mixed");
    fs::copy_file(OLD_VERSION_PLUGIN, fs::path(TEST_OUTPUT_DIR) / "mixed" / "old.so",
                  fs::copy_options::overwrite_existing);
    const Result mixed = run({"translators"}, "ORVANE_PLUGIN_PATH=" + std::string(TEST_OUTPUT_DIR) +
                                                  "/mixed:" + TEST_PLUGIN_DIR);
    EXPECT_EQ(mixed.status, 0);
    EXPECT_NE(mixed.err.find("warning: plug-in"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.out.find("TestTranslator"), std::string::npos) << mixed.out;
}

TEST(Program, ExportRunsTheWriterWithMergedOptionsAndReportsTheFile) {
    const std::string scene = writeScene("small.json", SmallScene);
    const Result r =
        run({"export", scene, "-o", "shot.txt", "--plugin", TEST_PLUGIN, "--translator",
             "TestTranslator", "--options", "probe=probe.translateX;frames=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote shot.txt\n");
    EXPECT_EQ(r.err, "");  // not a terminal: no progress bar
    const std::string written = slurp(fs::path(TEST_OUTPUT_DIR) / "shot.txt");
    EXPECT_NE(written.find("options=frames=1;fail=0;probe=probe.translateX;frames=1\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("camera=|persp|perspShape\n"), std::string::npos) << written;
    EXPECT_NE(written.find("probe=1.5"), std::string::npos) << written;
}

// The scene's own options come after the translator's defaults and before the command line's.
TEST(Program, ExportReadsTheScenesOptionsBeforeTheCommandLines) {
    std::string text = SmallScene;
    text.replace(text.find(R"("version": 1,)"), 13,
                 R"("version": 1, "settings": {"exportOptions": "frames=2;probe=probe.translateX"},)");
    const std::string scene = writeScene("options.json", text);
    const Result r = run({"export", scene, "-o", "options.txt", "--plugin", TEST_PLUGIN,
                          "--translator", "TestTranslator", "--options", "frames=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = slurp(fs::path(TEST_OUTPUT_DIR) / "options.txt");
    EXPECT_NE(written.find("options=frames=1;fail=0;frames=2;probe=probe.translateX;frames=1\n"),
              std::string::npos)
        << written;
}

TEST(Program, ExportWithSetAndCameraAndManyFiles) {
    const std::string scene = writeScene("small.json", SmallScene);
    const Result r = run({"export", scene, "-o", "seq.txt", "--plugin", TEST_PLUGIN, "--translator",
                          "TestTranslator", "--options=frames=3;probe=probe.translateX", "--set",
                          "probe.translateX=-4.25", "--camera", "top"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 3 files: seq.0001.txt ... seq.0003.txt\n");
    const std::string written = slurp(fs::path(TEST_OUTPUT_DIR) / "seq.0002.txt");
    EXPECT_NE(written.find("camera=|top|topShape\n"), std::string::npos) << written;
    EXPECT_NE(written.find("probe=-4.25"), std::string::npos) << written;
}

TEST(Program, ExportFailuresAndUsageErrors) {
    const std::string scene = writeScene("small.json", SmallScene);
    const std::string bad = writeScene("bad.json", R"({"format": "orvane-scene", "version": 1,
        "nodes": [{"type": "mesh", "name": "m", "attributes": {"polygonCounts": [3]}}]})");
    const std::vector<std::string> test = {"--plugin", TEST_PLUGIN, "--translator",
                                           "TestTranslator"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string fragment;
    };
    const Case cases[] = {
        {"bad scene",
         {"export", bad, "-o", "x.txt"},
         1,
         "bad.json: node \"m\" (#0): attribute \"polygonConnects\": has 0 corners"},
        {"missing scene",
         {"export", "nowhere.json", "-o", "x.txt"},
         1,
         "nowhere.json: cannot open"},
        {"bad --set value",
         {"export", scene, "-o", "x.txt", "--set", "probe.translateX=far"},
         1,
         "--set probe.translateX=far: attribute \"probe.translateX\": expected a number"},
        {"--set of a missing attribute",
         {"export", scene, "-o", "x.txt", "--set", "probe.size=1"},
         1,
         "node \"probe\" has no attribute \"size\""},
        {"missing camera",
         {"export", scene, "-o", "x.txt", "--camera", "side"},
         1,
         "--camera side: no camera of that name"},
        {"writer failure",
         {"export", scene, "-o", "x.txt", "--options", "fail=1"},
         1,
         "TestTranslator: failing as asked\norvane: export failed\n"},
        {"no such translator",
         {"export", scene, "-o", "x.txt", "--translator", "Nothing"},
         1,
         "no translator \"Nothing\" is registered"},
        {"no output", {"export", scene}, 2, "give the output file with -o FILE"},
        {"unknown option", {"export", scene, "-o", "x.txt", "--fast"}, 2, "unknown option --fast"},
        {"two scenes", {"export", scene, scene, "-o", "x.txt"}, 2, "give one scene file, not 2"},
        {"unknown command", {"bake", scene}, 2, "unknown command \"bake\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        if (args[0] == "export") args.insert(args.end(), test.begin(), test.end());
        if (std::string(c.what) == "no such translator") args.erase(args.end() - 2, args.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Program, HelpOnEveryCommand) {
    for (const char* command : {"export", "info", "translators", "render", "farm"}) {
        SCOPED_TRACE(command);
        const Result r = run({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: orvane ") + command, 0), 0u) << r.out;
    }
    const Result top = run({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("export"), std::string::npos);
    EXPECT_EQ(run({}).status, 2);
}

TEST(Program, InfoDescribesTheScene) {
    const std::string scene = writeScene("small.json", SmallScene);
    const Result r = run({"info", scene});
    ASSERT_EQ(r.status, 0) << r.err;
    const char* expected[] = {
        "active camera: |persp|perspShape",
        "cameras (2):",
        "|persp|perspShape: focal length 35 mm, film aperture 1.417 x 0.945 in, renderable, active",
        "|top|topShape: focal length 70 mm, film aperture 1.417 x 0.945 in, not renderable",
        "lights (1):",
        "|bulb: point, colour 1 0.5 0.25, intensity 2",
        "shapes (2):",
        "|probe|boxShape: mesh, 6 polygons, 8 points, 14 UVs",
        "|probe|ballShape: NURBS surface, 11 x 7 CVs, degree 3 x 3",
        "greySG: shader grey (lambert), members: |probe|boxShape",
        "resolution 320 x 240",
        "range 1 to 3 by 1 (animation on)",
        "motion blur off",
    };
    for (const char* line : expected)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    const Result bad = run({"info", "nowhere.json"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("nowhere.json: cannot open"), std::string::npos) << bad.err;
}

}  // namespace
