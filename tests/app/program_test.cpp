// The orvane program run as a user runs it: plug-in loading and refusals, export through a test
// translator, --set and --camera, exit codes, and the info listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testkit::ProgramRun;

// Several tests read exact values out of this scene, so a change here can break checks further
// down. persp is the only camera that may be rendered, since topShape sets renderable to false, so
// picking top by option gives a visibly different result. probe.translateX starts at 1.5 and is
// the value the test translator is asked to write out.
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

// Each test runs the program in a scratch folder of its own.
class Program : public testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each TEST_F, so several tests can write
    // small.json without meeting each other's files.
    testkit::ScratchDir dir;

    // The scratch folder is the program's working directory, so a relative output name such as
    // shot.txt lands where the test reads it back through dir. Leaving pluginPath out passes an
    // empty optional, which differs from passing an empty string.
    ProgramRun run(const std::vector<std::string>& args,
                   std::optional<std::string> pluginPath = std::nullopt) const {
        testkit::RunOptions options;
        options.workingDirectory = dir.path();
        options.pluginPath = std::move(pluginPath);
        return testkit::runProgram(args, options);
    }

    std::string writeScene(const std::string& name, const std::string& text) const {
        return dir.write(name, text);
    }
};

TEST_F(Program, TranslatorsListsWhatThePluginRegistered) {
    const ProgramRun r = run({"translators", "--plugin", TEST_PLUGIN});
    // ASSERT ends the test here when the run fails, so the searches below do not add noise; the
    // program's error output is printed as the reason.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("TestTranslator\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("options script: testTranslatorOptions"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("default options: \"frames=1;fail=0\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("vendor Test Vendor, version 1.2"), std::string::npos) << r.out;

    // Found through ORVANE_PLUGIN_PATH as well (an empty and a missing folder in the list).
    const ProgramRun found = run({"translators"}, "::/nonexistent:" + std::string(TEST_PLUGIN_DIR));
    // The list splits at its colons into two empty entries, a folder that does not exist and the
    // real plug-in folder. Exit code 0 shows that the first three do not stop the search.
    ASSERT_EQ(found.exitCode, 0) << found.err;
    EXPECT_NE(found.out.find("TestTranslator"), std::string::npos) << found.out;
}

TEST_F(Program, RefusedPluginsSayWhy) {
    struct Case {
        std::string path, fragment;
    };
    // The cases fail at successive stages: the file cannot be opened, it opens but lacks the entry
    // points, and it has them but reports interface version 199 where 200 is wanted.
    const Case cases[] = {
        {(dir / "missing.so").string(), "cannot load plug-in"},
        {NO_ENTRY_PLUGIN, "has no initializePlugin or uninitializePlugin entry point"},
        {OLD_VERSION_PLUGIN, "was built for interface version 199; this host speaks 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramRun r = run({"translators", "--plugin", c.path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("orvane: "), std::string::npos) << r.err;
        // The path has to be in the message too, so that a user who loads several plug-ins can
        // tell which one was refused.
        EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    }
    // In a plug-in folder a refused library is a warning and the good one still loads.
    fs::create_directories(dir / "mixed");
    // The refused library is the only file in this folder; the good one comes from the second
    // folder of the list.
    fs::copy_file(OLD_VERSION_PLUGIN, dir / "mixed" / "old.so");
    // The folder with the refused library comes first, so the good plug-in is found only if
    // loading goes on after the refusal.
    const ProgramRun mixed = run({"translators"}, (dir / "mixed").string() + ":" + TEST_PLUGIN_DIR);
    // A plug-in named with --plugin ends the run with 1 when refused, as above; one met in a
    // searched folder leaves the exit code at 0.
    EXPECT_EQ(mixed.exitCode, 0);
    EXPECT_NE(mixed.err.find("warning: plug-in"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.out.find("TestTranslator"), std::string::npos) << mixed.out;
}

TEST_F(Program, ExportRunsTheWriterWithMergedOptionsAndReportsTheFile) {
    const std::string scene = writeScene("small.json", SmallScene);
    const ProgramRun r =
        run({"export", scene, "-o", "shot.txt", "--plugin", TEST_PLUGIN, "--translator",
             "TestTranslator", "--options", "probe=probe.translateX;frames=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "wrote shot.txt\n");
    EXPECT_EQ(r.err, "");  // not a terminal: no progress bar
    const std::string written = testkit::readFile(dir / "shot.txt");
    // Options are joined, not merged key by key: the defaults "frames=1;fail=0" come first, then
    // the command line's text unchanged. That is why frames appears twice.
    EXPECT_NE(written.find("options=frames=1;fail=0;probe=probe.translateX;frames=1\n"),
              std::string::npos)
        << written;
    // No --camera is given, so this is the camera the export picks by itself.
    EXPECT_NE(written.find("camera=|persp|perspShape\n"), std::string::npos) << written;
    EXPECT_NE(written.find("probe=1.5"), std::string::npos) << written;
}

// The scene's own options come after the translator's defaults and before the command line's.
TEST_F(Program, ExportReadsTheScenesOptionsBeforeTheCommandLines) {
    std::string text = SmallScene;
    // The 13 is the length of the searched text, "version": 1, with its quotes and comma. If
    // SmallScene were reworded so that find fails, replace would throw std::out_of_range and the
    // test would fail here, not run on an unchanged scene.
    text.replace(
        text.find(R"("version": 1,)"), 13,
        R"("version": 1, "settings": {"exportOptions": "frames=2;probe=probe.translateX"},)");
    const std::string scene = writeScene("options.json", text);
    const ProgramRun r = run({"export", scene, "-o", "options.txt", "--plugin", TEST_PLUGIN,
                              "--translator", "TestTranslator", "--options", "frames=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string written = testkit::readFile(dir / "options.txt");
    // Three sources in a row: the defaults "frames=1;fail=0", the scene's
    // "frames=2;probe=probe.translateX", then the command line's "frames=1".
    EXPECT_NE(written.find("options=frames=1;fail=0;frames=2;probe=probe.translateX;frames=1\n"),
              std::string::npos)
        << written;
}

TEST_F(Program, ExportWithSetAndCameraAndManyFiles) {
    const std::string scene = writeScene("small.json", SmallScene);
    // The options are given in the joined form --options=VALUE here, while the tests above pass
    // the value as a separate argument, so both spellings are covered.
    const ProgramRun r =
        run({"export", scene, "-o", "seq.txt", "--plugin", TEST_PLUGIN, "--translator",
             "TestTranslator", "--options=frames=3;probe=probe.translateX", "--set",
             "probe.translateX=-4.25", "--camera", "top"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The default frames=1 is followed by frames=3 and three files come out, so the later entry
    // wins. The number goes before the extension, padded to four digits: seq.txt becomes
    // seq.0001.txt.
    EXPECT_EQ(r.out, "wrote 3 files: seq.0001.txt ... seq.0003.txt\n");
    // Reading the second file shows that the camera and the changed attribute hold beyond the
    // first frame.
    const std::string written = testkit::readFile(dir / "seq.0002.txt");
    EXPECT_NE(written.find("camera=|top|topShape\n"), std::string::npos) << written;
    EXPECT_NE(written.find("probe=-4.25"), std::string::npos) << written;
}

TEST_F(Program, ExportFailuresAndUsageErrors) {
    const std::string scene = writeScene("small.json", SmallScene);
    // The mesh declares one polygon of three corners but gives no polygonConnects, hence the "has
    // 0 corners" in the expected message.
    const std::string bad = writeScene("bad.json", R"({"format": "orvane-scene", "version": 1,
        "nodes": [{"type": "mesh", "name": "m", "attributes": {"polygonCounts": [3]}}]})");
    const std::vector<std::string> test = {"--plugin", TEST_PLUGIN, "--translator",
                                           "TestTranslator"};
    // Status 1 stands for work that failed, such as an unreadable scene or a failing writer; 2
    // stands for a command line that cannot be understood.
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
        // Only export gets the plug-in arguments; the "bake" case is run exactly as written.
        if (args[0] == "export") args.insert(args.end(), test.begin(), test.end());
        // Drops the trailing "--translator TestTranslator" so that the case's own "--translator
        // Nothing" is the only one. The plug-in arguments stay, so a translator is registered and
        // the name alone is at fault.
        if (std::string(c.what) == "no such translator") args.erase(args.end() - 2, args.end());
        const ProgramRun r = run(args);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Program, HelpOnEveryCommand) {
    for (const char* command : {"export", "info", "translators", "render", "farm"}) {
        SCOPED_TRACE(command);
        const ProgramRun r = run({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        // rfind with position 0 can match only at the start of the text, so the usage line must
        // come first in the output.
        EXPECT_EQ(r.out.rfind(std::string("usage: orvane ") + command, 0), 0u) << r.out;
    }
    const ProgramRun top = run({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_NE(top.out.find("export"), std::string::npos);
    // Running with no arguments counts as a usage error, unlike asking for --help.
    EXPECT_EQ(run({}).exitCode, 2);
}

TEST_F(Program, InfoDescribesTheScene) {
    const std::string scene = writeScene("small.json", SmallScene);
    const ProgramRun r = run({"info", scene});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Some of these values are defaults that SmallScene does not set, such as the 35 mm focal
    // length of perspShape, the film aperture and the step of 1. Others come from it directly,
    // such as 70 mm, 320 x 240 and the range 1 to 3.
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
    // Each text is searched for in the whole output, so the order of the lines is not checked.
    for (const char* line : expected)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    const ProgramRun bad = run({"info", "nowhere.json"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("nowhere.json: cannot open"), std::string::npos) << bad.err;
}

}  // namespace
