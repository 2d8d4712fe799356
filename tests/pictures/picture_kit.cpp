/*
 * Runs a scene through the exporter and an external renderer, then reads the pictures back as
 * float pixels that tests can measure. exportScene makes the RIB, and renderImage or renderImages
 * passes it to render, which learns what was made by comparing the directory before and after the
 * run. readImage brings TIFF and depth files to one layout of four floats a pixel, so the
 * measuring functions need not know the source format. A failed render or read is recorded as a
 * non-fatal test failure and yields an empty Image or an empty map, so tests must check for that
 * before they measure.
 */
#include "tests/pictures/picture_kit.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/program_run.h"

namespace pictures {

// Meant as `extra` for exportScene: each --set overrides one attribute of the scene, and flag and
// value have to stay separate arguments.
std::vector<std::string> smallPictureArgs() {
    return {"--set", "defaultResolution.width=160", "--set", "defaultResolution.height=120"};
}

namespace {

// Splits on whitespace alone; quotes have no meaning, so `a "b c"` gives the three words `a`, `"b`
// and `c"`.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The full path of `name` on PATH, empty when it is not there.
std::string onPath(const std::string& name) {
    // A name with a slash is a path already, so it is tested as it stands and PATH is not
    // searched.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Runs `argv` (its first word found on PATH) in `dir`, standard output and error together.
testkit::ProgramRun runIn(const std::vector<std::string>& argv, const fs::path& dir) {
    // `argv` must hold at least one word, since front() is undefined on an empty vector. The
    // program's name is passed apart from its arguments, hence the range from begin() + 1.
    testkit::RunOptions options;
    options.program = argv.front();
    options.workingDirectory = dir;
    options.errorsIntoOutput = true;
    return testkit::runProgram({argv.begin() + 1, argv.end()}, options);
}

// Everything the renderer makes beside the RIB is a picture, but for other RIB files.
bool isPicture(const fs::path& path) { return path.extension() != ".rib"; }

void quietTiffHandler(const char*, const char*, va_list) {}

}  // namespace

// The weights add up to 1, so a grey pixel keeps its value: a depth copied into all three channels
// reads back as that depth. Alpha plays no part.
float Image::luminance(int x, int y) const {
    const float* p = at(x, y);
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

namespace {

// The zfile driver's layout: a 16-byte "Aqsis ZFile" version text, width and height as 32-bit
// ints, the world-to-camera and world-to-screen matrices (16 floats each), then the depths row
// by row.
Image readAqsisDepth(const fs::path& file, std::string* error) {
    const std::string bytes = readFile(file);
    // 16 bytes of text, 8 of size and two matrices of 64 bytes make 152, so a 160 x 120 file must
    // be 152 + 19200 * 4 = 76952 bytes long.
    constexpr std::size_t header = 16 + 8 + 2 * 64;
    Image image;
    std::int32_t size[2] = {0, 0};
    if (bytes.size() >= header) std::memcpy(size, bytes.data() + 16, 8);
    // A negative size becomes 0 and so fails the check below. The exact length is checked before
    // anything is allocated or copied, which keeps every later memcpy inside `bytes`.
    const std::size_t count = static_cast<std::size_t>(std::max(size[0], 0)) * std::max(size[1], 0);
    if (bytes.size() < header || count == 0 || bytes.size() != header + count * 4) {
        if (error) *error = file.string() + ": not a whole depth file";
        return image;
    }
    image.width = size[0];
    image.height = size[1];
    image.rgba.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        float depth;
        std::memcpy(&depth, bytes.data() + header + i * 4, 4);
        // The depth goes into red, green and blue alike, so that the luminance-based measures work
        // on depth pictures too.
        image.rgba[i * 4] = image.rgba[i * 4 + 1] = image.rgba[i * 4 + 2] = depth;
        image.rgba[i * 4 + 3] = 1.0f;
    }
    return image;
}

}  // namespace

// Returns an empty image on failure, with the reason in `error` unless that is null. The format is
// told from the file's first bytes, not from its extension.
Image readImage(const fs::path& file, std::string* error) {
    Image image;
    {
        std::ifstream in(file, std::ios::binary);
        char magic[11] = {};
        // A file shorter than the 11 bytes of the mark sets the stream's fail bit; it then goes on
        // to the TIFF reader, which reports it.
        in.read(magic, sizeof magic);
        if (in && std::string(magic, sizeof magic) == "Aqsis ZFile")
            return readAqsisDepth(file, error);
    }
    // libtiff's handlers are global to the process. Silencing them keeps its messages off the test
    // output; failures are reported through `error` instead.
    TIFFSetWarningHandler(quietTiffHandler);
    TIFFSetErrorHandler(quietTiffHandler);
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (tif == nullptr) {
        if (error) *error = "cannot open " + file.string() + " as TIFF";
        return image;
    }
    // The values set here stand when a tag is absent: a missing width or height stays 0 and is
    // refused below.
    uint32_t width = 0, height = 0;
    uint16_t bits = 8, channels = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // The loop below indexes interleaved samples in whole rows and has room for four channels in
    // `values`, so separate planes, tiles and more channels have to be turned away here.
    if (width == 0 || height == 0 || channels < 1 || channels > 4 ||
        planar != PLANARCONFIG_CONTIG || (bits != 8 && bits != 16 && bits != 32) ||
        TIFFIsTiled(tif)) {
        if (error)
            *error = file.string() + ": a TIFF layout this reader does not take (" +
                     std::to_string(bits) + " bits, " + std::to_string(channels) + " channels)";
        TIFFClose(tif);
        return image;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0.0f);
    std::vector<unsigned char> line(TIFFScanlineSize(tif));
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are read in rising order, as libtiff needs for compressed files that give no random
        // access within a strip. A bad row discards the whole picture rather than returning it
        // partly black.
        if (TIFFReadScanline(tif, line.data(), y) < 0) {
            if (error) *error = file.string() + ": cannot read row " + std::to_string(y);
            TIFFClose(tif);
            return Image();
        }
        for (uint32_t x = 0; x < width; ++x) {
            float values[4] = {0, 0, 0, 1};
            for (uint16_t c = 0; c < channels; ++c) {
                // Samples of a pixel lie side by side: with 3 channels, green of pixel 2 is sample
                // 2 * 3 + 1 = 7, at byte 14 of the row when samples have 16 bits.
                const std::size_t i = static_cast<std::size_t>(x) * channels + c;
                float v = 0.0f;
                if (bits == 8) {
                    v = line[i] / 255.0f;
                } else if (bits == 16) {
                    uint16_t s;
                    std::memcpy(&s, &line[i * 2], 2);
                    v = s / 65535.0f;
                } else if (format == SAMPLEFORMAT_IEEEFP) {
                    std::memcpy(&v, &line[i * 4], 4);
                } else {
                    uint32_t s;
                    std::memcpy(&s, &line[i * 4], 4);
                    // Divided as double, because float cannot hold 4294967295 exactly; the largest
                    // sample gives 1.
                    v = static_cast<float>(s / 4294967295.0);
                }
                values[c] = v;
            }
            float* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            // One or two channels mean grey, with the second taken as alpha. Grey is spread over
            // all three colours, and a picture without alpha counts as opaque.
            if (channels <= 2) {
                p[0] = p[1] = p[2] = values[0];
                p[3] = channels == 2 ? values[1] : 1.0f;
            } else {
                std::copy(values, values + 4, p);
                if (channels == 3) p[3] = 1.0f;
            }
        }
    }
    TIFFClose(tif);
    return image;
}

// The box includes its right and bottom pixels. Pixels exactly at `level` do not count.
Box boundsAbove(const Image& image, float level) {
    // Starts inside out, so the first pixel found sets all four sides; a right side still at -1
    // means none was found.
    Box box{image.width, image.height, -1, -1};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.luminance(x, y) > level) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    if (box.right < 0) return Box{};
    return box;
}

// A fraction of the whole picture: a 30 x 30 square in 160 x 120 pixels gives 900 / 19200, about
// 0.047.
double coverage(const Image& image, float level) {
    if (image.empty()) return 0.0;
    long count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.luminance(x, y) > level) ++count;
    return static_cast<double>(count) / (static_cast<double>(image.width) * image.height);
}

double meanLuminance(const Image& image) {
    return meanLuminance(image, Box{0, 0, image.width - 1, image.height - 1});
}

// The box is inclusive and is clipped to the picture. Only pixels inside both are counted, so a
// box over the edge is not darkened by the part outside, and one wholly outside gives 0.
double meanLuminance(const Image& image, const Box& box) {
    if (box.empty() || image.empty()) return 0.0;
    double sum = 0.0;
    long count = 0;
    for (int y = std::max(box.top, 0); y <= std::min(box.bottom, image.height - 1); ++y)
        for (int x = std::max(box.left, 0); x <= std::min(box.right, image.width - 1); ++x) {
            sum += image.luminance(x, y);
            ++count;
        }
    return count == 0 ? 0.0 : sum / count;
}

// Averages only the pixels brighter than `level`, so that a dark background does not pull the mean
// down, however small the subject is.
double subjectLuminance(const Image& image, float level) {
    double sum = 0.0;
    long count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const float v = image.luminance(x, y);
            if (v > level) {
                sum += v;
                ++count;
            }
        }
    return count == 0 ? 0.0 : sum / count;
}

namespace {

// Finds where the samples pass `level`, in pixel units with sample i at its pixel's centre, i +
// 0.5. For samples 0 at i = 3 and 1 at i = 4, level 0.25 is crossed at 3 + 0.5 + 0.25 = 3.75.
template <typename Sample>
std::vector<double> crossings(int count, float level, Sample sample) {
    std::vector<double> found;
    for (int i = 0; i + 1 < count; ++i) {
        const float a = sample(i);
        const float b = sample(i + 1);
        // Skips pairs on the same side of the level. The pairs left have different values, so the
        // division below cannot be by zero.
        if ((a > level) == (b > level)) continue;
        const double t = (level - a) / static_cast<double>(b - a);
        found.push_back(i + 0.5 + t);
    }
    return found;
}

}  // namespace

std::vector<double> crossingsInRow(const Image& image, int y, float level) {
    return crossings(image.width, level, [&](int x) { return image.luminance(x, y); });
}

std::vector<double> crossingsInColumn(const Image& image, int x, float level) {
    return crossings(image.height, level, [&](int y) { return image.luminance(x, y); });
}

// QUILLET_RENDERER may carry arguments as well as a program and wins over aqsis on PATH. An empty
// result means there is no renderer; a variable of blanks alone gives that too, without trying
// aqsis.
std::vector<std::string> rendererCommand() {
    if (const char* command = std::getenv("QUILLET_RENDERER"); command != nullptr && *command)
        return splitWords(command);
    const std::string aqsis = onPath("aqsis");
    if (aqsis.empty()) return {};
    return {aqsis};
}

// The text is searched as well as the exit code, so an ERROR message fails the run even when the
// renderer exits with 0.
bool RenderRun::reportedError() const {
    return !started || exitCode != 0 || messages.find("ERROR") != std::string::npos;
}

// `images` lists only regular files whose paths were not there before the run; a picture that
// overwrites an older one is not among them.
RenderRun render(const fs::path& rib) {
    RenderRun run;
    std::vector<std::string> argv = rendererCommand();
    if (argv.empty()) {
        run.messages = "no renderer: set QUILLET_RENDERER or put aqsis on PATH";
        return run;
    }
    // The renderer runs in the RIB's own directory, so it gets the bare file name and relative
    // output names land beside the RIB. A RIB given without a directory uses the current one.
    const fs::path dir = rib.parent_path().empty() ? fs::path(".") : rib.parent_path();
    std::set<fs::path> before;
    for (const auto& entry : fs::directory_iterator(dir)) before.insert(entry.path());
    argv.push_back(rib.filename().string());
    const testkit::ProgramRun renderer = runIn(argv, dir);
    run.exitCode = renderer.exitCode;
    run.messages = renderer.out;
    // 127 is the exit code shells give for a command that was not found.
    run.started = renderer.exitCode != 127;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && !before.count(entry.path()))
            run.images.push_back(entry.path());
    // Directory order is unspecified, so the list is sorted to be the same on each run.
    std::sort(run.images.begin(), run.images.end());
    return run;
}

// Without a renderer the tests are skipped, unless QUILLET_REQUIRE_RENDERER is exactly "1", which
// makes that a failure. FAIL returns at once, so the skip is not reached.
void PictureTest::SetUp() {
    if (rendererCommand().empty()) {
        const char* require = std::getenv("QUILLET_REQUIRE_RENDERER");
        if (require != nullptr && std::string(require) == "1")
            FAIL() << "no renderer (QUILLET_RENDERER or aqsis on PATH), and "
                      "QUILLET_REQUIRE_RENDERER=1";
        GTEST_SKIP() << "no renderer: set QUILLET_RENDERER or put aqsis on PATH";
    }
}

fs::path PictureTest::writeScene(const std::string& name, const std::string& json) const {
    return scratch.write(name, json);
}

// A failed export is recorded but does not stop the test, and the path comes back either way. When
// the export writes a file per frame, callers build the numbered names themselves, such as
// colour.1.rib for colour.rib.
fs::path PictureTest::exportScene(const fs::path& scene, const std::string& rib,
                                  const std::vector<std::string>& extra) const {
    std::vector<std::string> args{"export", scene.string(), "-o", (dir / rib).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    testkit::RunOptions options;
    options.workingDirectory = dir;
    const testkit::ProgramRun result = testkit::runProgram(args, options);
    EXPECT_EQ(result.exitCode, 0) << "orvane export " << scene << " failed:\n" << result.err;
    return dir / rib;
}

Image PictureTest::renderImage(const fs::path& rib, const std::string& image) const {
    const RenderRun run = render(rib);
    if (run.reportedError()) {
        ADD_FAILURE() << "the renderer reported an error on " << rib << " (exit " << run.exitCode
                      << "):\n"
                      << run.messages;
        return Image();
    }
    // Looked up by name rather than in run.images, so a picture that replaced one from an earlier
    // render in the same directory is found as well.
    const fs::path file = rib.parent_path() / image;
    if (!fs::exists(file)) {
        std::string made;
        for (const fs::path& p : run.images) made += " " + p.filename().string();
        ADD_FAILURE() << "the renderer wrote no " << image << " from " << rib
                      << " (it made:" << made << ")\n"
                      << run.messages;
        return Image();
    }
    std::string error;
    Image picture = readImage(file, &error);
    if (picture.empty()) ADD_FAILURE() << error;
    keep(file, image);
    return picture;
}

std::map<std::string, Image> PictureTest::renderImages(const fs::path& rib) const {
    std::map<std::string, Image> images;
    const RenderRun run = render(rib);
    if (run.reportedError()) {
        ADD_FAILURE() << "the renderer reported an error on " << rib << " (exit " << run.exitCode
                      << "):\n"
                      << run.messages;
        return images;
    }
    for (const fs::path& file : run.images) {
        if (!isPicture(file)) continue;
        std::string error;
        Image picture = readImage(file, &error);
        if (picture.empty()) ADD_FAILURE() << error;
        // An unreadable picture still gets its entry, with an empty Image, so the number of
        // entries matches the number of picture files made. Keys are bare file names.
        images[file.filename().string()] = std::move(picture);
        keep(file, file.filename().string());
    }
    return images;
}

void PictureTest::keep(const fs::path& image, const std::string& name) const {
    const char* folder = std::getenv("QUILLET_KEEP_PICTURES");
    // Pictures are kept only on request; an unset or empty variable turns this off.
    if (folder == nullptr || *folder == '\0') return;
    fs::create_directories(folder);
    const fs::path png = fs::path(folder) / (testkit::currentTestName() + "_" + name + ".png");
    // Transparent parts are laid over black. The result is ignored, so a missing or failing
    // `convert` does not fail the test.
    runIn({"convert", image.string(), "-background", "black", "-alpha", "remove", png.string()},
          dir);
}

}  // namespace pictures
