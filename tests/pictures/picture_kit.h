// Rendering what the export wrote with a real RenderMan-compliant renderer, and measuring the
// pictures: where an edge lies, how much of the frame a subject covers, how bright it is.
//
// The renderer is the user's: QUILLET_RENDERER (a command, arguments allowed, that takes a RIB
// file) or `aqsis` on PATH. Without one the picture tests are skipped, unless
// QUILLET_REQUIRE_RENDERER is set to 1, when they fail (CI sets it).
//
// Pictures are never compared byte for byte: renderers are not bit-stable across machines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace pictures {

namespace fs = std::filesystem;
using testkit::readFile;

// A picture as red, green, blue and alpha floats in 0..1, row 0 at the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    bool empty() const { return width == 0 || height == 0; }
    const float* at(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    float red(int x, int y) const { return at(x, y)[0]; }
    float green(int x, int y) const { return at(x, y)[1]; }
    float blue(int x, int y) const { return at(x, y)[2]; }
    float alpha(int x, int y) const { return at(x, y)[3]; }
    // Rec. 709 luminance of the colour.
    float luminance(int x, int y) const;
};

// Reads a picture the renderer wrote: a TIFF file (8, 16 or 32 bits, 1 to 4 channels; one
// channel reads as grey with alpha 1) or an Aqsis depth file (the zfile driver's: depth in red,
// green and blue). Empty, with the reason in `error`, when it can't.
Image readImage(const fs::path& file, std::string* error = nullptr);

// An inclusive pixel rectangle; empty when right < left.
struct Box {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool empty() const { return right < left || bottom < top; }
    int width() const { return empty() ? 0 : right - left + 1; }
    int height() const { return empty() ? 0 : bottom - top + 1; }
};

// The bounds of the pixels whose luminance is above `level`.
Box boundsAbove(const Image& image, float level);
// The fraction of the picture's pixels whose luminance is above `level`.
double coverage(const Image& image, float level);
// The mean luminance of the whole picture, or of a box of it.
double meanLuminance(const Image& image);
double meanLuminance(const Image& image, const Box& box);
// The mean luminance of the pixels above `level` (0 when there are none): how brightly the
// subject is lit, whatever its size in the frame.
double subjectLuminance(const Image& image, float level);
// Where the luminance crosses `level` along one row or column, to a fraction of a pixel
// (linear between pixel centres; pixel x covers x..x+1, so its centre is x + 0.5).
std::vector<double> crossingsInRow(const Image& image, int y, float level);
std::vector<double> crossingsInColumn(const Image& image, int x, float level);

// The options that make an export's pictures small (160 x 120), for renders of the examples and
// models whose own size is larger.
std::vector<std::string> smallPictureArgs();

// The renderer's command words, empty when there is none.
std::vector<std::string> rendererCommand();

struct RenderRun {
    bool started = false;  // false when the renderer could not be run at all
    int exitCode = -1;
    std::string messages;          // what it printed, standard output and error together
    std::vector<fs::path> images;  // files it made in the RIB's folder, sorted
    // True when the renderer reported an error (it may exit 0 after one).
    bool reportedError() const;
};

// Renders `rib` with the working directory set to its folder, so that the images it names land
// beside it.
RenderRun render(const fs::path& rib);

// A scratch folder per test, the scene written there, exported by the orvane program and
// rendered. Skips (or fails, under QUILLET_REQUIRE_RENDERER=1) when there is no renderer.
class PictureTest : public ::testing::Test {
  protected:
    testkit::ScratchDir scratch;
    const fs::path& dir = scratch.path();

    void SetUp() override;

    // Empties the scratch folder, between the cases of one test.
    void clearDir() const { scratch.clear(); }
    // Writes `json` as dir/name and returns its path.
    fs::path writeScene(const std::string& name, const std::string& json) const;
    // `orvane export scene -o dir/rib extra...`, which must succeed; returns the RIB's path.
    fs::path exportScene(const fs::path& scene, const std::string& rib,
                         const std::vector<std::string>& extra = {}) const;
    // Renders `rib` and reads the image named `image` (a file name in dir). Adds a failure with
    // the renderer's messages, and returns an empty image, when the renderer reports an error or
    // does not write the image.
    Image renderImage(const fs::path& rib, const std::string& image) const;
    // Renders `rib`, which must go without error, and reads every picture it made, by file name.
    std::map<std::string, Image> renderImages(const fs::path& rib) const;
    // Keeps a PNG copy of an image beside the test's output for a person to look at when
    // QUILLET_KEEP_PICTURES names a folder (nothing otherwise).
    void keep(const fs::path& image, const std::string& name) const;
};

}  // namespace pictures
