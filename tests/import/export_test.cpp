// Imported models exported to RIB by the orvane program and the Quillet plug-in, read back by the
// strict RIB reader.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/import/scene_import.h"
#include "tests/import/import_files.h"
#include "tests/support/rib_lint.h"

namespace {

using namespace orvane;
using namespace import_test;

struct ProgramRun {
    int status = -1;
    std::string out;
};

ProgramRun runProgram(const std::string& arguments) {
    ProgramRun run;
    const std::string command = "'" + std::string(ORVANE_PROGRAM) + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::size_t countOf(const riblint::Result& rib, const std::string& request) {
    return std::count_if(rib.requests.begin(), rib.requests.end(),
                         [&](const riblint::Request& r) { return r.name == request; });
}

TEST(ImportExport, ModelsOfEachFormatExportToValidRib) {
    if (modelsDir().empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
    struct Row {
        const char* file;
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
        Scene& scene = Scene::current();
        scene.clear();
        std::string error;
        ASSERT_TRUE(importScene(scene, modelsDir() + "/" + row.file, error)) << error;
        const std::string json = dir.path("scene.json");
        ASSERT_TRUE(saveScene(scene, json, error)) << error;
        const bool hasMesh = !nodesOf(Fn::Mesh).empty();

        const std::string rib = dir.path("scene.rib");
        const ProgramRun run = runProgram("export --plugin '" + std::string(QUILLET_MODULE_PATH) +
                                          "' '" + json + "' -o '" + rib + "'");
        ASSERT_EQ(run.status, 0) << run.out;
        const riblint::Result result = riblint::lintFile(rib);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(countOf(result, "FrameBegin"), row.frames);
        EXPECT_EQ(countOf(result, "WorldBegin"), row.frames);
        EXPECT_GE(countOf(result, "LightSource") + countOf(result, "AreaLightSource"), row.frames);
        if (hasMesh) {
            EXPECT_GE(countOf(result, "PointsGeneralPolygons") + countOf(result, "PointsPolygons"),
                      1u);
        }
    }
}

// The program takes model files where it takes scene files: convert writes an editable scene
// that loads back, export writes the model straight to RIB, and a file assimp can't read is refused.
TEST(ImportExport, ProgramConvertsAndExportsModelFiles) {
    if (modelsDir().empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
    ScratchDir dir;
    const std::string model = modelsDir() + "/Collada/duck.dae";
    const std::string json = dir.path("duck.json");
    ProgramRun run = runProgram("convert '" + model + "' -o '" + json + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("wrote " + json), std::string::npos) << run.out;
    std::string error;
    ASSERT_TRUE(loadScene(Scene::current(), json, error)) << error;
    EXPECT_EQ(nodesOf(Fn::Mesh).size(), 1u);

    const std::string rib = dir.path("duck.rib");
    run = runProgram("export --plugin '" + std::string(QUILLET_MODULE_PATH) + "' '" + model +
                     "' -o '" + rib + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    const riblint::Result result = riblint::lintFile(rib);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(countOf(result, "PointsGeneralPolygons"), 1u);
    EXPECT_EQ(countOf(result, "LightSource"), 1u);

    const std::string broken = dir.path("broken.fbx");
    std::FILE* f = std::fopen(broken.c_str(), "w");
    std::fputs("not an fbx file", f);
    std::fclose(f);
    run = runProgram("convert '" + broken + "' -o '" + dir.path("broken.json") + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(broken), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir.path("broken.json")));
}

}  // namespace
