// How the content of small interchange files lands in the scene.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "host/import/scene_import.h"
#include "tests/import/import_files.h"

namespace {

using namespace orvane;
using namespace import_test;
using nlohmann::json;

constexpr double Pi = std::numbers::pi;

// A unit square in the XY plane as glTF mesh 0 (one primitive).
int addSquare(Gltf& gltf) {
    const int positions = gltf.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3");
    const int corners = gltf.indices({0, 1, 2, 0, 2, 3});
    gltf.doc["meshes"].push_back(
        {{"primitives", {{{"attributes", {{"POSITION", positions}}}, {"indices", corners}}}}});
    return static_cast<int>(gltf.doc["meshes"].size() - 1);
}

int addNode(Gltf& gltf, json node, bool topLevel = true) {
    gltf.doc["nodes"].push_back(std::move(node));
    const int index = static_cast<int>(gltf.doc["nodes"].size() - 1);
    if (topLevel) gltf.doc["scenes"][0]["nodes"].push_back(index);
    return index;
}

json quaternion(double x, double y, double z, double degrees) {
    const double half = degrees * Pi / 360, length = std::sqrt(x * x + y * y + z * z);
    return {std::sin(half) * x / length, std::sin(half) * y / length, std::sin(half) * z / length,
            std::cos(half)};
}

Matrix localMatrix(Node transform) { return TransformFn(transform).transformation().asMatrix(); }

Vector worldDirection(Node shape, const Vector& local) {
    DagPath path;
    EXPECT_TRUE(ok(DagNodeFn(shape).getPath(path)));
    return transformDirection(local, path.inclusiveMatrix());
}

void expectNear(const Vector& actual, const Vector& expected, double tolerance = 1e-5) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class ImportTest : public ::testing::Test {
  protected:
    void SetUp() override { Scene::current().clear(); }

    void import(const std::string& file) {
        std::string error;
        ASSERT_TRUE(importScene(Scene::current(), file, error)) << error;
    }

    ScratchDir dir;
};

// Every node's local matrix must be the file's, whether it went into translate, rotate and scale
// or, for shear, into "matrix". Assimp's own reading of the file is the reference.
TEST_F(ImportTest, LocalMatricesAreTheFilesOwn) {
    struct Case {
        const char* name;
        json node;
    };
    const Case cases[] = {
        {"plain",
         {{"translation", {1, 2, 3}}, {"rotation", quaternion(1, 2, 3, 50)}, {"scale", {2, 3, 4}}}},
        {"quarterTurnY", {{"rotation", quaternion(0, 1, 0, 90)}}},
        {"gimbalDown", {{"rotation", quaternion(0, 1, 0, -90)}, {"translation", {0, 1, 0}}}},
        {"halfTurn", {{"rotation", quaternion(1, 1, 0, 180)}}},
        {"mirrored", {{"scale", {-1, 2, 1}}, {"rotation", quaternion(0, 0, 1, 30)}}},
        {"sheared", {{"matrix", {1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}}}},
    };
    Gltf gltf;
    const int square = addSquare(gltf);
    for (const Case& c : cases) {
        json node = c.node;
        node["name"] = c.name;
        node["mesh"] = square;
        addNode(gltf, node);
    }
    const std::string file = dir.write("nodes.gltf", gltf.text());
    import(file);

    Assimp::Importer reference;
    const aiScene* ai = reference.ReadFile(file, 0);
    ASSERT_NE(ai, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const aiNode* node = ai->mRootNode->FindNode(c.name);
        ASSERT_NE(node, nullptr);
        const Node transform = named(c.name);
        ASSERT_FALSE(transform.isNull());
        const Matrix actual = localMatrix(transform);
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned col = 0; col < 4; ++col)
                EXPECT_NEAR(actual(r, col), node->mTransformation[col][r], 1e-5) << r << "," << col;
    }
    // Plain transformations stay editable as components.
    const Double3 translate = double3(named("plain"), "translate");
    const Double3 scale = double3(named("plain"), "scale");
    EXPECT_EQ(translate, (Double3{1, 2, 3}));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(scale[i], i + 2.0, 1e-6);
}

// A mesh that two nodes use is one shape under both; a node with two meshes gets two shapes.
TEST_F(ImportTest, SharedMeshIsOneShapeUnderEveryNodeThatUsesIt) {
    Gltf gltf;
    const int square = addSquare(gltf);
    const int child =
        addNode(gltf, {{"name", "child"}, {"mesh", square}, {"translation", {0, 0, 5}}}, false);
    addNode(
        gltf,
        {{"name", "parent"}, {"mesh", square}, {"translation", {10, 0, 0}}, {"children", {child}}});
    json twoParts = gltf.doc["meshes"][square];
    twoParts["primitives"].push_back(twoParts["primitives"][0]);
    gltf.doc["meshes"].push_back(twoParts);
    addNode(gltf, {{"name", "pair"}, {"mesh", 1}});
    import(dir.write("shared.gltf", gltf.text()));

    const Node shape = named("parentShape");
    ASSERT_FALSE(shape.isNull());
    DagPathArray paths;
    ASSERT_TRUE(ok(DagNodeFn(shape).getAllPaths(paths)));
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].fullPathName().str(), "|parent|parentShape");
    EXPECT_EQ(paths[1].fullPathName().str(), "|parent|child|parentShape");
    expectNear(transformPoint({0, 0, 0}, paths[1].inclusiveMatrix()), {10, 0, 5});

    EXPECT_EQ(DagNodeFn(named("pair")).childCount(), 2u);
    EXPECT_EQ(nodesOf(Fn::Mesh).size(), 3u);
}

// Positions are welded across faces while normals and UVs keep their own value at every corner;
// lines are left out; each material becomes a shader of its shading model in its own group.
TEST_F(ImportTest, ObjPolygonsNormalsUVsAndMaterials) {
    dir.write("looks.mtl",
              "newmtl shiny\nKd 0.5 0.25 0.125\nillum 2\n"
              "newmtl matte\nKd 0.1 0.2 0.3\nillum 1\n"
              "newmtl unused\nKd 1 1 1\n");
    const std::string file = dir.write("quad.obj",
                                       "mtllib looks.mtl\n"
                                       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0.5 0\nv 5 5 5\n"
                                       "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
                                       "vn 0 0 1\nvn 0 0.6 0.8\n"
                                       "usemtl shiny\n"
                                       "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
                                       "f 2/5/2 5/5/2 3/5/2\n"
                                       "l 1 5\n"
                                       "usemtl matte\n"
                                       "f 6/1/1 5/2/1 3/3/1\n");
    import(file);

    const NodeArray meshes = nodesOf(Fn::Mesh);
    ASSERT_EQ(meshes.size(), 2u);
    struct Corner {
        Point position;
        FloatVector normal;
        float u, v;
    };
    auto corners = [](Node mesh) {
        const MeshFn fn(mesh);
        std::vector<Corner> out;
        for (std::size_t i = 0; i < fn.polygonConnects().size(); ++i) {
            const int uv = fn.uvIds().at(i);
            out.push_back({fn.points().at(fn.polygonConnects()[i]),
                           fn.normals().at(fn.normalIds().at(i)), fn.uValues().at(uv),
                           fn.vValues().at(uv)});
        }
        return out;
    };

    Node shiny = meshes[0], matte = meshes[1];
    if (MeshFn(shiny).numPolygons() != 2) std::swap(shiny, matte);
    const MeshFn fn(shiny);
    EXPECT_EQ(fn.polygonCounts(), (IntArray{4, 3}));
    EXPECT_EQ(fn.numVertices(), 5);  // the triangle shares two corners with the quad
    const std::vector<Corner> expected = {{{0, 0, 0}, {0, 0, 1}, 0, 0},
                                          {{1, 0, 0}, {0, 0, 1}, 1, 0},
                                          {{1, 1, 0}, {0, 0, 1}, 1, 1},
                                          {{0, 1, 0}, {0, 0, 1}, 0, 1},
                                          {{1, 0, 0}, {0, 0.6f, 0.8f}, 0.5f, 0.5f},
                                          {{2, 0.5, 0}, {0, 0.6f, 0.8f}, 0.5f, 0.5f},
                                          {{1, 1, 0}, {0, 0.6f, 0.8f}, 0.5f, 0.5f}};
    const std::vector<Corner> actual = corners(shiny);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("corner " + std::to_string(i));
        expectNear({actual[i].position.x, actual[i].position.y, actual[i].position.z},
                   {expected[i].position.x, expected[i].position.y, expected[i].position.z});
        expectNear({actual[i].normal.x, actual[i].normal.y, actual[i].normal.z},
                   {expected[i].normal.x, expected[i].normal.y, expected[i].normal.z});
        EXPECT_FLOAT_EQ(actual[i].u, expected[i].u);
        EXPECT_FLOAT_EQ(actual[i].v, expected[i].v);
    }

    struct Look {
        Node mesh;
        Fn type;
        Color color;
    };
    for (const Look& look : {Look{shiny, Fn::Phong, {0.5f, 0.25f, 0.125f}},
                             Look{matte, Fn::Lambert, {0.1f, 0.2f, 0.3f}}}) {
        SelectionList list;
        ASSERT_TRUE(ok(list.add(look.mesh)));
        NodeArray sets;
        ASSERT_TRUE(ok(getAssociatedSets(list, sets)));
        ASSERT_EQ(sets.size(), 1u);
        ASSERT_TRUE(sets[0].hasFn(Fn::ShadingGroup));
        PlugArray sources;
        ASSERT_TRUE(
            DependNodeFn(sets[0]).findPlug("surfaceShader").connectedTo(sources, true, false));
        ASSERT_EQ(sources.size(), 1u);
        const Node shader = sources[0].node();
        EXPECT_EQ(shader.apiType(), look.type) << nameOf(shader);
        const Color color = LambertShaderFn(shader).color();
        EXPECT_FLOAT_EQ(color.r, look.color.r);
        EXPECT_FLOAT_EQ(color.g, look.color.g);
        EXPECT_FLOAT_EQ(color.b, look.color.b);
    }
    EXPECT_EQ(nodesOf(Fn::ShadingGroup).size(), 2u);  // none for the unused material
}

// Without a camera or light in the file, a camera that sees all of the bounds becomes the
// active camera, and a light is added.
TEST_F(ImportTest, AddedCameraSeesTheWholeModel) {
    import(dir.write("box.obj",
                     "v -3 0 10\nv 7 0 10\nv 7 2 10\nv -3 2 10\nv -3 0 14\nv 7 0 14\nv 7 2 14\n"
                     "f 1 2 3 4\nf 5 6 7\n"));
    ASSERT_EQ(nodesOf(Fn::Camera).size(), 1u);
    EXPECT_EQ(nodesOf(Fn::DirectionalLight).size(), 1u);
    const DagPath camera = Scene::current().activeCamera();
    ASSERT_TRUE(camera.isValid());
    const CameraFn fn(camera);
    const Matrix worldToCamera = camera.inclusiveMatrix().inverse();
    const double tanX = std::tan(fn.horizontalFieldOfView() / 2);
    const double tanY = std::tan(fn.verticalFieldOfView() / 2);
    for (double x : {-3.0, 7.0})
        for (double y : {0.0, 2.0})
            for (double z : {10.0, 14.0}) {
                const Vector p = transformPoint({x, y, z}, worldToCamera);
                SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
                ASSERT_LT(p.z, 0);
                EXPECT_LE(std::abs(p.x / p.z), tanX);
                EXPECT_LE(std::abs(p.y / p.z), tanY);
                EXPECT_GT(-p.z, fn.nearClippingPlane());
                EXPECT_LT(-p.z, fn.farClippingPlane());
            }
    bool animation = true;
    ASSERT_TRUE(
        ok(DependNodeFn(named("defaultRenderGlobals")).findPlug("animation").getValue(animation)));
    EXPECT_FALSE(animation);
}

// Cameras: field of view, film aspect, clipping, orthographic width and the direction they look
// in all survive; the file's lights are used as they are and no camera or light is added.
TEST_F(ImportTest, CamerasAndLightsKeepTheirOptics) {
    Gltf gltf;
    gltf.doc["cameras"] = {
        {{"type", "perspective"},
         {"perspective", {{"yfov", 0.5}, {"aspectRatio", 1.5}, {"znear", 0.25}, {"zfar", 300}}}},
        {{"type", "orthographic"},
         {"orthographic", {{"xmag", 3}, {"ymag", 2}, {"znear", 1}, {"zfar", 50}}}}};
    gltf.doc["extensionsUsed"] = {"KHR_lights_punctual"};
    gltf.doc["extensions"]["KHR_lights_punctual"]["lights"] = {
        {{"type", "spot"},
         {"color", {1, 0.5, 0.25}},
         {"intensity", 4},
         {"spot", {{"innerConeAngle", 0.2}, {"outerConeAngle", 0.6}}}}};
    addSquare(gltf);
    addNode(gltf, {{"name", "model"}, {"mesh", 0}});
    addNode(gltf, {{"name", "lens"}, {"camera", 0}, {"rotation", quaternion(0, 1, 0, 90)}});
    addNode(gltf, {{"name", "flat"}, {"camera", 1}});
    addNode(gltf, {{"name", "spot"},
                   {"rotation", quaternion(1, 0, 0, -90)},
                   {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
    const std::string file = dir.write("optics.gltf", gltf.text());
    import(file);

    Assimp::Importer reference;
    const aiScene* ai = reference.ReadFile(file, 0);
    ASSERT_NE(ai, nullptr);
    ASSERT_EQ(ai->mNumCameras, 2u);

    EXPECT_EQ(nodesOf(Fn::Camera).size(), 2u);
    EXPECT_EQ(nodesOf(Fn::Light).size(), 1u);
    EXPECT_EQ(Scene::current().activeCamera().fullPathName().str(), "|lens|lensShape");

    const CameraFn lens(named("lensShape"));
    EXPECT_NEAR(lens.horizontalFieldOfView(), ai->mCameras[0]->mHorizontalFOV, 1e-6);
    EXPECT_NEAR(lens.aspectRatio(), 1.5, 1e-9);
    EXPECT_NEAR(lens.horizontalFilmAperture(), 1.417, 1e-12);
    EXPECT_NEAR(lens.nearClippingPlane(), 0.25, 1e-6);
    EXPECT_NEAR(lens.farClippingPlane(), 300, 1e-4);
    EXPECT_FALSE(lens.isOrtho());
    expectNear(worldDirection(named("lensShape"), {0, 0, -1}), {-1, 0, 0});

    const CameraFn flat(named("flatShape"));
    EXPECT_TRUE(flat.isOrtho());
    EXPECT_NEAR(flat.orthoWidth(), 6, 1e-6);  // glTF's xmag is half the width

    const Node spot = named("spotShape");
    ASSERT_TRUE(spot.hasFn(Fn::SpotLight));
    const SpotLightFn light(spot);
    // glTF measures cone angles from the axis; ours are the full cone plus a penumbra per side.
    EXPECT_NEAR(light.coneAngle(), 0.4, 1e-6);
    EXPECT_NEAR(light.penumbraAngle(), 0.4, 1e-6);
    EXPECT_FLOAT_EQ(light.intensity(), 4);
    EXPECT_FLOAT_EQ(light.color().r, 1);
    EXPECT_FLOAT_EQ(light.color().g, 0.5);
    EXPECT_FLOAT_EQ(light.color().b, 0.25);
    expectNear(worldDirection(spot, {0, 0, -1}), {0, -1, 0});
}

// Node channels become keys at the file's rate; rotations are unwrapped so that a full turn keyed
// in quarters keeps turning instead of jumping back.
TEST_F(ImportTest, AnimationBecomesKeysInTheNearestTimeUnit) {
    Gltf gltf;
    addSquare(gltf);
    addNode(gltf, {{"name", "spinner"}, {"mesh", 0}});
    std::vector<float> turns;
    for (double degrees : {0, 90, 180, 270, 360})
        for (const auto& q : quaternion(0, 1, 0, degrees)) turns.push_back(q.get<float>());
    const int times = gltf.floats({0, 0.5, 1, 1.5, 2}, "SCALAR");
    const int rotations = gltf.floats(turns, "VEC4");
    const int moveTimes = gltf.floats({0, 2}, "SCALAR");
    const int moves = gltf.floats({0, 0, 0, 0, 0, 10}, "VEC3");
    gltf.doc["animations"] = {
        {{"samplers",
          {{{"input", times}, {"output", rotations}}, {{"input", moveTimes}, {"output", moves}}}},
         {"channels",
          {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "rotation"}}}},
           {{"sampler", 1}, {"target", {{"node", 0}, {"path", "translation"}}}}}}}};
    import(dir.write("spin.gltf", gltf.text()));

    Scene& scene = Scene::current();
    EXPECT_EQ(scene.timeUnit(), TimeUnit::Film);  // glTF counts milliseconds; no unit is near
    EXPECT_EQ(scene.playbackStart(), 0);
    EXPECT_EQ(scene.playbackEnd(), 48);
    const Node spinner = named("spinner");
    for (const auto& [frame, degrees] : std::vector<std::pair<double, double>>{
             {0, 0}, {6, 45}, {12, 90}, {24, 180}, {36, 270}, {48, 360}}) {
        ASSERT_TRUE(ok(viewFrame(Time(frame, TimeUnit::Film))));
        EXPECT_NEAR(double3(spinner, "rotate")[1], degrees, 1e-3) << "frame " << frame;
        EXPECT_NEAR(double3(spinner, "translate")[2], frame / 48 * 10, 1e-4) << "frame " << frame;
    }
    const DependNodeFn globals(named("defaultRenderGlobals"));
    bool animation = false;
    Time start, end;
    ASSERT_TRUE(ok(globals.findPlug("animation").getValue(animation)));
    ASSERT_TRUE(ok(globals.findPlug("startFrame").getValue(start)));
    ASSERT_TRUE(ok(globals.findPlug("endFrame").getValue(end)));
    EXPECT_TRUE(animation);
    EXPECT_EQ(start.as(TimeUnit::Film), 0);
    EXPECT_EQ(end.as(TimeUnit::Film), 48);
}

// Each refusal names the file and the trouble, and leaves the scene as it was.
TEST_F(ImportTest, RefusalsNameTheFileAndKeepTheScene) {
    Gltf nonFinite;
    // Not a NaN: assimp welds a NaN corner into another one.
    const float infinity = std::numeric_limits<float>::infinity();
    const int positions = nonFinite.floats({0, 0, 0, 1, 0, 0, 1, infinity, 0}, "VEC3");
    nonFinite.doc["meshes"].push_back(
        {{"primitives", {{{"attributes", {{"POSITION", positions}}}}}}});
    addNode(nonFinite, {{"name", "broken"}, {"mesh", 0}});
    struct Case {
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {dir.path("missing.obj"), "Unable to open file"},
        {dir.write("garbage.fbx", "this is not an FBX file\n"), ""},
        {dir.write("lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n"),
         "holds no mesh, camera or light to export"},
        {dir.write("empty.gltf", Gltf().text()), "holds no mesh, camera or light to export"},
        {dir.write("nan.gltf", nonFinite.text()), "vertex 2 has a non-finite position"},
    };
    Scene& scene = Scene::current();
    scene.createNode("transform", "keep");
    scene.setTimeUnit(TimeUnit::Pal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        EXPECT_FALSE(importScene(scene, c.file, error));
        EXPECT_EQ(error.rfind(c.file + ": ", 0), 0u) << error;
        EXPECT_GT(error.size(), c.file.size() + 2) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(named("keep").isNull());
        EXPECT_EQ(scene.timeUnit(), TimeUnit::Pal);
    }
}

// Names from files are made safe for paths, plugs and image files, and unique: a saved scene
// could not tell two nodes of one name apart.
TEST_F(ImportTest, NamesAreSafeAndUnique) {
    Gltf gltf;
    gltf.doc["cameras"] = {
        {{"type", "perspective"}, {"perspective", {{"yfov", 0.5}, {"znear", 0.1}}}}};
    addSquare(gltf);
    addNode(gltf, {{"name", "twin"}, {"mesh", 0}});
    addNode(gltf, {{"name", "twin"}, {"mesh", 0}});
    addNode(gltf, {{"name", "a|b.c/d e"}, {"camera", 0}});
    addNode(gltf, {{"name", "defaultRenderGlobals"}, {"mesh", 0}});
    addNode(gltf, {{"name", "7up"}, {"mesh", 0}});
    import(dir.write("names.gltf", gltf.text()));

    std::set<std::string> names;
    for (const Node node : Scene::current().nodes()) {
        if (node == Scene::current().world()) continue;
        EXPECT_TRUE(names.insert(nameOf(node)).second) << nameOf(node);
    }
    for (const char* name : {"twin", "twin1", "twinShape", "a_b_c_d_e", "a_b_c_d_eShape", "_7up"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_TRUE(named("defaultRenderGlobals").hasFn(Fn::RenderGlobals));
    std::string error;
    Scene reloaded;
    EXPECT_TRUE(loadSceneFromText(reloaded, sceneToText(Scene::current()), "names", error))
        << error;
}

// Like loading a scene file, importing replaces the content but not the session: the time
// observer and the files written so far stay.
TEST_F(ImportTest, SuccessKeepsTheObserverAndTheFilesWritten) {
    Scene& scene = Scene::current();
    std::vector<double> seen;
    scene.setTimeObserver([&](const Time& time) { seen.push_back(time.as(TimeUnit::Film)); });
    notifyFileWritten("earlier.rib");
    import(dir.write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    EXPECT_EQ(scene.filesWritten(), std::vector<std::string>{"earlier.rib"});
    ASSERT_TRUE(ok(viewFrame(Time(7, TimeUnit::Film))));
    EXPECT_EQ(seen, std::vector<double>{7});
    scene.setTimeObserver(nullptr);
    scene.clearFilesWritten();
}

TEST(CanImport, GoesByTheExtension) {
    const std::pair<const char*, bool> cases[] = {
        {"model.gltf", true},   {"model.glb", true},     {"MODEL.FBX", true},
        {"dir/duck.dae", true}, {"x.obj", true},         {"cube.3ds", true},
        {"cloud.ply", true},    {"scene.json", false},   {"notes.txt", false},
        {"noextension", false}, {"dir.obj/file", false}, {"", false},
    };
    for (const auto& [file, expected] : cases) EXPECT_EQ(canImport(file), expected) << file;
}

}  // namespace
