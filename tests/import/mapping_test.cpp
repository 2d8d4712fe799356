// How the content of small interchange files lands in the scene.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <assimp/Importer.hpp>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "host/import/scene_import.h"
#include "host/scene_file.h"
#include "tests/import/import_files.h"
#include "tests/support/stderr_capture.h"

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

    // The light falls off with the square of the distance; where it meets the model's bounds first
    // it gives a surface of the model's material (OBJ's default, a Lambert) 0.9 of full scale.
    const NodeArray lights = nodesOf(Fn::Light);
    ASSERT_EQ(lights.size(), 1u);
    ASSERT_TRUE(lights[0].hasFn(Fn::PointLight));
    DagPath lightPath;
    ASSERT_TRUE(ok(DagNodeFn(lights[0]).getPath(lightPath)));
    const Vector at = transformPoint({0, 0, 0}, lightPath.inclusiveMatrix());
    const Vector fromCentre{at.x - 2, at.y - 1, at.z - 12};
    const Vector fromBounds{at.x - std::clamp(at.x, -3.0, 7.0), at.y - std::clamp(at.y, 0.0, 2.0),
                            at.z - std::clamp(at.z, 10.0, 14.0)};
    const double squared =
        fromBounds.x * fromBounds.x + fromBounds.y * fromBounds.y + fromBounds.z * fromBounds.z;
    const NodeArray shaders = nodesOf(Fn::Lambert);
    ASSERT_EQ(shaders.size(), 1u);
    double reflectance = 0;
    for (const char* channel : {"colorR", "colorG", "colorB"}) {
        double value = 0;
        ASSERT_TRUE(ok(DependNodeFn(shaders[0]).findPlug(channel).getValue(value)));
        reflectance = std::max(reflectance, value);
    }
    EXPECT_NEAR(LightFn(lights[0]).intensity() * reflectance / squared, 0.9, 1e-3);
    // and it lights the side the camera sees
    const Vector eye = transformPoint({0, 0, 0}, camera.inclusiveMatrix());
    EXPECT_GT(fromCentre.x * (eye.x - 2) + fromCentre.y * (eye.y - 1) + fromCentre.z * (eye.z - 12),
              0);
}

// The added camera frames the model over its animation, not just where it rests: a square that
// travels 30 units stays in view at every frame.
TEST_F(ImportTest, AddedCameraKeepsAMovingModelInView) {
    Gltf gltf;
    addSquare(gltf);
    addNode(gltf, {{"name", "traveller"}, {"mesh", 0}});
    const int times = gltf.floats({0, 2}, "SCALAR");
    const int moves = gltf.floats({0, 0, 0, 30, 0, 0}, "VEC3");
    gltf.doc["animations"] = {
        {{"samplers", {{{"input", times}, {"output", moves}}}},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}}};
    import(dir.write("travel.gltf", gltf.text()));

    const DagPath camera = Scene::current().activeCamera();
    ASSERT_TRUE(camera.isValid());
    EXPECT_EQ(nameOf(camera.node()), "cameraShape1");
    const CameraFn fn(camera);
    const double tanX = std::tan(fn.horizontalFieldOfView() / 2);
    const double tanY = std::tan(fn.verticalFieldOfView() / 2);
    const NodeArray meshes = nodesOf(Fn::Mesh);
    ASSERT_EQ(meshes.size(), 1u);
    DagPath square;
    ASSERT_TRUE(ok(DagNodeFn(meshes[0]).getPath(square)));
    for (double frame = 0; frame <= 48; frame += 8) {
        ASSERT_TRUE(ok(viewFrame(Time(frame, TimeUnit::Film))));
        const Matrix toCamera = square.inclusiveMatrix() * camera.inclusiveMatrix().inverse();
        for (const Point& corner : MeshFn(meshes[0]).points()) {
            const Vector p = transformPoint({corner.x, corner.y, corner.z}, toCamera);
            SCOPED_TRACE("frame " + std::to_string(frame) + ", corner " + std::to_string(corner.x) +
                         " " + std::to_string(corner.y));
            ASSERT_LT(p.z, 0);
            EXPECT_LE(std::abs(p.x / p.z), tanX);
            EXPECT_LE(std::abs(p.y / p.z), tanY);
        }
    }
}

// A mesh without normals gets them per corner: faces meeting at a sharp angle keep their edge,
// faces at a shallow one share a normal along it. The PLY reader shares the cube's eight
// vertices between its faces, which is where assimp's own smoothing gave each vertex one face's
// normal.
TEST_F(ImportTest, NormalsAFileLacksKeepHardEdgesAndSmoothShallowOnes) {
    import(dir.write("cube.ply",
                     "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\n"
                     "property float z\nelement face 6\nproperty list uchar int vertex_index\n"
                     "end_header\n0 0 0\n0 0 1\n0 1 1\n0 1 0\n1 0 0\n1 0 1\n1 1 1\n1 1 0\n"
                     "4 0 1 2 3\n4 7 6 5 4\n4 0 4 5 1\n4 1 5 6 2\n4 2 6 7 3\n4 3 7 4 0\n"));
    NodeArray meshes = nodesOf(Fn::Mesh);
    ASSERT_EQ(meshes.size(), 1u);
    {
        const MeshFn fn(meshes[0]);
        ASSERT_EQ(fn.polygonCounts(), (IntArray{4, 4, 4, 4, 4, 4}));
        int corner = 0;
        for (int face = 0; face < 6; ++face, corner += 4) {
            // Each face lies in one plane of the unit cube and faces out of it.
            const auto& c = fn.points();
            const auto& ids = fn.polygonConnects();
            const Point& a = c[ids[corner]];
            const Point& b = c[ids[corner + 2]];
            const Vector outward{a.x == b.x ? a.x * 2 - 1 : 0, a.y == b.y ? a.y * 2 - 1 : 0,
                                 a.z == b.z ? a.z * 2 - 1 : 0};
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE("face " + std::to_string(face) + " corner " + std::to_string(k));
                const FloatVector n = fn.normals().at(fn.normalIds().at(corner + k));
                expectNear({n.x, n.y, n.z}, outward);
            }
        }
    }

    // Two quads folded by 20 degrees along x = 1.
    Scene::current().clear();
    const double c = std::cos(20 * Pi / 180), s = std::sin(20 * Pi / 180);
    import(dir.write("fold.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv " + std::to_string(1 + c) +
                                     " 0 " + std::to_string(-s) + "\nv " + std::to_string(1 + c) +
                                     " 1 " + std::to_string(-s) + "\nf 1 2 3 4\nf 2 5 6 3\n"));
    meshes = nodesOf(Fn::Mesh);
    ASSERT_EQ(meshes.size(), 1u);
    const MeshFn fn(meshes[0]);
    auto normalAt = [&](int corner) {
        const FloatVector n = fn.normals().at(fn.normalIds().at(corner));
        return Vector{n.x, n.y, n.z};
    };
    const double half = 10 * Pi / 180;
    expectNear(normalAt(0), {0, 0, 1});                            // the first quad's own
    expectNear(normalAt(1), {std::sin(half), 0, std::cos(half)});  // on the fold: the mean
    expectNear(normalAt(4), normalAt(1));
    expectNear(normalAt(5), {std::sin(2 * half), 0, std::cos(2 * half)});  // the second quad's own
}

// A camera inside the model shows a close-up of the inside, and a light inside it lights only
// that: the camera gives way to the added one (or the file's next), the light is switched off
// (and the added light comes in when no other is left). Each with its message; a camera and a
// light outside stay as they are.
TEST_F(ImportTest, CamerasAndLightsInsideTheModelGiveWay) {
    struct Row {
        const char* what;
        std::array<double, 3> camera, light;
        const char* active;  // the camera shape used
        bool lightOn;
    };
    const Row rows[] = {
        {"both inside", {0, 0, 0.5}, {0.2, 0.3, 0}, "cameraShape1", false},
        {"both outside", {0, 0, 10}, {0, 5, 5}, "lensShape", true},
        {"camera inside, light outside", {0.5, 0, 0}, {0, 5, 5}, "cameraShape1", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Scene::current().clear();
        Gltf gltf;
        // A closed cube of side 2 about the origin, its triangles wound to face out.
        const int positions = gltf.floats(
            {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1},
            "VEC3");
        const int corners = gltf.indices({0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                          3, 6, 2, 3, 7, 6, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5});
        gltf.doc["meshes"].push_back(
            {{"primitives", {{{"attributes", {{"POSITION", positions}}}, {"indices", corners}}}}});
        gltf.doc["cameras"] = {
            {{"type", "perspective"},
             {"perspective",
              {{"yfov", 0.8}, {"aspectRatio", 1.5}, {"znear", 0.01}, {"zfar", 100}}}}};
        gltf.doc["extensionsUsed"] = {"KHR_lights_punctual"};
        gltf.doc["extensions"]["KHR_lights_punctual"]["lights"] = {
            {{"type", "point"}, {"intensity", 10}}};
        addNode(gltf, {{"name", "box"}, {"mesh", 0}});
        addNode(gltf, {{"name", "lens"}, {"camera", 0}, {"translation", row.camera}});
        addNode(gltf, {{"name", "lamp"},
                       {"translation", row.light},
                       {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
        const std::string file = dir.write("inside.gltf", gltf.text());
        testkit::StderrCapture capture;
        import(file);
        const std::string messages = capture.text();

        EXPECT_EQ(nameOf(Scene::current().activeCamera().node()), row.active);
        const bool cameraGaveWay = std::string(row.active) != "lensShape";
        EXPECT_EQ(messages.find("orvane: " + file +
                                ": camera 'lens' is not used: it sits inside "
                                "the model") != std::string::npos,
                  cameraGaveWay)
            << messages;
        bool on = true;
        ASSERT_TRUE(ok(DependNodeFn(named("lampShape")).findPlug("visibility").getValue(on)));
        EXPECT_EQ(on, row.lightOn);
        EXPECT_EQ(messages.find("light 'lamp' is switched off") != std::string::npos, !row.lightOn)
            << messages;
        EXPECT_EQ(nodesOf(Fn::Light).size(), row.lightOn ? 1u : 2u);
    }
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
    EXPECT_NEAR(lens.verticalFieldOfView(), 0.5, 1e-6);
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

// The field of view a file gives is the picture's, on the side the format measures it: glTF's
// yfov down the picture, the others' angles across it. The film fit keeps that angle whatever
// the resolution; the film gate has the file's proportions, or the default picture's (640 by 480)
// when it gives none. Clipping planes are in the file's units.
TEST_F(ImportTest, CameraFieldOfViewIsThePicturesPerFormat) {
    auto gltfCamera = [](json perspective) {
        Gltf gltf;
        gltf.doc["cameras"] = {{{"type", "perspective"}, {"perspective", perspective}}};
        addSquare(gltf);
        addNode(gltf, {{"name", "model"}, {"mesh", 0}});
        addNode(gltf, {{"name", "cam"}, {"camera", 0}, {"translation", {0, 0, 5}}});
        return gltf.text();
    };
    auto colladaCamera = [](const std::string& optics, double metre = 1) {
        return collada(metre,
                       "<camera id=\"c\" name=\"cam\"><optics><technique_common><perspective>" +
                           optics +
                           "<znear>10</znear><zfar>1000</zfar></perspective></technique_common>"
                           "</optics></camera>",
                       "", "<node id=\"cam\" name=\"cam\"><instance_camera url=\"#c\"/></node>");
    };
    const std::string fbxCamera =
        fbx("NodeAttribute: 1, \"NodeAttribute::cam\", \"Camera\" {\n Properties70:  {\n"
            "  P: \"FieldOfView\", \"FieldOfView\", \"\", \"A\",40\n"
            "  P: \"AspectWidth\", \"double\", \"Number\", \"\",800\n"
            "  P: \"AspectHeight\", \"double\", \"Number\", \"\",400\n"
            "  P: \"NearPlane\", \"double\", \"Number\", \"\",10\n"
            "  P: \"FarPlane\", \"double\", \"Number\", \"\",1000\n }\n TypeFlags: \"Camera\"\n}\n"
            "Model: 2, \"Model::cam\", \"Camera\" {\n Version: 232\n}\n",
            " C: \"OO\",1,2\n C: \"OO\",2,0\n");
    const double degree = Pi / 180;
    auto across = [](double angle, double aspect) {
        return 2 * std::atan(std::tan(angle / 2) * aspect);
    };
    struct Row {
        const char* name;
        const char* file;
        std::string text;
        int fit;
        double horizontal, vertical;  // angles of the film gate, radians
        double nearClip, farClip;
    };
    const Row rows[] = {
        {"glTF yfov, square", "square.gltf",
         gltfCamera({{"yfov", 0.5}, {"aspectRatio", 1.0}, {"znear", 10}, {"zfar", 1000}}), 2, 0.5,
         0.5, 10, 1000},
        {"glTF yfov, wide", "wide.gltf",
         gltfCamera({{"yfov", 0.5}, {"aspectRatio", 2.0}, {"znear", 10}, {"zfar", 1000}}), 2,
         across(0.5, 2), 0.5, 10, 1000},
        {"glTF yfov alone", "alone.gltf",
         gltfCamera({{"yfov", 0.5}, {"znear", 10}, {"zfar", 1000}}), 2, across(0.5, 4.0 / 3), 0.5,
         10, 1000},
        {"Collada xfov and aspect", "xfov.dae",
         colladaCamera("<xfov>40</xfov><aspect_ratio>2</aspect_ratio>"), 1, 40 * degree,
         across(40 * degree, 0.5), 10, 1000},
        {"Collada yfov and aspect", "yfov.dae",
         colladaCamera("<yfov>30</yfov><aspect_ratio>2</aspect_ratio>"), 1, across(30 * degree, 2),
         30 * degree, 10, 1000},
        {"Collada xfov alone", "alone.dae", colladaCamera("<xfov>40</xfov>"), 1, 40 * degree,
         across(40 * degree, 0.75), 10, 1000},
        {"Collada in centimetres", "cm.dae", colladaCamera("<xfov>40</xfov>", 0.01), 1, 40 * degree,
         across(40 * degree, 0.75), 0.1, 10},
        {"FBX", "camera.fbx", fbxCamera, 1, 40 * degree, across(40 * degree, 0.5), 10, 1000},
        {"3DS", "camera.3ds", threeDs({{"cam", {0, -10, 0}, {0, 0, 0}, 2400.0f / 45}}, {}), 1,
         45 * degree, across(45 * degree, 0.75), 0.1, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scene::current().clear();
        import(dir.write(row.file, row.text));
        const Node shape = named("camShape");
        ASSERT_FALSE(shape.isNull());
        EXPECT_EQ(Scene::current().activeCamera().node(), shape);
        const CameraFn camera(shape);
        EXPECT_EQ(camera.filmFit(), row.fit);
        EXPECT_NEAR(camera.horizontalFieldOfView(), row.horizontal, 1e-5);
        EXPECT_NEAR(camera.verticalFieldOfView(), row.vertical, 1e-5);
        EXPECT_NEAR(camera.nearClippingPlane(), row.nearClip, 1e-5 * row.nearClip);
        EXPECT_NEAR(camera.farClippingPlane(), row.farClip, 1e-5 * row.farClip);
    }
}

// A 3DS file without keyframes gives a camera's place and target in its own chunk only; the
// camera sits there, aims at the target and keeps the file's Z up.
TEST_F(ImportTest, ThreeDsCameraSitsWhereItsChunkSays) {
    import(dir.write("placed.3ds", threeDs({{ "cam", {3, -10, 2}, { 0, 0, 0 } }}, {})));
    DagPath path;
    ASSERT_TRUE(ok(DagNodeFn(named("camShape")).getPath(path)));
    const Matrix toWorld = path.inclusiveMatrix();
    // The file's Z up becomes our Y up: (x, y, z) lands at (x, z, -y).
    expectNear(transformPoint({0, 0, 0}, toWorld), {3, 2, 10});
    const double length = std::sqrt(3.0 * 3 + 2 * 2 + 10 * 10);
    expectNear(transformDirection({0, 0, -1}, toWorld), {-3 / length, -2 / length, -10 / length});
    const Vector right = transformDirection({1, 0, 0}, toWorld);
    EXPECT_NEAR(right.y, 0, 1e-6);  // no roll
    EXPECT_GT(transformDirection({0, 1, 0}, toWorld).y, 0.9);
}

// Where assimp loses what the file said of a camera, the camera is left out with a message; the
// model is framed by an added camera when no other camera of the file is left.
TEST_F(ImportTest, CamerasAssimpCannotReadAreLeftOutWithAMessage) {
    const std::string yfovOnly =
        "<camera id=\"c\" name=\"lost\"><optics><technique_common><perspective><yfov>30</yfov>"
        "<znear>1</znear><zfar>100</zfar></perspective></technique_common></optics></camera>";
    const std::string good =
        "<camera id=\"g\" name=\"good\"><optics><technique_common><perspective><xfov>40</xfov>"
        "<znear>1</znear><zfar>100</zfar></perspective></technique_common></optics></camera>";
    const std::string lostNode =
        "<node id=\"lost\" name=\"lost\"><instance_camera url=\"#c\"/></node>";
    const std::string goodNode =
        "<node id=\"good\" name=\"good\"><instance_camera url=\"#g\"/></node>";
    struct Row {
        const char* file;
        std::string text;
        const char* active;  // the camera shape used
        const char* message;
        bool framed;
    };
    const Row rows[] = {
        {"yfov.dae", collada(1, yfovOnly, "", lostNode), "cameraShape1",
         "camera 'lost' is left out: assimp reads no horizontal field of view for it", true},
        {"target.3ds", threeDs({{"lost", {3, -10, 2}, {0, 0, 0}, 2400.0f / 45, true}}, {}),
         "cameraShape1",
         "camera 'lost' is left out: assimp gives no direction for it (a 3DS target camera "
         "without its target)",
         true},
        {"two.dae", collada(1, yfovOnly + good, "", lostNode + goodNode), "goodShape",
         "camera 'lost' is left out", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Scene::current().clear();
        const std::string file = dir.write(row.file, row.text);
        testkit::StderrCapture capture;
        import(file);
        const std::string messages = capture.text();
        EXPECT_NE(messages.find("orvane: " + file + ": " + row.message), std::string::npos)
            << messages;
        EXPECT_EQ(messages.find("frames the model") != std::string::npos, row.framed) << messages;
        EXPECT_TRUE(named("lostShape").isNull());
        EXPECT_EQ(nameOf(Scene::current().activeCamera().node()), row.active);
    }
}

// Intensities are for our lights: their strength at unit distance, falling off with the square
// of the distance. Each format's strength and falloff turn into that, exactly where the falloff
// is the square's, and otherwise so that the file's strength is met at the model (here the unit
// box standing in for a file without meshes, centred on the origin).
TEST_F(ImportTest, LightStrengthBecomesIntensityAtUnitDistance) {
    auto gltfLight = [](json light) {
        Gltf gltf;
        gltf.doc["extensionsUsed"] = {"KHR_lights_punctual"};
        gltf.doc["extensions"]["KHR_lights_punctual"]["lights"] = {light};
        addNode(gltf, {{"name", "lamp"},
                       {"translation", {0, 0, 10}},
                       {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
        return gltf.text();
    };
    auto colladaLight = [](const std::string& attenuation, double metre = 1, double distance = 10) {
        return collada(metre, "",
                       "<light id=\"l\" name=\"lamp\"><technique_common><point><color>2 1 0.5"
                       "</color>" +
                           attenuation + "</point></technique_common></light>",
                       "<node id=\"lamp\" name=\"lamp\"><translate>0 0 " +
                           std::to_string(distance) +
                           "</translate><instance_light url=\"#l\"/></node>");
    };
    auto fbxLight = [](int decayType, double decayStart) {
        return fbx(
            "NodeAttribute: 1, \"NodeAttribute::lamp\", \"Light\" {\n Properties70:  {\n"
            "  P: \"LightType\", \"enum\", \"\", \"\",0\n"
            "  P: \"Color\", \"Color\", \"\", \"A\",1,0.5,0.25\n"
            "  P: \"Intensity\", \"Number\", \"\", \"A\",200\n"
            "  P: \"DecayType\", \"enum\", \"\", \"\"," +
                std::to_string(decayType) + "\n  P: \"DecayStart\", \"double\", \"Number\", \"\"," +
                std::to_string(decayStart) +
                "\n }\n TypeFlags: \"Light\"\n}\n"
                "Model: 2, \"Model::lamp\", \"Light\" {\n Version: 232\n Properties70:  {\n"
                "  P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,10\n }\n}\n",
            " C: \"OO\",1,2\n C: \"OO\",2,0\n");
    };
    struct Row {
        const char* name;
        const char* file;
        std::string text;
        double intensity;
    };
    const Row rows[] = {
        {"glTF point, candela", "point.gltf",
         gltfLight({{"type", "point"}, {"color", {1, 0.5, 0.25}}, {"intensity", 3}}), 3},
        {"glTF spot", "spot.gltf",
         gltfLight({{"type", "spot"}, {"intensity", 5}, {"spot", json::object()}}), 5},
        {"glTF directional, lux", "sun.gltf",
         gltfLight({{"type", "directional"}, {"intensity", 2}}), 2},
        {"Collada, no falloff", "constant.dae",
         colladaLight("<constant_attenuation>1</constant_attenuation>"), 2 * 100},
        {"Collada, square of the distance", "quadratic.dae",
         colladaLight("<constant_attenuation>0</constant_attenuation>"
                      "<quadratic_attenuation>0.5</quadratic_attenuation>"),
         2 / 0.5},
        {"Collada, all three terms", "mixed.dae",
         colladaLight("<constant_attenuation>0.5</constant_attenuation>"
                      "<linear_attenuation>0.25</linear_attenuation>"
                      "<quadratic_attenuation>0.125</quadratic_attenuation>"),
         2 * 100 / (0.5 + 0.25 * 10 + 0.125 * 100)},
        {"Collada in centimetres", "cm.dae",
         colladaLight("<constant_attenuation>0</constant_attenuation>"
                      "<quadratic_attenuation>0.5</quadratic_attenuation>",
                      0.01, 1000),
         2 * 0.01 * 0.01 / 0.5},
        {"FBX, no decay", "none.fbx", fbxLight(0, 0), 2 * 100},
        {"FBX, linear beyond the start", "linear.fbx", fbxLight(1, 5), 2 * 100 * 5 / 10.0},
        {"FBX, quadratic beyond the start", "quadratic.fbx", fbxLight(2, 2), 2 * 2 * 2},
        {"FBX, model within the start", "near.fbx", fbxLight(2, 20), 2 * 100},
        {"3DS, no falloff", "lamp.3ds", threeDs({}, {{"lamp", {0, -10, 0}, {0.5, 0.25, 0.5}}}),
         0.5 * 100},
        {"3DS, light inside the model", "inside.3ds",
         threeDs({}, {{"lamp", {0, 0, 0}, {0.5, 0.25, 0.5}}}), 0.5 * 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scene::current().clear();
        import(dir.write(row.file, row.text));
        const Node shape = named("lampShape");
        ASSERT_FALSE(shape.isNull());
        const LightFn light(shape);
        EXPECT_NEAR(light.intensity(), row.intensity, 1e-4 * row.intensity);
        EXPECT_FLOAT_EQ(std::max({light.color().r, light.color().g, light.color().b}), 1);
    }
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
        {(dir / "missing.obj").string(), "Unable to open file"},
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
