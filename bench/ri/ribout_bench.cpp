// Throughput of ribout on big geometry against two baselines that format the same numbers:
// the floor (std::to_chars into one buffer, write(2) when full) and fprintf("%g ") per number
// (and "%.9g ", which writes every float so that it reads back);
// and the same requests in ribout's other forms: binary, gzip, binary gzip.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ri/ri.h"

namespace {

struct Geometry {
    int nu = 0, nv = 0;
    std::vector<RtFloat> uknot, vknot, pw;
    std::vector<RtInt> nloops, nverts, verts;
    std::vector<RtFloat> p, n, s, t;
};

// Values with the full 7 to 9 significant digits of real scene data.
float nextValue(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) * (20.0f / 16777216.0f) - 10.0f;
}

Geometry makeGeometry(int patchSide, int gridSide) {
    Geometry g;
    std::uint32_t state = 1;
    g.nu = g.nv = patchSide;
    for (int i = 0; i < patchSide + 4; ++i) {
        float k = static_cast<float>(std::clamp(i - 3, 0, patchSide - 3));
        g.uknot.push_back(k);
        g.vknot.push_back(k);
    }
    g.pw.resize(std::size_t(patchSide) * patchSide * 4);
    for (float& v : g.pw) v = nextValue(state);

    const int cells = gridSide - 1;
    g.nloops.assign(std::size_t(cells) * cells, 1);
    g.nverts.assign(std::size_t(cells) * cells, 4);
    g.verts.reserve(std::size_t(cells) * cells * 4);
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            int a = y * gridSide + x;
            g.verts.insert(g.verts.end(), {a, a + 1, a + gridSide + 1, a + gridSide});
        }
    }
    std::size_t points = std::size_t(gridSide) * gridSide;
    g.p.resize(points * 3);
    g.n.resize(points * 3);
    g.s.resize(points);
    g.t.resize(points);
    for (auto* array : {&g.p, &g.n, &g.s, &g.t}) {
        for (float& v : *array) v = nextValue(state);
    }
    return g;
}

// A name ending in ".gz" compresses.
void writeWithRibout(const Geometry& g, const char* path, bool binary) {
    RiBegin(const_cast<char*>(path));
    if (binary) {
        RtString format = const_cast<RtString>("binary");
        RiOption(const_cast<RtToken>("rib"), const_cast<RtToken>("format"), &format, RI_NULL);
    }
    RiWorldBegin();
    RiNuPatch(g.nu, 4, const_cast<RtFloat*>(g.uknot.data()), 0, float(g.nu - 3), g.nv, 4,
              const_cast<RtFloat*>(g.vknot.data()), 0, float(g.nv - 3), RI_PW,
              const_cast<RtFloat*>(g.pw.data()), RI_NULL);
    RiPointsGeneralPolygons(
        static_cast<RtInt>(g.nloops.size()), const_cast<RtInt*>(g.nloops.data()),
        const_cast<RtInt*>(g.nverts.data()), const_cast<RtInt*>(g.verts.data()), RI_P,
        const_cast<RtFloat*>(g.p.data()), RI_N, const_cast<RtFloat*>(g.n.data()), RI_S,
        const_cast<RtFloat*>(g.s.data()), RI_T, const_cast<RtFloat*>(g.t.data()), RI_NULL);
    RiWorldEnd();
    RiEnd();
}

template <typename FloatFn, typename IntFn>
void forEachNumber(const Geometry& g, FloatFn onFloat, IntFn onInt) {
    for (float v : g.uknot) onFloat(v);
    for (float v : g.vknot) onFloat(v);
    for (float v : g.pw) onFloat(v);
    for (int v : g.nloops) onInt(v);
    for (int v : g.nverts) onInt(v);
    for (int v : g.verts) onInt(v);
    for (auto* array : {&g.p, &g.n, &g.s, &g.t}) {
        for (float v : *array) onFloat(v);
    }
}

void writeFloor(const Geometry& g, const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::exit(1);
    constexpr std::size_t size = std::size_t{1} << 20;
    std::vector<char> buffer(size);
    char* p = buffer.data();
    char* end = p + size;
    auto room = [&] {
        if (end - p < 32) {
            if (::write(fd, buffer.data(), std::size_t(p - buffer.data())) < 0) std::exit(1);
            p = buffer.data();
        }
    };
    forEachNumber(
        g,
        [&](float v) {
            room();
            p = std::to_chars(p, end, v).ptr;
            *p++ = ' ';
        },
        [&](int v) {
            room();
            p = std::to_chars(p, end, v).ptr;
            *p++ = ' ';
        });
    if (::write(fd, buffer.data(), std::size_t(p - buffer.data())) < 0) std::exit(1);
    ::close(fd);
}

// fprintf with the given format for floats: "%g " keeps six significant digits, so most of its
// numbers do not read back to the same float; "%.9g " keeps the nine that every float needs.
void writeFprintf(const Geometry& g, const char* path, const char* floatFormat) {
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) std::exit(1);
    forEachNumber(
        g, [&](float v) { std::fprintf(f, floatFormat, double(v)); },
        [&](int v) { std::fprintf(f, "%d ", v); });
    std::fclose(f);
}

double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long long fileSize(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int patchSide = argc > 1 ? std::atoi(argv[1]) : 2000;
    int gridSide = argc > 2 ? std::atoi(argv[2]) : 1500;
    int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
    if (patchSide < 4 || gridSide < 2 || repeats < 1) {
        std::fprintf(stderr, "usage: ribout_bench [patchSide>=4] [gridSide>=2] [repeats>=1]\n");
        return 2;
    }
    Geometry g = makeGeometry(patchSide, gridSide);
    std::size_t floats = g.uknot.size() + g.vknot.size() + g.pw.size() + g.p.size() + g.n.size() +
                         g.s.size() + g.t.size();
    std::size_t ints = g.nloops.size() + g.nverts.size() + g.verts.size();
    std::printf("NuPatch %dx%d, PointsGeneralPolygons %zu quads: %zu floats, %zu ints\n", g.nu,
                g.nv, g.nloops.size(), floats, ints);

    // The files go to memory (tmpfs) where there is one, so that the disk does not time the runs:
    // ribout syncs its file before renaming it into place, which the other writers do not do.
    struct stat shm;
    const std::string folder =
        ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
    const std::string base = folder + "/ribout_bench_" + std::to_string(::getpid());
    struct Row {
        const char* name;
        std::string path;
        std::function<void(const Geometry&, const char*)> write;
        double seconds = 0;
        long long bytes = 0;
    };
    auto ribout = [](bool binary) {
        return [binary](const Geometry& g, const char* path) { writeWithRibout(g, path, binary); };
    };
    auto fprintfWith = [](const char* format) {
        return [format](const Geometry& g, const char* path) { writeFprintf(g, path, format); };
    };
    Row rows[] = {{"ribout", base + "_ribout.rib", ribout(false)},
                  {"to_chars floor", base + "_floor.txt", writeFloor},
                  {"fprintf %g", base + "_fprintf.txt", fprintfWith("%g ")},
                  {"ribout binary", base + "_binary.rib", ribout(true)},
                  {"ribout gzip", base + "_gzip.rib.gz", ribout(false)},
                  {"ribout bin. gzip", base + "_binary.rib.gz", ribout(true)},
                  {"fprintf %.9g", base + "_fprintf9.txt", fprintfWith("%.9g ")}};
    // The rows take turns, so that a burst of load on a shared machine slows one run of each
    // rather than every run of one. Each run writes a new file: the one before is removed off the
    // clock, as freeing hundreds of megabytes is the file system's work, not the writer's.
    for (Row& row : rows) row.seconds = 1e30;
    for (int i = 0; i < repeats; ++i) {
        for (Row& row : rows) {
            ::unlink(row.path.c_str());
            row.seconds = std::min(row.seconds, secondsOf([&] { row.write(g, row.path.c_str()); }));
        }
    }
    for (Row& row : rows) {
        row.bytes = fileSize(row.path);
        ::unlink(row.path.c_str());
    }
    std::printf("%-16s %10s %14s %10s %12s\n", "writer", "seconds", "bytes", "MB/s", "vs floor");
    for (const Row& row : rows) {
        std::printf("%-16s %10.3f %14lld %10.1f %11.2fx\n", row.name, row.seconds, row.bytes,
                    double(row.bytes) / 1e6 / row.seconds, row.seconds / rows[1].seconds);
    }
    std::printf(
        "ribout / floor: %.2f (target <= 1.00); fprintf / ribout: %.2f (target >= 5); "
        "fprintf %%.9g / ribout: %.2f\n",
        rows[0].seconds / rows[1].seconds, rows[2].seconds / rows[0].seconds,
        rows[6].seconds / rows[0].seconds);
    const Row& ascii = rows[0];
    std::printf("binary: %.2fx faster than ASCII (target >= 3), %.2f of its size (target <= 0.5)\n",
                ascii.seconds / rows[3].seconds, double(rows[3].bytes) / double(ascii.bytes));
    std::printf(
        "gzip: %.3f of the ASCII size (target <= 0.25), %.2fx its time; binary gzip: "
        "%.3f of the size, %.2fx the time\n",
        double(rows[4].bytes) / double(ascii.bytes), rows[4].seconds / ascii.seconds,
        double(rows[5].bytes) / double(ascii.bytes), rows[5].seconds / ascii.seconds);
    return 0;
}
