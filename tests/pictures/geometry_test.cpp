// Geometry as the scene has it: closed meshes and NURBS surfaces face outwards (seen from outside
// they render one-sided, seen from inside they vanish), a hard-edged cube keeps its flat faces and
// a smooth sphere its smooth shading, no polygon loses a triangle, and the NURBS sphere is round.
#include <cmath>
#include <fstream>

#include "tests/pictures/picture_kit.h"

namespace pictures {
namespace {

// An orthographic camera at the origin looking down -Z, 16 units across 160 x 120 pixels: the
// scene point (x, y) lands on the pixel (80 + 10 x, 60 - 10 y).
std::string scene(const std::string& nodes, const std::string& members, const std::string& light) {
    return R"({"format": "orvane-scene", "version": 1,
  "settings": {"timeUnit": "film", "playbackRange": [1, 1]},
  "nodes": [
    {"type": "transform", "name": "cam"},
    {"type": "camera", "name": "camShape", "parents": ["cam"],
     "attributes": {"orthographic": true, "orthographicWidth": 16, "filmFit": 1,
                    "nearClipPlane": 0.01}},
)" + nodes +
           light +
           R"(    {"type": "lambert", "name": "paint", "attributes": {"color": [0.5, 0.5, 0.5]}},
    {"type": "shadingEngine", "name": "paintSG"},
    {"type": "renderGlobals", "name": "defaultRenderGlobals", "attributes": {"ignoreFilmGate": true}},
    {"type": "resolution", "name": "defaultResolution", "attributes": {"width": 160, "height": 120}}
  ],
  "connections": [["paint.outColor", "paintSG.surfaceShader"]],
  "sets": {"paintSG": )" +
           members + R"(}
}
)";
}

const char* const Ambient =
    R"(    {"type": "ambientLight", "name": "fill", "attributes": {"intensity": 1}},
)";
// Light from the upper left, in front.
const char* const Sun =
    R"(    {"type": "transform", "name": "sun", "attributes": {"rotate": [-30, -35, 0]}},
    {"type": "directionalLight", "name": "sunShape", "parents": ["sun"], "attributes": {"intensity": 1.6}},
)";

// A shape `shape` of type `type` under a transform `name` with the transform's attributes.
std::string shapeNode(const std::string& type, const std::string& body,
                      const std::string& transform) {
    return R"(    {"type": "transform", "name": "thing", "attributes": )" + transform + R"(},
    {"type": ")" +
           type + R"(", "name": "thingShape", "parents": ["thing"], )" + body + R"(},
)";
}

// A cube 2 units wide as importers give it: 8 points, one normal per face, no UVs.
std::string faceNormalCube() {
    return R"("attributes": {
       "points": [[-1,-1,-1],[1,-1,-1],[-1,1,-1],[1,1,-1],[-1,-1,1],[1,-1,1],[-1,1,1],[1,1,1]],
       "polygonCounts": [4, 4, 4, 4, 4, 4],
       "polygonConnects": [4,5,7,6, 1,0,2,3, 5,1,3,7, 0,4,6,2, 6,7,3,2, 0,1,5,4],
       "normals": [[0,0,1],[0,0,-1],[1,0,0],[-1,0,0],[0,1,0],[0,-1,0]],
       "normalIds": [0,0,0,0, 1,1,1,1, 2,2,2,2, 3,3,3,3, 4,4,4,4, 5,5,5,5]})";
}

std::string primitive(const std::string& json) { return R"("primitive": )" + json; }

// Writes the RIB back with every "Sides 2" made "Sides 1", so that surfaces facing away vanish.
void makeOneSided(const fs::path& rib) {
    std::string s = readFile(rib);
    const std::string from = "Sides 2\n";
    std::size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << "the export wrote no Sides 2";
    for (; at != std::string::npos; at = s.find(from, at)) s.replace(at, from.size(), "Sides 1\n");
    testkit::writeFile(rib, s);
}

struct FacingCase {
    const char* what;
    std::string type;
    std::string body;
    std::string transform;
    double area;  // of the silhouette seen from outside, in square units
};

void PrintTo(const FacingCase& c, std::ostream* os) { *os << c.what; }

class Facing : public PictureTest, public ::testing::WithParamInterface<FacingCase> {};

// Each closed shape at z = -10 seen from outside covers its silhouette, rendered two-sided as
// exported and one-sided; a shape 40 units across around the camera is seen from inside, where
// one-sided rendering shows nothing of it: the geometric normal faces out, on the side of N.
TEST_P(Facing, ClosedShapesFaceOutwards) {
    const FacingCase& c = GetParam();
    const double frame = 160.0 * 120.0;
    for (const bool oneSided : {false, true}) {
        SCOPED_TRACE(oneSided ? "Sides 1" : "Sides 2");
        const std::string nodes = shapeNode(c.type, c.body, c.transform);
        const fs::path rib = exportScene(
            writeScene("facing.json", scene(nodes, R"(["thingShape"])", Ambient)), "facing.rib");
        if (oneSided) makeOneSided(rib);
        const Image image = renderImage(rib, "cam_facing.tif");
        ASSERT_FALSE(image.empty());
        keep(dir / "cam_facing.tif", std::string("facing_") + c.what + (oneSided ? "_1" : "_2"));
        // One-sided, a curved silhouette's edge-on micropolygons are culled, which thins it by
        // about a pixel; a face turned the wrong way loses far more.
        const double expected = c.area * 100 / frame;
        EXPECT_NEAR(coverage(image, 0.25f), expected, 0.1 * expected + 0.003);
        EXPECT_NEAR(subjectLuminance(image, 0.25f), 0.5, 0.03);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Facing,
    ::testing::Values(
        FacingCase{"polyCube", "mesh",
                   primitive(R"({"type": "polyCube", "width": 4, "height": 4, "depth": 4})"),
                   R"({"translate": [-3, 0, -10], "rotate": [0, 0, 0]})", 16},
        FacingCase{"face_normal_cube", "mesh", faceNormalCube(),
                   R"({"translate": [3, 0, -10], "scale": [2, 2, 2]})", 16},
        FacingCase{
            "polySphere", "mesh",
            primitive(
                R"({"type": "polySphere", "radius": 3, "subdivisionsAxis": 40, "subdivisionsHeight": 40})"),
            R"({"translate": [0, 0, -10]})", 3.14159 * 9 * 0.995},
        FacingCase{"nurbsSphere", "nurbsSurface",
                   primitive(R"({"type": "nurbsSphere", "radius": 3})"),
                   R"({"translate": [0, 0, -10]})", 3.14159 * 9},
        FacingCase{
            "polyPlane_quad", "mesh",
            primitive(
                R"({"type": "polyPlane", "width": 8, "height": 6, "subdivisionsX": 1, "subdivisionsY": 1})"),
            R"({"translate": [0, 0, -10], "rotate": [90, 0, 0]})", 48}));

// Seen from inside, a one-sided closed shape shows nothing; two-sided, its far wall fills the
// frame.
TEST_F(PictureTest, ClosedShapesSeenFromInsideVanishOneSided) {
    struct Case {
        const char* what;
        std::string type, body;
    };
    const Case cases[] = {
        {"polyCube", "mesh",
         primitive(R"({"type": "polyCube", "width": 40, "height": 40, "depth": 40})")},
        {"face_normal_cube", "mesh", faceNormalCube()},
        {"polySphere", "mesh", primitive(R"({"type": "polySphere", "radius": 20})")},
        {"nurbsSphere", "nurbsSurface", primitive(R"({"type": "nurbsSphere", "radius": 20})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string transform =
            std::string(c.what) == "face_normal_cube" ? R"({"scale": [20, 20, 20]})" : "{}";
        for (const bool oneSided : {false, true}) {
            SCOPED_TRACE(oneSided ? "Sides 1" : "Sides 2");
            const fs::path rib =
                exportScene(writeScene("inside.json", scene(shapeNode(c.type, c.body, transform),
                                                            R"(["thingShape"])", Ambient)),
                            "inside.rib");
            if (oneSided) makeOneSided(rib);
            const Image image = renderImage(rib, "cam_inside.tif");
            ASSERT_FALSE(image.empty());
            EXPECT_NEAR(coverage(image, 0.25f), oneSided ? 0.0 : 1.0, 0.01);
        }
    }
}

// The largest step in luminance between neighbouring pixels along a row, within [left, right].
double largestStep(const Image& image, int y, int left, int right) {
    double step = 0;
    for (int x = left; x < right; ++x)
        step = std::max(step, std::abs(double(image.luminance(x + 1, y)) - image.luminance(x, y)));
    return step;
}

// Lit from the side, a hard-edged cube turned to show two faces renders each face flat with a
// sharp step between them, whether its normals come one per corner (polyCube) or one per face;
// a smooth sphere changes gently everywhere across it.
TEST_F(PictureTest, HardEdgesStaySharpAndSmoothSurfacesSmooth) {
    struct Case {
        const char* what;
        std::string type, body, transform;
        bool hard;
    };
    const Case cases[] = {
        {"polyCube", "mesh",
         primitive(R"({"type": "polyCube", "width": 6, "height": 6, "depth": 6})"),
         R"({"translate": [0, 0, -10], "rotate": [0, 45, 0]})", true},
        {"face_normal_cube", "mesh", faceNormalCube(),
         R"({"translate": [0, 0, -10], "rotate": [0, 45, 0], "scale": [3, 3, 3]})", true},
        {"polySphere", "mesh",
         primitive(
             R"({"type": "polySphere", "radius": 3.5, "subdivisionsAxis": 40, "subdivisionsHeight": 40})"),
         R"({"translate": [0, 0, -10]})", false},
        {"nurbsSphere", "nurbsSurface", primitive(R"({"type": "nurbsSphere", "radius": 3.5})"),
         R"({"translate": [0, 0, -10]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path rib = exportScene(
            writeScene("shading.json",
                       scene(shapeNode(c.type, c.body, c.transform), R"(["thingShape"])", Sun)),
            "shading.rib");
        const Image image = renderImage(rib, "cam_shading.tif");
        ASSERT_FALSE(image.empty());
        keep(dir / "cam_shading.tif", std::string("shading_") + c.what);
        if (c.hard) {
            // The faces meet at x = 0 (pixel 80); each spans about 42 pixels of the row.
            const double left = meanLuminance(image, Box{50, 50, 74, 70});
            const double right = meanLuminance(image, Box{86, 50, 110, 70});
            EXPECT_GT(std::abs(left - right), 0.1) << left << " against " << right;
            EXPECT_LT(largestStep(image, 60, 50, 74), 0.02);
            EXPECT_LT(largestStep(image, 60, 86, 110), 0.02);
            EXPECT_GT(largestStep(image, 60, 74, 86), 0.1);
        } else {
            EXPECT_LT(largestStep(image, 60, 55, 105), 0.04);
            EXPECT_GT(meanLuminance(image, Box{60, 40, 100, 80}), 0.1);
        }
    }
}

// The NURBS sphere is as wide as it is tall and as wide as its diameter, in the examples too.
TEST_F(PictureTest, TheNurbsSphereIsRound) {
    const std::string nodes =
        shapeNode("nurbsSurface", primitive(R"({"type": "nurbsSphere", "radius": 4})"),
                  R"({"translate": [0, 0, -10]})");
    const fs::path rib = exportScene(
        writeScene("round.json", scene(nodes, R"(["thingShape"])", Ambient)), "round.rib");
    const Image image = renderImage(rib, "cam_round.tif");
    ASSERT_FALSE(image.empty());
    const std::vector<double> row = crossingsInRow(image, 60, 0.25f);
    const std::vector<double> column = crossingsInColumn(image, 80, 0.25f);
    ASSERT_EQ(row.size(), 2u);
    ASSERT_EQ(column.size(), 2u);
    EXPECT_NEAR(row[1] - row[0], 80, 1.0);
    EXPECT_NEAR(column[1] - column[0], 80, 1.0);
}

// The examples and imported models render the same one-sided as two-sided: every closed surface
// they hold faces outwards, and every open one faces the camera that sees it.
TEST_F(PictureTest, ExamplesAndModelsLookTheSameOneSided) {
    struct Case {
        std::string source;
        std::vector<std::string> extra;
        std::string rib;  // the file to render, when it is not the one named
    };
    const fs::path examples = fs::path(SOURCE_DIR) / "examples";
    const fs::path models = ASSIMP_MODELS_DIR;
    std::vector<Case> cases = {
        {(examples / "minimal.json").string(), {}, ""},
        {(examples / "still.json").string(), {"--options", "singleFile=0"}, "scene.12.rib"},
        {(examples / "turntable.json").string(),
         {"--set", "defaultRenderGlobals.startFrame=1", "--set", "defaultRenderGlobals.endFrame=1"},
         ""},
    };
    if (!models.empty() && fs::is_directory(models)) {
        for (const char* model :
             {"Collada/duck.dae", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "OBJ/spider.obj",
              "3DS/test1.3ds", "Collada/teapot_instancenodes.DAE", "PLY/Wuson.ply"})
            cases.push_back({(models / model).string(), {}, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        clearDir();
        std::vector<std::string> extra = smallPictureArgs();
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        fs::path rib = exportScene(c.source, "scene.rib", extra);
        if (!c.rib.empty()) rib = dir / c.rib;
        const std::map<std::string, Image> twoSided = renderImages(rib);
        for (const auto& [name, image] : twoSided) fs::remove(dir / name);
        makeOneSided(rib);
        const std::map<std::string, Image> oneSided = renderImages(rib);
        ASSERT_FALSE(twoSided.empty());
        ASSERT_EQ(twoSided.size(), oneSided.size());
        for (const auto& [name, image] : twoSided) {
            if (name.find("depth") != std::string::npos) continue;
            SCOPED_TRACE(name);
            const double shown = coverage(image, 0.02f);
            EXPECT_GT(shown, 0.01);
            EXPECT_NEAR(coverage(oneSided.at(name), 0.02f), shown, 0.03 * shown);
        }
    }
}

// The still example's front camera sees its ground from just above: every pixel below the
// horizon is ground, none of it lost.
TEST_F(PictureTest, TheStillExamplesGroundIsWhole) {
    const fs::path source = fs::path(SOURCE_DIR) / "examples" / "still.json";
    std::vector<std::string> extra = smallPictureArgs();
    extra.insert(extra.end(), {"--options", "singleFile=0"});
    exportScene(source, "still.rib", extra);
    const std::map<std::string, Image> images = renderImages(dir / "still.12.rib");
    ASSERT_TRUE(images.count("front_still.tif.0012"));
    const Image& front = images.at("front_still.tif.0012");
    int uncovered = 0;
    for (int y = 90; y < front.height; ++y)
        for (int x = 0; x < front.width; ++x) uncovered += front.alpha(x, y) < 0.5f ? 1 : 0;
    EXPECT_EQ(uncovered, 0);
}

}  // namespace
}  // namespace pictures
