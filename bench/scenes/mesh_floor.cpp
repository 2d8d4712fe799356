// The floor of the dense-mesh export: ribout alone writing the requests the plug-in writes for
// the dense-mesh scene, from arrays prepared in memory before the clock starts.
//
//   bench_mesh_floor OUT.rib [SIDE=1000]
//
// The stream mirrors the export's: the options, then per frame the camera, a light and the
// mesh's attribute blocks around a two-sample motion block (a shape written in place under
// geometry motion gets no object definition). Prints "seconds=S cpu=C bytes=B" on standard
// output: the wall and processor seconds of the writing alone.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/scenes/dense_mesh.h"
#include "ri/ri.h"

namespace {

// One sample in the layout RiPointsGeneralPolygons takes.
struct Sample {
    std::vector<RtFloat> p, n, s, t;
};

struct Topology {
    std::vector<RtInt> loops, nverts, verts;
    // The grid position of each RenderMan vertex: the plug-in numbers vertices in the order the
    // corners first use them (every position of the grid has one normal and one UV).
    std::vector<int> positionOf;
};

Topology makeTopology(int side) {
    Topology topology;
    const std::size_t quads = densemesh::quadCount(side);
    topology.loops.assign(quads, 1);
    topology.nverts.assign(quads, 4);
    topology.verts.reserve(quads * 4);
    const int row = side + 1;
    std::vector<int> vertexAt(densemesh::positionCount(side), -1);
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            // The host's corners, in the host's order.
            const int a = j * row + i;
            for (const int position : {a, a + 1, a + row + 1, a + row}) {
                int& vertex = vertexAt[static_cast<std::size_t>(position)];
                if (vertex < 0) {
                    vertex = static_cast<int>(topology.positionOf.size());
                    topology.positionOf.push_back(position);
                }
                topology.verts.push_back(vertex);
            }
        }
    }
    return topology;
}

// The mesh at `frame`, interpolated linearly between the two keys as the host does.
Sample makeSample(int side, const Topology& topology, double frame) {
    const double w = (frame - densemesh::firstKey) / (densemesh::lastKey - densemesh::firstKey);
    Sample sample;
    const std::size_t count = topology.positionOf.size();
    sample.p.reserve(3 * count);
    sample.n.reserve(3 * count);
    sample.s.reserve(count);
    sample.t.reserve(count);
    const int row = side + 1;
    for (const int position : topology.positionOf) {
        const int i = position % row, j = position / row;
        const densemesh::Position a = densemesh::position(i, j, side, 0);
        const densemesh::Position b = densemesh::position(i, j, side, 1);
        // At a key the host gives the key's own value.
        auto at = [&](double from, double to) {
            return static_cast<RtFloat>(w == 1 ? to : from + (to - from) * w);
        };
        sample.p.insert(sample.p.end(), {at(a.x, b.x), at(a.y, b.y), at(a.z, b.z)});
        sample.n.insert(sample.n.end(), {0.0f, 0.0f, 1.0f});
        sample.s.push_back(static_cast<float>(i) / side);
        sample.t.push_back(1.0f - static_cast<float>(j) / side);
    }
    return sample;
}

void writeMesh(const Topology& topology, Sample& sample) {
    RiPointsGeneralPolygons(static_cast<RtInt>(topology.nverts.size()),
                            const_cast<RtInt*>(topology.loops.data()),
                            const_cast<RtInt*>(topology.nverts.data()),
                            const_cast<RtInt*>(topology.verts.data()), RI_P, sample.p.data(), RI_N,
                            sample.n.data(), RI_S, sample.s.data(), RI_T, sample.t.data(), RI_NULL);
}

void writeFrame(int frame, const Topology& topology, Sample& open, Sample& close) {
    RiFrameBegin(frame);
    char image[64];
    std::snprintf(image, sizeof image, "camera1_floor.tif.%04d", frame);
    RiDisplay(image, const_cast<RtToken>("tiff"), const_cast<RtToken>("rgba"), RI_NULL);
    RiFormat(640, 480, 1.0f);
    RtFloat fov = 37.853752f;
    RiProjection(RI_PERSPECTIVE, RI_FOV, &fov, RI_NULL);
    RiClipping(0.1f, 25.0f);
    RiShutter(0.0f, 0.4f);
    RtMatrix camera = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 2.5f, 1}};
    RiTransform(camera);
    RiWorldBegin();
    RtFloat intensity = 1.2f;
    RtColor colour = {1, 1, 1};
    RtPoint from = {0, 0, 0}, to = {-0.35355338f, -0.70710677f, -0.61237246f};
    RiLightSource(const_cast<RtToken>("distantlight"), RI_INTENSITY, &intensity, RI_LIGHTCOLOR,
                  colour, RI_FROM, from, RI_TO, to, RI_NULL);
    RiSurface(RI_PLASTIC, RI_NULL);
    RtMatrix identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const char* names[] = {"grid1", "gridShape1"};
    for (const char* name : names) {
        RiAttributeBegin();
        RtString value[1] = {const_cast<char*>(name)};
        RiAttribute(RI_IDENTIFIER, RI_NAME, value, RI_NULL);
        if (name == names[0]) RiConcatTransform(identity);
    }
    RiSurface(RI_PLASTIC, RI_NULL);
    RtColor surface = {0.8f, 0.6f, 0.3f};
    RiColor(surface);
    // The samples' own times: this frame and the next.
    RiMotionBegin(2, 0.0, 1.0);
    writeMesh(topology, open);
    writeMesh(topology, close);
    RiMotionEnd();
    RiAttributeEnd();
    RiAttributeEnd();
    RiWorldEnd();
    RiFrameEnd();
}

// The whole timed stream, in a function of its own so that a profiler can count it alone.
[[gnu::noinline]] void writeStream(const char* file, const Topology& topology,
                                   std::vector<Sample>& samples) {
    RiBegin(const_cast<char*>(file));
    RiFormat(640, 480, 1.0f);
    RiOrientation(const_cast<RtToken>("lh"));
    RiSides(2);
    RiPixelSamples(1, 1);
    for (int frame = 1; frame <= densemesh::frames; ++frame)
        writeFrame(frame, topology, samples[frame - 1], samples[frame]);
    RiEnd();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_mesh_floor OUT.rib [SIDE=1000]\n");
        return 2;
    }
    const int side = argc == 3 ? std::atoi(argv[2]) : 1000;
    if (side < 1 || side > 20000) {
        std::fprintf(stderr, "bench_mesh_floor: SIDE must be from 1 to 20000\n");
        return 2;
    }

    const Topology topology = makeTopology(side);
    std::vector<Sample> samples;
    for (int frame = 1; frame <= densemesh::frames + 1; ++frame)
        samples.push_back(makeSample(side, topology, frame));

    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    writeStream(argv[1], topology, samples);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;

    struct stat info {};
    if (stat(argv[1], &info) != 0) {
        std::fprintf(stderr, "bench_mesh_floor: %s was not written\n", argv[1]);
        return 1;
    }
    std::printf("seconds=%.6f cpu=%.6f bytes=%lld\n", seconds, cpu,
                static_cast<long long>(info.st_size));
    return 0;
}
