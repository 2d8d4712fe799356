// Every example and a dozen real models from Debian's assimp-testmodels, exported by the orvane
// program and rendered small: each frame shows its subject in frame (neither empty nor filling
// the picture) and lit (neither dark nor burnt out).
#include <algorithm>
#include <cstdio>

#include "tests/pictures/picture_kit.h"

namespace pictures {
namespace {

// How bright a pixel is: its brightest channel, so that a saturated colour (a pure-blue teapot,
// whose luminance is a tenth of its blue) counts as lit as a grey of the same strength.
float brightness(const Image& image, int x, int y) {
    const float* p = image.at(x, y);
    return std::max({p[0], p[1], p[2]});
}

// What the sweep measures of one picture. The renderer's background is black, so the subject is
// whatever stands above a faint level.
struct Measure {
    double coverage = 0;    // of the picture
    double brightness = 0;  // the subject's mean
    double burnt = 0;       // the fraction of the subject at full scale
    Box bounds;
    bool touchesEveryEdge = false;
    bool touchesAnEdge = false;
};

constexpr float SubjectLevel = 0.02f;

Measure measure(const Image& image) {
    Measure m;
    Box box{image.width, image.height, -1, -1};
    double sum = 0;
    long count = 0, burnt = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const float v = brightness(image, x, y);
            if (v <= SubjectLevel) continue;
            sum += v;
            ++count;
            if (v >= 0.99f) ++burnt;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    if (count == 0) return m;
    m.coverage = static_cast<double>(count) / (static_cast<double>(image.width) * image.height);
    m.brightness = sum / count;
    m.burnt = static_cast<double>(burnt) / count;
    m.bounds = box;
    m.touchesEveryEdge = box.left == 0 && box.top == 0 && box.right == image.width - 1 &&
                         box.bottom == image.height - 1;
    m.touchesAnEdge = box.left == 0 || box.top == 0 || box.right == image.width - 1 ||
                      box.bottom == image.height - 1;
    return m;
}

struct SweepCase {
    const char* name;
    // An example (examples/NAME.json) or a model file under the assimp-testmodels folder.
    const char* source;
    bool example;
    std::vector<std::string> options;  // more arguments of `orvane export`
    const char* rib;                   // the file to render, when the export writes several
    std::size_t pictures;              // the frames it renders, depth pictures left out
    double minCoverage, maxCoverage;
    // The subject lies wholly inside the frame, touching no edge (the camera the import adds
    // frames the whole model); otherwise it only may not run off every edge.
    bool whole;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.source; }

SweepCase example(const char* name, std::size_t pictures, double maxCoverage,
                  std::vector<std::string> options = {}, const char* rib = nullptr) {
    return {name, name, true, std::move(options), rib, pictures, 0.05, maxCoverage, false};
}

SweepCase model(const char* name, const char* file, bool whole = true, std::size_t pictures = 1,
                double minCoverage = 0.03) {
    return {name, file, false, {}, nullptr, pictures, minCoverage, 0.6, whole};
}

std::vector<SweepCase> sweepCases() {
    return {
        // The ground quad fills the lower part of the still, the floor most of the turntable.
        example("minimal", 1, 0.6),
        example("still", 2, 0.9, {"--options", "singleFile=0"}, "still.12.rib"),
        example("turntable", 24, 0.9),
        model("glTF2_BoxTextured", "glTF2/BoxTextured-glTF/BoxTextured.gltf"),
        model("glTF2_Cameras", "glTF2/cameras/Cameras.gltf", false),  // the file's camera
        model("FBX_box", "FBX/box.fbx"),
        model("FBX_phong_cube", "FBX/phong_cube.fbx"),
        model("FBX_spider", "FBX/spider.fbx"),
        model("Collada_duck", "Collada/duck.dae", false),
        model("Collada_Cinema4D", "Collada/Cinema4D.dae"),
        model("Collada_teapot_instancenodes", "Collada/teapot_instancenodes.DAE"),
        model("OBJ_spider", "OBJ/spider.obj"),
        model("OBJ_box", "OBJ/box.obj"),
        model("3DS_fels", "3DS/fels.3ds"),
        model("3DS_test1", "3DS/test1.3ds"),
        model("PLY_cube", "PLY/cube.ply"),
        model("AC_Wuson", "AC/Wuson.ac"),
    };
}

class Sweep : public PictureTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(Sweep, EveryFrameShowsItsSubjectFramedAndLit) {
    const SweepCase& c = GetParam();
    fs::path source;
    if (c.example) {
        source = fs::path(SOURCE_DIR) / "examples" / (std::string(c.source) + ".json");
    } else {
        if (std::string(ASSIMP_MODELS_DIR).empty())
            GTEST_SKIP() << "assimp-testmodels is not installed";
        source = fs::path(ASSIMP_MODELS_DIR) / c.source;
        if (!fs::exists(source)) GTEST_SKIP() << source << " is not in this assimp-testmodels";
    }
    std::vector<std::string> extra = smallPictureArgs();
    extra.insert(extra.end(), c.options.begin(), c.options.end());
    fs::path rib = exportScene(source, std::string(c.name) + ".rib", extra);
    if (c.rib != nullptr) rib = dir / c.rib;

    std::size_t measured = 0;
    for (const auto& [name, image] : renderImages(rib)) {
        if (name.find("_depth") != std::string::npos) continue;
        SCOPED_TRACE(name);
        ++measured;
        const Measure m = measure(image);
        std::printf("%-32s %-28s coverage %.3f brightness %.3f burnt %.3f box %d,%d-%d,%d\n",
                    c.name, name.c_str(), m.coverage, m.brightness, m.burnt, m.bounds.left,
                    m.bounds.top, m.bounds.right, m.bounds.bottom);
        EXPECT_GE(m.coverage, c.minCoverage) << "the subject is missing or too small";
        EXPECT_LE(m.coverage, c.maxCoverage) << "the subject fills the frame";
        if (c.whole)
            EXPECT_FALSE(m.touchesAnEdge) << "the subject runs out of the frame";
        else
            EXPECT_FALSE(m.touchesEveryEdge)
                << "the subject runs off every edge: the camera is in it";
        EXPECT_GE(m.brightness, 0.2) << "the subject is dark";
        EXPECT_LE(m.brightness, 0.6) << "the subject is burnt out";
        EXPECT_LE(m.burnt, 0.25) << "the subject is burnt out in places";
    }
    EXPECT_EQ(measured, c.pictures);
}

INSTANTIATE_TEST_SUITE_P(ExamplesAndModels, Sweep, ::testing::ValuesIn(sweepCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pictures
