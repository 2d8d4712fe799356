// Cameras that frame what the scene shows: a card the size of the film gate lands where the film
// fit puts it, orthographic views show their width, every display mode writes its pictures, a
// camera's scale changes nothing, and motion blur streaks as far as things move while the shutter
// is open.
#include <cmath>
#include <sstream>

#include "tests/pictures/picture_kit.h"

namespace pictures {
namespace {

constexpr double InchesPerMillimetre = 0.03937;

std::string number(double value) {
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

// A white quad facing +Z, centred at (cx, cy, z), as a mesh node under a transform `name`.
std::string card(const std::string& name, double width, double height, double z, double cx = 0,
                 double cy = 0, const std::string& extra = "") {
    const double l = cx - width / 2, r = cx + width / 2, b = cy - height / 2, t = cy + height / 2;
    return R"(    {"type": "transform", "name": ")" + name + R"("},
    {"type": "mesh", "name": ")" +
           name + R"(Shape", "parents": [")" + name + R"("],
     "attributes": {"points": [[)" +
           number(l) + ", " + number(b) + ", " + number(z) + "], [" + number(r) + ", " + number(b) +
           ", " + number(z) + "], [" + number(r) + ", " + number(t) + ", " + number(z) + "], [" +
           number(l) + ", " + number(t) + ", " + number(z) + R"(]],
                    "polygonCounts": [4], "polygonConnects": [0, 1, 2, 3])" +
           extra + "}},\n";
}

// The scene around its nodes: an ambient light of full strength (the cards come out white on
// black), render settings and resolution.
std::string scene(const std::string& nodes, int width, int height, const std::string& globals = "",
                  const std::string& settings = R"("playbackRange": [1, 1])") {
    return R"({"format": "orvane-scene", "version": 1,
  "settings": {"timeUnit": "film", )" +
           settings + R"(},
  "nodes": [
)" + nodes +
           R"(    {"type": "ambientLight", "name": "fill", "attributes": {"intensity": 1}},
    {"type": "renderGlobals", "name": "defaultRenderGlobals", "attributes": {)" +
           globals + R"(}},
    {"type": "resolution", "name": "defaultResolution",
     "attributes": {"width": )" +
           std::to_string(width) + R"(, "height": )" + std::to_string(height) + R"(}}
  ]
}
)";
}

// Where the card's left and right edges (or top and bottom) fall on a frame side of `size`
// pixels when the card spans `span` pixels, centred; an edge beyond the frame is clamped.
struct Span {
    double low;
    double high;
};
Span centred(double size, double span) {
    return {std::max(0.0, (size - span) / 2), std::min(size, (size + span) / 2)};
}

// The first and last crossing of `level` along the middle row or column, with the frame's
// edges standing in where the subject reaches them.
Span measuredAcross(const Image& image, float level) {
    const int y = image.height / 2;
    const std::vector<double> found = crossingsInRow(image, y, level);
    Span span{0.0, static_cast<double>(image.width)};
    if (image.luminance(0, y) <= level && !found.empty()) span.low = found.front();
    if (image.luminance(image.width - 1, y) <= level && !found.empty()) span.high = found.back();
    if (image.luminance(image.width / 2, y) <= level) span = {0, 0};
    return span;
}
Span measuredDown(const Image& image, float level) {
    const int x = image.width / 2;
    const std::vector<double> found = crossingsInColumn(image, x, level);
    Span span{0.0, static_cast<double>(image.height)};
    if (image.luminance(x, 0) <= level && !found.empty()) span.low = found.front();
    if (image.luminance(x, image.height - 1) <= level && !found.empty()) span.high = found.back();
    if (image.luminance(x, image.height / 2) <= level) span = {0, 0};
    return span;
}

// The size in pixels of the film gate on a frame of width x height under a fit (0 fill,
// 1 horizontal, 2 vertical, 3 overscan), from what each fit means: fill covers the frame with
// the gate, horizontal and vertical match that side, overscan shows all of the gate.
void gateOnFrame(int fit, double gateAspect, int width, int height, double& gateWidth,
                 double& gateHeight) {
    const double frameAspect = static_cast<double>(width) / height;
    bool matchWidth = true;
    if (fit == 0) matchWidth = frameAspect >= gateAspect;
    if (fit == 2) matchWidth = false;
    if (fit == 3) matchWidth = frameAspect < gateAspect;
    gateWidth = matchWidth ? width : height * gateAspect;
    gateHeight = matchWidth ? width / gateAspect : height;
}

struct FramingCase {
    int fit;
    bool ignoreFilmGate;
    int width;
    int height;
    double apertureX;
    double apertureY;
    bool orthographic;
};

void PrintTo(const FramingCase& c, std::ostream* os) {
    static const char* fits[] = {"fill", "horizontal", "vertical", "overscan"};
    *os << (c.orthographic ? "orthographic " : "") << fits[c.fit] << " " << c.width << "x"
        << c.height << " back " << c.apertureX << "x" << c.apertureY
        << (c.ignoreFilmGate ? " ignoring the gate" : "");
}

class Framing : public PictureTest, public ::testing::WithParamInterface<FramingCase> {};

// A card exactly the size of the gate, in front of the camera, covers the frame as the fit says.
TEST_P(Framing, GateCardLandsWhereTheFitPutsIt) {
    const FramingCase& c = GetParam();
    const double focal = 35.0;
    const double distance = 10.0;
    const double orthoWidth = 7.0;
    const double cardWidth =
        c.orthographic ? orthoWidth : distance * c.apertureX / (focal * InchesPerMillimetre);
    const double cardHeight = cardWidth * c.apertureY / c.apertureX;
    std::string nodes = R"(    {"type": "transform", "name": "cam"},
    {"type": "camera", "name": "camShape", "parents": ["cam"],
     "attributes": {"focalLength": 35, "filmFit": )" +
                        std::to_string(c.fit) + R"(, "horizontalFilmAperture": )" +
                        number(c.apertureX) + R"(, "verticalFilmAperture": )" +
                        number(c.apertureY) + R"(, "orthographic": )" +
                        (c.orthographic ? "true" : "false") + R"(, "orthographicWidth": )" +
                        number(orthoWidth) + R"(}},
)" + card("gate", cardWidth, cardHeight, -distance);
    const std::string globals =
        std::string(R"("ignoreFilmGate": )") + (c.ignoreFilmGate ? "true" : "false");
    const fs::path rib = exportScene(
        writeScene("framing.json", scene(nodes, c.width, c.height, globals)), "framing.rib");
    const Image image = renderImage(rib, "cam_framing.tif");
    ASSERT_FALSE(image.empty());

    double gateWidth = 0, gateHeight = 0;
    gateOnFrame(c.fit, c.apertureX / c.apertureY, image.width, image.height, gateWidth, gateHeight);
    const Span across = centred(image.width, gateWidth);
    const Span down = centred(image.height, gateHeight);
    const Span seenAcross = measuredAcross(image, 0.5f);
    const Span seenDown = measuredDown(image, 0.5f);
    EXPECT_NEAR(seenAcross.low, across.low, 2.0) << image.width << "x" << image.height;
    EXPECT_NEAR(seenAcross.high, across.high, 2.0) << image.width << "x" << image.height;
    EXPECT_NEAR(seenDown.low, down.low, 2.0) << image.width << "x" << image.height;
    EXPECT_NEAR(seenDown.high, down.high, 2.0) << image.width << "x" << image.height;
}

std::vector<FramingCase> framingCases() {
    std::vector<FramingCase> cases;
    const int sizes[][2] = {{240, 120}, {120, 160}, {150, 100}};
    const double backs[][2] = {{1.417, 0.945}, {0.8, 1.2}};
    for (const auto& back : backs)
        for (const auto& size : sizes)
            for (int fit = 0; fit < 4; ++fit)
                for (bool ignore : {false, true})
                    cases.push_back({fit, ignore, size[0], size[1], back[0], back[1], false});
    for (const auto& size : sizes)
        for (int fit = 0; fit < 4; ++fit)
            cases.push_back({fit, true, size[0], size[1], 1.417, 0.945, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fits, Framing, ::testing::ValuesIn(framingCases()));

// Several cameras in one file, one perspective and one orthographic, each with its own image; a
// camera that is not renderable writes none.
TEST_F(PictureTest, EveryRenderableCameraFramesItsOwnGate) {
    const double distance = 10.0;
    const double width = distance * 1.417 / (50 * InchesPerMillimetre);
    std::string nodes = R"(    {"type": "transform", "name": "front"},
    {"type": "camera", "name": "frontShape", "parents": ["front"],
     "attributes": {"focalLength": 50, "filmFit": 1}},
    {"type": "transform", "name": "top", "attributes": {"translate": [40, 0, 0]}},
    {"type": "camera", "name": "topShape", "parents": ["top"],
     "attributes": {"orthographic": true, "orthographicWidth": 12, "filmFit": 1}},
    {"type": "transform", "name": "spare"},
    {"type": "camera", "name": "spareShape", "parents": ["spare"], "attributes": {"renderable": false}},
)" + card("near", width, width / 1.4995, -distance) +
                        card("side", 12, 12 / 1.4995, -10, 40, 0);
    const fs::path rib = exportScene(
        writeScene("cameras.json",
                   scene(nodes, 200, 150, R"("renderAll": true, "ignoreFilmGate": true)")),
        "cameras.rib");
    const std::map<std::string, Image> images = renderImages(rib);
    ASSERT_EQ(images.size(), 2u);
    for (const auto& [name, image] : images) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(name == "front_cameras.tif" || name == "top_cameras.tif");
        // Horizontal fit: the gate's width is the frame's, its height follows from the gate.
        const Span across = measuredAcross(image, 0.5f);
        const Span down = measuredDown(image, 0.5f);
        EXPECT_NEAR(across.low, 0, 2.0);
        EXPECT_NEAR(across.high, 200, 2.0);
        const Span expected = centred(150, 200 / 1.4995);
        EXPECT_NEAR(down.low, expected.low, 2.0);
        EXPECT_NEAR(down.high, expected.high, 2.0);
    }
}

// The planes a camera asks for, each where the renderer can take it.
TEST_F(PictureTest, EveryDisplayModeWritesItsPictures) {
    struct Case {
        bool image, mask, depth;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {true, false, false, {"cam_modes.tif"}},
        {true, true, false, {"cam_modes.tif"}},
        {false, true, false, {"cam_modes.tif"}},
        {true, false, true, {"cam_modes.tif", "cam_modes_depth.tif"}},
        {true, true, true, {"cam_modes.tif", "cam_modes_depth.tif"}},
        {false, true, true, {"cam_modes.tif", "cam_modes_depth.tif"}},
        {false, false, true, {"cam_modes_depth.tif"}},
        {false, false, false, {"cam_modes.tif"}},
    };
    auto flag = [](bool on) { return on ? "true" : "false"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("image ") + flag(c.image) + ", mask " + flag(c.mask) + ", depth " +
                     flag(c.depth));
        clearDir();
        const std::string nodes = std::string(R"(    {"type": "transform", "name": "cam"},
    {"type": "camera", "name": "camShape", "parents": ["cam"],
     "attributes": {"image": )") + flag(c.image) +
                                  R"(, "mask": )" + flag(c.mask) + R"(, "depth": )" +
                                  flag(c.depth) + R"(}},
)" + card("card", 2, 2, -10);
        const fs::path rib =
            exportScene(writeScene("modes.json", scene(nodes, 80, 60)), "modes.rib");
        const std::map<std::string, Image> images = renderImages(rib);
        std::vector<std::string> names;
        for (const auto& [name, image] : images) names.push_back(name);
        EXPECT_EQ(names, c.files);
        if (images.count("cam_modes.tif")) {
            const Image& picture = images.at("cam_modes.tif");
            EXPECT_GT(picture.luminance(40, 30), 0.5f);
            if (c.mask) {
                EXPECT_GT(picture.alpha(40, 30), 0.5f);
                EXPECT_LT(picture.alpha(2, 2), 0.5f);
            }
        }
        if (images.count("cam_modes_depth.tif")) {
            // Depth at the card's centre is its distance; nothing behind it is far away.
            const Image& depth = images.at("cam_modes_depth.tif");
            EXPECT_NEAR(depth.red(40, 30), 10.0f, 0.1f);
            EXPECT_GT(depth.red(2, 2), 1000.0f);
        }
    }
}

// A camera under scaled transforms, uniform or not, renders what the unscaled camera renders,
// its clipping planes included: the far card lies beyond the far plane in scene units.
TEST_F(PictureTest, TheScaleOfACamerasTransformsChangesNothing) {
    // The scale on the camera's parent, or on its own transform beside its rotation.
    struct Case {
        const char* parent;
        const char* own;
    };
    const Case cases[] = {{"[1, 1, 1]", "[1, 1, 1]"},
                          {"[0.01, 0.01, 0.01]", "[1, 1, 1]"},
                          {"[100, 100, 100]", "[1, 1, 1]"},
                          {"[1, 1, 1]", "[2, 0.5, 3]"},
                          {"[0.5, 0.5, 0.5]", "[1, 4, 0.25]"}};
    std::vector<Image> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parent) + " " + c.own);
        const std::string nodes =
            std::string(R"(    {"type": "transform", "name": "rig", "attributes": {"scale": )") +
            c.parent + R"(}},
    {"type": "transform", "name": "cam", "parents": ["rig"],
     "attributes": {"rotate": [0, 20, 0], "scale": )" +
            c.own + R"(}},
    {"type": "camera", "name": "camShape", "parents": ["cam"],
     "attributes": {"nearClipPlane": 0.5, "farClipPlane": 15}},
)" + card("near", 2, 2, -10, -3.0, 0) +
            card("far", 40, 40, -20);
        const fs::path rib =
            exportScene(writeScene("scaled.json", scene(nodes, 120, 90)), "scaled.rib");
        pictures.push_back(renderImage(rib, "cam_scaled.tif"));
        ASSERT_FALSE(pictures.back().empty());
    }
    const Box reference = boundsAbove(pictures[0], 0.5f);
    ASSERT_FALSE(reference.empty());
    // The near card only: the far one is clipped, so most of the frame is black.
    EXPECT_LT(coverage(pictures[0], 0.5f), 0.2);
    for (std::size_t i = 1; i < pictures.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].parent) + " " + cases[i].own);
        const Box box = boundsAbove(pictures[i], 0.5f);
        EXPECT_NEAR(box.left, reference.left, 1);
        EXPECT_NEAR(box.right, reference.right, 1);
        EXPECT_NEAR(box.top, reference.top, 1);
        EXPECT_NEAR(box.bottom, reference.bottom, 1);
        EXPECT_NEAR(coverage(pictures[i], 0.5f), coverage(pictures[0], 0.5f), 0.01);
    }
}

// ---- Motion blur ----------------------------------------------------------------------------

// The mean of each column over the rows from top to bottom.
std::vector<double> columnProfile(const Image& image, int top, int bottom) {
    std::vector<double> profile(image.width, 0.0);
    for (int x = 0; x < image.width; ++x) {
        for (int y = top; y <= bottom; ++y) profile[x] += image.luminance(x, y);
        profile[x] /= (bottom - top + 1);
    }
    return profile;
}

// How far the blurred subject extends across the frame, in pixels: between the outermost
// crossings of a low level on the column profile of its rows.
double blurredExtent(const Image& image, int top, int bottom, double level) {
    const std::vector<double> profile = columnProfile(image, top, bottom);
    double first = -1, last = -1;
    for (int x = 0; x + 1 < image.width; ++x) {
        const double a = profile[x], b = profile[x + 1];
        if ((a > level) == (b > level)) continue;
        const double at = x + 0.5 + (level - a) / (b - a);
        if (first < 0) first = at;
        last = at;
    }
    return first < 0 ? 0.0 : last - first;
}

struct BlurCase {
    const char* what;  // "moving", "deforming", "camera" (panning) or "orbit"
    double shutter;    // degrees
    bool singleFile;
};

void PrintTo(const BlurCase& c, std::ostream* os) {
    *os << c.what << " at " << c.shutter << " degrees, "
        << (c.singleFile ? "one file" : "a file per frame");
}

class MotionBlur : public PictureTest, public ::testing::WithParamInterface<BlurCase> {};

// An orthographic view 16 units across 160 pixels (10 pixels a unit). A card one unit wide moves
// 2 units a frame (or the camera does, the other way); frame 2 is rendered, and its streak is as
// long as the motion while the shutter is open.
TEST_P(MotionBlur, StreakIsTheMotionDuringTheShutter) {
    const BlurCase& c = GetParam();
    const std::string what = c.what;
    const std::string keyed = R"({"keys": [[1, 0, "linear"], [2, 2, "linear"], [3, 4, "linear"]]})";
    const std::string negative =
        R"({"keys": [[1, 0, "linear"], [2, -2, "linear"], [3, -4, "linear"]]})";
    std::string nodes;
    if (what == "orbit") {
        // The camera circles the origin at 10 units, 20 degrees a frame; the card stands 5 units
        // in front of it at frame 2 and drifts 5 sin(20 degrees) a frame across the view.
        nodes = R"(    {"type": "transform", "name": "rig",
     "attributes": {"rotateY": {"keys": [[1, 20, "linear"], [2, 0, "linear"], [3, -20, "linear"]]}}},
    {"type": "transform", "name": "cam", "parents": ["rig"], "attributes": {"translate": [0, 0, 10]}},
)";
    } else {
        nodes = R"(    {"type": "transform", "name": "cam", "attributes": {"translateX": )" +
                (what == "camera" ? negative : std::string("-2")) + R"(}},
)";
    }
    nodes += R"(    {"type": "camera", "name": "camShape", "parents": ["cam"],
     "attributes": {"orthographic": true, "orthographicWidth": 16, "filmFit": 1, "shutterAngle": )" +
             number(c.shutter) + R"(}},
)";
    if (what == "moving") {
        nodes += R"(    {"type": "transform", "name": "mover", "attributes": {"translateX": )" +
                 keyed +
                 R"(}},
    {"type": "mesh", "name": "moverShape", "parents": ["mover"],
     "attributes": {"points": [[-4.5, -1, -5], [-3.5, -1, -5], [-3.5, 1, -5], [-4.5, 1, -5]],
                    "polygonCounts": [4], "polygonConnects": [0, 1, 2, 3]}},
)";
    } else if (what == "deforming") {
        nodes += R"(    {"type": "transform", "name": "mover"},
    {"type": "mesh", "name": "moverShape", "parents": ["mover"],
     "attributes": {"points": {"keys": [
         [1, [[-4.5, -1, -5], [-3.5, -1, -5], [-3.5, 1, -5], [-4.5, 1, -5]], "linear"],
         [2, [[-2.5, -1, -5], [-1.5, -1, -5], [-1.5, 1, -5], [-2.5, 1, -5]], "linear"],
         [3, [[-0.5, -1, -5], [0.5, -1, -5], [0.5, 1, -5], [-0.5, 1, -5]], "linear"]]},
                    "polygonCounts": [4], "polygonConnects": [0, 1, 2, 3]}},
)";
    } else if (what == "orbit") {
        nodes += R"(    {"type": "transform", "name": "mover"},
    {"type": "mesh", "name": "moverShape", "parents": ["mover"],
     "attributes": {"points": [[-0.5, -1, 5], [0.5, -1, 5], [0.5, 1, 5], [-0.5, 1, 5]],
                    "polygonCounts": [4], "polygonConnects": [0, 1, 2, 3]}},
)";
    } else {
        nodes += R"(    {"type": "transform", "name": "mover"},
    {"type": "mesh", "name": "moverShape", "parents": ["mover"],
     "attributes": {"points": [[-2.5, -1, -5], [-1.5, -1, -5], [-1.5, 1, -5], [-2.5, 1, -5]],
                    "polygonCounts": [4], "polygonConnects": [0, 1, 2, 3]}},
)";
    }
    const std::string globals =
        R"("animation": true, "startFrame": 1, "endFrame": 3, "motionBlur": true)";
    const fs::path scenePath =
        writeScene("blur.json", scene(nodes, 160, 40, globals, R"("playbackRange": [1, 3])"));
    const std::string options =
        std::string("singleFile=") + (c.singleFile ? "1" : "0") + ";pixelSamples=6";
    const fs::path rib = exportScene(scenePath, "blur.rib", {"--options", options});
    const fs::path frameTwo = c.singleFile ? rib : dir / "blur.2.rib";
    const std::map<std::string, Image> images = renderImages(frameTwo);
    std::string made;
    for (const auto& [name, picture] : images) made += " " + name;
    ASSERT_TRUE(images.count("cam_blur.tif.0002")) << "no image of frame 2; made:" << made;
    const Image& image = images.at("cam_blur.tif.0002");

    const double pixelsPerUnit = 10.0;
    const double motion = what == "orbit" ? 5.0 * std::sin(20.0 * c.shutter / 360.0 * M_PI / 180.0)
                                          : 2.0 * c.shutter / 360.0;
    const double expected = (1.0 + motion) * pixelsPerUnit;
    EXPECT_NEAR(blurredExtent(image, 15, 25, 0.02), expected, 2.0);
    // The streak starts where the card stands at the frame.
    const std::vector<double> profile = columnProfile(image, 15, 25);
    EXPECT_GT(profile[80 - 5 + 2], 0.1);
    EXPECT_LT(profile[80 - 5 - 3], 0.02);
}

std::vector<BlurCase> blurCases() {
    std::vector<BlurCase> cases;
    for (const char* what : {"moving", "deforming", "camera", "orbit"})
        for (double shutter : {90.0, 180.0, 360.0})
            for (bool single : {true, false}) cases.push_back({what, shutter, single});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shutters, MotionBlur, ::testing::ValuesIn(blurCases()));

}  // namespace
}  // namespace pictures
