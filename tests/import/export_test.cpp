// Imported models exported to RIB by the orvane program and the Quillet plug-in, read back by the
// strict RIB reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/import/scene_import.h"
#include "host/scene_file.h"
#include "tests/import/import_files.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"
#include "tools/rib_lint/rib_lint.h"

namespace {

using namespace orvane;
using namespace import_test;
using testkit::ProgramRun;
using testkit::RunOptions;

// The program's messages on both streams, in order, in `out`.
ProgramRun runProgram(const std::vector<std::string>& args) {
    RunOptions options;
    // With both streams in one string, a failed check on the exit code can show the program's
    // error text.
    options.errorsIntoOutput = true;
    return testkit::runProgram(args, options);
}

// Matches the whole request name, so counting LightSource leaves out AreaLightSource; a check that
// accepts either adds the two counts.
std::size_t countOf(const riblint::Result& rib, const std::string& request) {
    return std::count_if(rib.requests.begin(), rib.requests.end(),
                         [&](const riblint::Request& r) { return r.name == request; });
}

TEST(ImportExport, ModelsOfEachFormatExportToValidRib) {
    if (modelsDir().empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
    struct Row {
        const char* file;
        // Frames the export must write, checked as one FrameBegin and one WorldBegin per frame: 40
        // for huesitos.fbx, 121 for CameraRollAnim.3ds and 1 for the other rows.
        std::size_t frames;
    };
    const Row rows[] = {
        {"glTF2/cameras/Cameras.gltf", 1},
        {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 1},
        {"FBX/spider.fbx", 1},
        {"FBX/huesitos.fbx", 40},
        {"Collada/duck.dae", 1},
        {"Collada/lights.dae", 1},
        {"OBJ/spider.obj", 1},
        {"3DS/CameraRollAnim.3ds", 121},
        {"PLY/cube.ply", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        ScratchDir dir;
        // Has to be the current scene, because nodesOf looks there. The rows share it, so it is
        // cleared before each import.
        Scene& scene = Scene::current();
        scene.clear();
        std::string error;
        ASSERT_TRUE(importScene(scene, modelsDir() + "/" + row.file, error)) << error;
        const std::string json = (dir / "scene.json").string();
        ASSERT_TRUE(saveScene(scene, json, error)) << error;
        const bool hasMesh = !nodesOf(Fn::Mesh).empty();

        const std::string rib = (dir / "scene.rib").string();
        // The exporter runs as a program of its own and gets the scene only through the JSON file,
        // so the row also covers saving the import and reading it back.
        const ProgramRun run =
            runProgram({"export", "--plugin", QUILLET_MODULE_PATH, json, "-o", rib});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        const riblint::Result result = riblint::lintFile(rib);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(countOf(result, "FrameBegin"), row.frames);
        EXPECT_EQ(countOf(result, "WorldBegin"), row.frames);
        // At least one light per frame, of either kind. This holds for the OBJ row too, a format
        // that has no lights of its own, so one must be supplied on the way.
        EXPECT_GE(countOf(result, "LightSource") + countOf(result, "AreaLightSource"), row.frames);
        // Polygons are demanded only if the import made a mesh; a model of cameras or lights alone
        // passes without them.
        if (hasMesh) {
            EXPECT_GE(countOf(result, "PointsGeneralPolygons") + countOf(result, "PointsPolygons"),
                      1u);
        }
    }
}

// The program takes model files where it takes scene files: convert writes an editable scene
// that loads back, export writes the model straight to RIB, and a file assimp can't read is
// refused.
TEST(ImportExport, ProgramConvertsAndExportsModelFiles) {
    if (modelsDir().empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
    ScratchDir dir;
    const std::string model = modelsDir() + "/Collada/duck.dae";
    const std::string json = (dir / "duck.json").string();
    ProgramRun run = runProgram({"convert", model, "-o", json});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("wrote " + json), std::string::npos) << run.out;
    std::string error;
    // Loaded into the current scene so that nodesOf can count its meshes.
    ASSERT_TRUE(loadScene(Scene::current(), json, error)) << error;
    EXPECT_EQ(nodesOf(Fn::Mesh).size(), 1u);

    const std::string rib = (dir / "duck.rib").string();
    run = runProgram({"export", "--plugin", QUILLET_MODULE_PATH, model, "-o", rib});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const riblint::Result result = riblint::lintFile(rib);
    ASSERT_TRUE(result.ok) << result.error;
    // Exact counts here, for one mesh and one light in a single frame.
    EXPECT_EQ(countOf(result, "PointsGeneralPolygons"), 1u);
    EXPECT_EQ(countOf(result, "LightSource"), 1u);

    const std::string broken = (dir / "broken.fbx").string();
    testkit::writeFile(broken, "not an fbx file");
    // The extension says FBX but the content does not. A refusal means exit code 1, a message that
    // has the path of the input, and no output file left behind.
    run = runProgram({"convert", broken, "-o", (dir / "broken.json").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find(broken), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists((dir / "broken.json").string()));
}

}  // namespace
