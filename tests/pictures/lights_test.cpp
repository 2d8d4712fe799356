// Lights, colours and instances as the scene has them: each light type lights a matte card as
// strongly as its intensity and distance say, an instanced light shines from each of its places
// and is switched off at all of them, an instanced shape is shown by each path of its own, an
// animated colour is the frame's own, and the examples come out neither black nor burnt out.
#include <cmath>
#include <sstream>

#include "tests/pictures/picture_kit.h"

namespace pictures {
namespace {

std::string number(double value) {
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

std::string vec(double x, double y, double z) {
    return "[" + number(x) + ", " + number(y) + ", " + number(z) + "]";
}

// An orthographic camera at the origin looking down -Z, 16 units across 160 x 120 pixels (the
// film gate ignored): the point (x, y) of the scene lands on the pixel (80 + 10 x, 60 - 10 y).
const char* const Camera = R"(    {"type": "transform", "name": "cam"},
    {"type": "camera", "name": "camShape", "parents": ["cam"],
     "attributes": {"orthographic": true, "orthographicWidth": 16, "filmFit": 1}},
)";

int pixelX(double x) { return static_cast<int>(std::lround(80 + 10 * x)); }
int pixelY(double y) { return static_cast<int>(std::lround(60 - 10 * y)); }

// A square `size` units wide facing +Z at (x, y, -10): a mesh `name`Shape under the transforms
// `parents` (a JSON list), or under a transform `name` of its own at the origin.
std::string card(const std::string& name, double size, double x = 0, double y = 0,
                 const std::string& parents = "") {
    const double h = size / 2;
    std::string nodes;
    std::string under = parents;
    if (under.empty()) {
        nodes += R"(    {"type": "transform", "name": ")" + name + R"("},
)";
        under = "[\"" + name + "\"]";
    }
    return nodes + R"(    {"type": "mesh", "name": ")" + name + R"(Shape", "parents": )" + under +
           R"(,
     "attributes": {"points": [)" +
           vec(x - h, y - h, -10) + ", " + vec(x + h, y - h, -10) + ", " + vec(x + h, y + h, -10) +
           ", " + vec(x - h, y + h, -10) + R"(],
                    "polygonCounts": [4], "polygonConnects": [0, 1, 2, 3]}},
)";
}

// A whole scene: the camera, the nodes, a Lambert shader `colour` (an attribute value) whose
// group holds `members` and the extra connections, and the render settings.
std::string scene(const std::string& nodes, const std::string& members, const std::string& colour,
                  const std::string& connections = "", const std::string& globals = "",
                  const std::string& settings = R"("playbackRange": [1, 1])") {
    return R"({"format": "orvane-scene", "version": 1,
  "settings": {"timeUnit": "film", )" +
           settings + R"(},
  "nodes": [
)" + Camera +
           nodes + R"(    {"type": "lambert", "name": "paint", "attributes": {"color": )" + colour +
           R"(}},
    {"type": "shadingEngine", "name": "paintSG"},
    {"type": "renderGlobals", "name": "defaultRenderGlobals",
     "attributes": {"ignoreFilmGate": true)" +
           (globals.empty() ? "" : ", " + globals) + R"(}},
    {"type": "resolution", "name": "defaultResolution", "attributes": {"width": 160, "height": 120}}
  ],
  "connections": [)" +
           connections + R"(["paint.outColor", "paintSG.surfaceShader"]],
  "sets": {"paintSG": )" +
           members + R"(}
}
)";
}

// The mean luminance of the 3 x 3 pixels around the scene point (x, y).
double lumaAt(const Image& image, double x, double y) {
    const int px = pixelX(x), py = pixelY(y);
    return meanLuminance(image, Box{px - 1, py - 1, px + 1, py + 1});
}

// ---- Light types and distances --------------------------------------------------------------

struct TypeCase {
    const char* type;
    double intensity;
    double distance;    // from the card, straight in front of its centre
    double irradiance;  // what the light delivers at the card's centre
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.type << " of intensity " << c.intensity << " at " << c.distance;
}

class LightTypes : public PictureTest, public ::testing::WithParamInterface<TypeCase> {};

// A grey matte card (colour 0.5) facing the light comes out at the colour times what the light
// delivers: the intensity for ambient and directional light, intensity / d^2 for a point light
// or a spot light d units away.
TEST_P(LightTypes, AMatteCardFacingTheLightIsLitByIntensityOverDistanceSquared) {
    const TypeCase& c = GetParam();
    std::string attributes = R"({"intensity": )" + number(c.intensity);
    if (std::string(c.type) == "spotLight") attributes += R"(, "coneAngle": 60)";
    attributes += "}";
    const std::string nodes =
        card("card", 8) +
        R"(    {"type": "transform", "name": "lamp", "attributes": {"translate": )" +
        vec(0, 0, -10 + c.distance) + R"(}},
    {"type": ")" +
        c.type + R"(", "name": "lampShape", "parents": ["lamp"], "attributes": )" + attributes +
        "},\n";
    const fs::path rib = exportScene(
        writeScene("types.json", scene(nodes, R"(["cardShape"])", "[0.5, 0.5, 0.5]")), "types.rib");
    const Image image = renderImage(rib, "cam_types.tif");
    ASSERT_FALSE(image.empty());
    const double expected = 0.5 * c.irradiance;
    EXPECT_NEAR(lumaAt(image, 0, 0), expected, 0.05 * expected + 0.005);
}

INSTANTIATE_TEST_SUITE_P(
    Falloff, LightTypes,
    ::testing::Values(TypeCase{"ambientLight", 0.6, 3, 0.6},
                      TypeCase{"directionalLight", 0.8, 3, 0.8}, TypeCase{"pointLight", 1, 1, 1.0},
                      TypeCase{"pointLight", 2, 2, 0.5}, TypeCase{"pointLight", 8, 4, 0.5},
                      TypeCase{"pointLight", 9, 6, 0.25}, TypeCase{"spotLight", 4, 2, 1.0},
                      TypeCase{"spotLight", 18, 6, 0.5}));

// ---- Instanced lights -----------------------------------------------------------------------

// One light under two transforms, each 2 units in front of a card of its own: the left card at
// x = -4, the right one at x = 4.
TEST_F(PictureTest, AnInstancedLightShinesFromEachPlaceAndIsSwitchedOffAtAll) {
    struct Case {
        const char* type;
        bool firstParentHidden;
        bool ignored;  // the cards' group ignores the light
        bool leftLit, rightLit;
    };
    const Case cases[] = {
        {"pointLight", false, false, true, true},  {"pointLight", true, false, false, true},
        {"pointLight", false, true, false, false}, {"spotLight", false, false, true, true},
        {"spotLight", true, false, false, true},   {"spotLight", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.firstParentHidden ? ", first parent hidden" : "") +
                     (c.ignored ? ", ignored" : ""));
        const std::string nodes =
            card("left", 3, -4) + card("right", 3, 4) +
            R"(    {"type": "transform", "name": "lampA", "attributes": {"translate": )" +
            vec(-4, 0, -8) + R"(, "visibility": )" + (c.firstParentHidden ? "false" : "true") +
            R"(}},
    {"type": "transform", "name": "lampB", "attributes": {"translate": )" +
            vec(4, 0, -8) + R"(}},
    {"type": ")" +
            c.type +
            R"(", "name": "lamp", "parents": ["lampA", "lampB"],
     "attributes": {"intensity": 2, "coneAngle": 60}},
)";
        const std::string ignore =
            c.ignored ? R"(["lamp.message", "paintSG.ignoredLights[0]"], )" : "";
        const fs::path rib = exportScene(
            writeScene("instanced.json",
                       scene(nodes, R"(["leftShape", "rightShape"])", "[0.5, 0.5, 0.5]", ignore)),
            "instanced.rib");
        const Image image = renderImage(rib, "cam_instanced.tif");
        ASSERT_FALSE(image.empty());
        // Lit: 0.5 of 2 / 2^2; the other instance, 8 units off to the side, adds next to nothing.
        const double lit = 0.25;
        const double left = lumaAt(image, -4, 0), right = lumaAt(image, 4, 0);
        if (c.leftLit)
            EXPECT_NEAR(left, lit, 0.03);
        else
            EXPECT_LT(left, 0.01);
        if (c.rightLit)
            EXPECT_NEAR(right, lit, 0.03);
        else
            EXPECT_LT(right, 0.01);
    }
}

// ---- Instanced shapes -----------------------------------------------------------------------

// One card under two transforms, its instances at x = -4 and x = 4, lit by an ambient light.
TEST_F(PictureTest, EachInstanceOfAShapeIsShownByItsOwnPath) {
    struct Case {
        bool firstVisible, secondVisible;
    };
    const Case cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    auto flag = [](bool on) { return on ? "true" : "false"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("first parent ") + (c.firstVisible ? "visible" : "hidden") +
                     ", second " + (c.secondVisible ? "visible" : "hidden"));
        const std::string nodes =
            std::string(
                R"(    {"type": "transform", "name": "A", "attributes": {"translateX": -4, "visibility": )") +
            flag(c.firstVisible) + R"(}},
    {"type": "transform", "name": "B", "attributes": {"translateX": 4, "visibility": )" +
            flag(c.secondVisible) + R"(}},
)" + card("card", 3, 0, 0, R"(["A", "B"])") +
            R"(    {"type": "ambientLight", "name": "fill", "attributes": {"intensity": 1}},
)";
        const fs::path rib = exportScene(
            writeScene("shapes.json", scene(nodes, R"(["cardShape"])", "[0.5, 0.5, 0.5]")),
            "shapes.rib");
        const Image image = renderImage(rib, "cam_shapes.tif");
        ASSERT_FALSE(image.empty());
        EXPECT_NEAR(lumaAt(image, -4, 0), c.firstVisible ? 0.5 : 0.0, 0.02);
        EXPECT_NEAR(lumaAt(image, 4, 0), c.secondVisible ? 0.5 : 0.0, 0.02);
        // Nothing stands anywhere else.
        const double shown = (c.firstVisible ? 1 : 0) + (c.secondVisible ? 1 : 0);
        EXPECT_NEAR(coverage(image, 0.25f), shown * 30 * 30 / (160.0 * 120.0), 0.005);
    }
}

// ---- Animated colour ------------------------------------------------------------------------

struct ColourCase {
    bool range;  // frames 1 to 3; otherwise the still of the scene's current frame, 2
    bool singleFile;
    bool motionBlur;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << (c.range ? "frames 1 to 3" : "still of frame 2") << ", "
        << (c.singleFile ? "one file" : "a file per frame")
        << (c.motionBlur ? ", motion blur" : "");
}

class AnimatedColour : public PictureTest, public ::testing::WithParamInterface<ColourCase> {};

// The card's colour steps from red at frame 1 to green at 2, blue at 3 and yellow at 4; every
// frame renders its own colour, not the one of the frame sampled after it.
TEST_P(AnimatedColour, EveryFrameRendersItsOwnColour) {
    const ColourCase& c = GetParam();
    const std::string colour =
        R"({"keys": [[1, [0.6, 0, 0], "step"], [2, [0, 0.6, 0], "step"], [3, [0, 0, 0.6], "step"],
                   [4, [0.6, 0.6, 0], "step"]]})";
    const std::string nodes =
        card("card", 8) +
        R"(    {"type": "ambientLight", "name": "fill", "attributes": {"intensity": 1}},
)";
    std::string globals =
        c.range ? R"("animation": true, "startFrame": 1, "endFrame": 3)" : R"("animation": false)";
    if (c.motionBlur) globals += R"(, "motionBlur": true)";
    const fs::path scenePath =
        writeScene("colour.json", scene(nodes, R"(["cardShape"])", colour, "", globals,
                                        R"("playbackRange": [1, 4], "currentTime": 2)"));
    const fs::path rib = exportScene(scenePath, "colour.rib",
                                     {"--options", c.singleFile ? "singleFile=1" : "singleFile=0"});

    struct Frame {
        int number;
        double red, green, blue;
    };
    const std::vector<Frame> frames =
        c.range ? std::vector<Frame>{{1, 0.6, 0, 0}, {2, 0, 0.6, 0}, {3, 0, 0, 0.6}}
                : std::vector<Frame>{{2, 0, 0.6, 0}};
    std::map<std::string, Image> images;
    if (c.singleFile) {
        images = renderImages(rib);
    } else {
        for (const Frame& f : frames)
            for (auto& [name, image] :
                 renderImages(dir / ("colour." + std::to_string(f.number) + ".rib")))
                images[name] = std::move(image);
    }
    std::string made;
    for (const auto& [name, image] : images) made += " " + name;
    ASSERT_EQ(images.size(), frames.size()) << "made:" << made;
    for (const Frame& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(f.number));
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%04d", f.number);
        const std::string name = std::string("cam_colour.tif") + (c.range ? suffix : "");
        ASSERT_TRUE(images.count(name)) << "made:" << made;
        const Image& image = images.at(name);
        double red = 0, green = 0, blue = 0;
        for (int y = 58; y <= 62; ++y)
            for (int x = 78; x <= 82; ++x) {
                red += image.red(x, y) / 25;
                green += image.green(x, y) / 25;
                blue += image.blue(x, y) / 25;
            }
        EXPECT_NEAR(red, f.red, 0.02);
        EXPECT_NEAR(green, f.green, 0.02);
        EXPECT_NEAR(blue, f.blue, 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AnimatedColour,
    ::testing::Values(ColourCase{false, true, false}, ColourCase{false, false, false},
                      ColourCase{true, true, false}, ColourCase{true, false, false},
                      ColourCase{true, true, true}, ColourCase{true, false, true}));

// ---- The examples ---------------------------------------------------------------------------

// Every frame of every example, rendered small, shows its subjects at a mean brightness between
// 0.2 and 0.6: lit, and not burnt out.
TEST_F(PictureTest, TheExamplesAreExposed) {
    struct Case {
        const char* scene;
        std::vector<std::string> options;
        std::size_t images;
    };
    const Case cases[] = {
        {"minimal", {}, 1},
        {"still", {"--options", "singleFile=0"}, 2},  // the depth picture is not measured
        {"turntable", {}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        clearDir();
        std::vector<std::string> extra = smallPictureArgs();
        extra.insert(extra.end(), c.options.begin(), c.options.end());
        const fs::path source =
            fs::path(SOURCE_DIR) / "examples" / (std::string(c.scene) + ".json");
        fs::path rib = exportScene(source, std::string(c.scene) + ".rib", extra);
        if (std::string(c.scene) == "still") rib = dir / "still.12.rib";
        std::size_t measured = 0;
        for (const auto& [name, image] : renderImages(rib)) {
            if (name.find("depth") != std::string::npos) continue;
            SCOPED_TRACE(name);
            ++measured;
            const double subject = subjectLuminance(image, 0.02f);
            EXPECT_GE(subject, 0.2);
            EXPECT_LE(subject, 0.6);
        }
        EXPECT_EQ(measured, c.images);
    }
}

}  // namespace
}  // namespace pictures
