// The output forms beside ASCII RIB, rendered: gzip-compressed files, the binary encoding and the
// archive of unchanged objects give the renderer the same picture as the ASCII files.
#include <cmath>

#include "tests/pictures/picture_kit.h"

namespace pictures {
namespace {

// An orthographic camera at the origin looking down -Z, 16 units across 160 x 120 pixels: the
// point (x, y) lands on the pixel (80 + 10 x, 60 - 10 y). White cards at z = -10 in a full
// ambient light, frames 1 to 3 with motion blur:
// - "still", 2 units square at (-5, 3), also instanced under "twin", 10 units to the right: the
//   archive's object, instanced twice;
// - "rider", 2 units square, moving right by 2 units a frame (from x -5 at frame 1): the same
//   shape every frame, under a transform motion block;
// - "blob", a card that widens from 2 to 6 units over the range, at (4, -3): a deforming shape,
//   written in each frame's file;
// - "ground", a strip of 16,000 quads across the bottom (y -6 to -5): more RIB than one buffer
//   holds, so a gzip file of it has several members.
const char* const Scene = R"({"format": "orvane-scene", "version": 1,
  "settings": {"timeUnit": "film", "playbackRange": [1, 3]},
  "nodes": [
    {"type": "transform", "name": "cam"},
    {"type": "camera", "name": "camShape", "parents": ["cam"],
     "attributes": {"orthographic": true, "orthographicWidth": 16, "filmFit": 1}},
    {"type": "ambientLight", "name": "fill", "attributes": {"intensity": 1}},
    {"type": "transform", "name": "still"},
    {"type": "transform", "name": "twin", "attributes": {"translate": [10, 0, 0]}},
    {"type": "mesh", "name": "stillShape", "parents": ["still", "twin"],
     "attributes": {"points": [[-6, 2, -10], [-4, 2, -10], [-4, 4, -10], [-6, 4, -10]],
                    "polygonCounts": [4], "polygonConnects": [0, 1, 2, 3]}},
    {"type": "transform", "name": "rider",
     "attributes": {"translateX": {"keys": [[1, 0, "linear"], [3, 4, "linear"]]}}},
    {"type": "mesh", "name": "riderShape", "parents": ["rider"],
     "attributes": {"points": [[-6, -4, -10], [-4, -4, -10], [-4, -2, -10], [-6, -2, -10]],
                    "polygonCounts": [4], "polygonConnects": [0, 1, 2, 3]}},
    {"type": "transform", "name": "blob"},
    {"type": "mesh", "name": "blobShape", "parents": ["blob"],
     "attributes": {"points": {"keys": [
         [1, [[3, -4, -10], [5, -4, -10], [5, -2, -10], [3, -2, -10]], "linear"],
         [3, [[1, -4, -10], [7, -4, -10], [7, -2, -10], [1, -2, -10]], "linear"]]},
                    "polygonCounts": [4], "polygonConnects": [0, 1, 2, 3]}},
    {"type": "transform", "name": "ground",
     "attributes": {"translate": [0, -5.5, -10], "rotate": [90, 0, 0]}},
    {"type": "mesh", "name": "groundShape", "parents": ["ground"],
     "primitive": {"type": "polyPlane", "width": 16, "height": 1, "subdivisionsX": 400,
                   "subdivisionsY": 40}},
    {"type": "renderGlobals", "name": "defaultRenderGlobals",
     "attributes": {"ignoreFilmGate": true, "animation": true, "startFrame": 1, "endFrame": 3,
                    "motionBlur": true}},
    {"type": "resolution", "name": "defaultResolution", "attributes": {"width": 160, "height": 120}}
  ]
}
)";

const char* const PerFrame = "singleFile=0;pixelSamples=4";

struct FormCase {
    const char* label;
    const char* rib;      // the export's -o, in a folder of its own
    const char* options;  // beside PerFrame
    const char* frameTwo;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.label; }

class OutputForms : public PictureTest, public ::testing::WithParamInterface<FormCase> {
  protected:
    Image frameTwo(const fs::path& scene, const std::string& rib, const std::string& options,
                   const std::string& frameFile) {
        fs::create_directories((dir / rib).parent_path());
        exportScene(scene, rib, {"--options", std::string(PerFrame) + options});
        return renderImage((dir / rib).parent_path() / frameFile, "cam_shot.tif.0002");
    }
};

// The three cards' boxes at frame 2, where the scene puts them, and the same picture from every
// form: the same boxes, and no pixel that differs by more than noise.
TEST_P(OutputForms, RenderTheSamePictureAsAscii) {
    const FormCase& c = GetParam();
    const fs::path scene = writeScene("forms.json", Scene);
    const Image ascii = frameTwo(scene, "ascii/shot.rib", "", "shot.2.rib");
    const Image form = frameTwo(scene, c.rib, c.options, c.frameTwo);
    ASSERT_FALSE(ascii.empty());
    ASSERT_FALSE(form.empty());

    // The ASCII picture is the one the scene asks for.
    EXPECT_EQ(boundsAbove(ascii, 0.5).top, 20);  // the still cards' tops at y = 4
    EXPECT_NEAR(meanLuminance(ascii, Box{0, 111, 159, 119}), 1.0, 0.02);  // the ground
    EXPECT_LT(meanLuminance(ascii, Box{0, 102, 159, 108}), 0.02);
    EXPECT_NEAR(meanLuminance(ascii, Box{21, 21, 38, 38}), 1.0, 0.02);    // still
    EXPECT_NEAR(meanLuminance(ascii, Box{121, 21, 138, 38}), 1.0, 0.02);  // its twin
    // At frame 2 the rider stands at x -3 (pixels 40 to 60) and streaks right while the
    // shutter is open (0.4 of a frame: 8 pixels); the blob is 4 units wide (pixels 100 to 140).
    EXPECT_NEAR(meanLuminance(ascii, Box{49, 82, 59, 98}), 1.0, 0.05);
    EXPECT_LT(meanLuminance(ascii, Box{30, 82, 36, 98}), 0.02);
    EXPECT_NEAR(meanLuminance(ascii, Box{104, 82, 136, 98}), 1.0, 0.05);
    EXPECT_LT(meanLuminance(ascii, Box{86, 82, 94, 98}), 0.02);

    ASSERT_EQ(form.width, ascii.width);
    ASSERT_EQ(form.height, ascii.height);
    double largest = 0;
    for (int y = 0; y < ascii.height; ++y)
        for (int x = 0; x < ascii.width; ++x)
            largest = std::max(largest, static_cast<double>(std::abs(form.luminance(x, y) -
                                                                     ascii.luminance(x, y))));
    EXPECT_LT(largest, 0.02);
    const Box a = boundsAbove(ascii, 0.5), b = boundsAbove(form, 0.5);
    EXPECT_EQ(b.left, a.left);
    EXPECT_EQ(b.right, a.right);
    EXPECT_EQ(b.top, a.top);
    EXPECT_EQ(b.bottom, a.bottom);
    EXPECT_NEAR(coverage(form, 0.5), coverage(ascii, 0.5), 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OutputForms,
    ::testing::Values(
        FormCase{"GzipByName", "gzip/shot.rib.gz", "", "shot.2.rib.gz"},
        FormCase{"GzipByOption", "gzipped/shot.rib", ";compression=gzip", "shot.2.rib"},
        FormCase{"Binary", "binary/shot.rib", ";ribFormat=binary", "shot.2.rib"},
        FormCase{"BinaryGzip", "both/shot.rib.gz", ";ribFormat=binary", "shot.2.rib.gz"},
        FormCase{"Archives", "archives/shot.rib", ";archives=1", "shot.2.rib"},
        FormCase{"ArchivesBinaryGzip", "all/shot.rib.gz", ";archives=1;ribFormat=binary",
                 "shot.2.rib.gz"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pictures
