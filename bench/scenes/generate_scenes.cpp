// Writes the benchmark scene files with the host's Scene API and saveScene.
//
//   bench_generate DIR                  all five standard scenes (see bench/README.md)
//   bench_generate DIR mesh [QUADS]     one deforming mesh of about QUADS quads
//   bench_generate DIR objects [N]      N static NURBS spheres, 24 frames, one file
//   bench_generate DIR files [N]        N static NURBS spheres, 240 frames, one file per frame
//   bench_generate DIR instances [N]    one cube under N transforms: N instances of one shape
//   bench_generate DIR tree [LEVELS]    a binary tree of instances: 2^LEVELS paths to one cube
//
// The content depends only on the arguments: positions and colours come from a fixed generator
// state, read as raw integers so that no library's distribution code changes the numbers.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>

#include "bench/scenes/dense_mesh.h"
#include "host/scene.h"
#include "host/scene_file.h"

namespace {

using namespace orvane;

class Numbers {
  public:
    // In [lo, hi), from 24 bits of the generator.
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(engine_() >> 8) / 16777216.0;
    }

  private:
    std::mt19937 engine_{20261222u};
};

DagPath pathOf(Node node) {
    DagPath path;
    DagNodeFn(node).getPath(path);
    return path;
}

// Render globals, resolution, a camera at `distance` on +Z looking down -Z, a directional light.
void addStage(Scene& sc, int endFrame, bool motionBlur, double distance) {
    sc.completeDefaults();
    Node globals = sc.findNode("defaultRenderGlobals");
    sc.set(globals, "animation", true);
    sc.set(globals, "startFrame", Time(1, TimeUnit::Film));
    sc.set(globals, "endFrame", Time(endFrame, TimeUnit::Film));
    sc.set(globals, "motionBlur", motionBlur);
    sc.setPlaybackRange(1, endFrame);

    Node cameraTransform = sc.createNode("transform", "camera1");
    sc.set(cameraTransform, "translate", Double3{0, 0, distance});
    Node camera = sc.createNode("camera", "cameraShape1", cameraTransform);
    sc.set(camera, "farClipPlane", 10 * distance);
    sc.setActiveCamera(pathOf(camera));

    Node lightTransform = sc.createNode("transform", "sun");
    sc.set(lightTransform, "rotate", Double3{-45, 30, 0});
    Node light = sc.createNode("directionalLight", "sunShape", lightTransform);
    sc.set(light, "intensity", 1.2);
}

Node addShadingGroup(Scene& sc, const char* shaderType, const std::string& name, Double3 colour) {
    Node shader = sc.createNode(shaderType, name);
    sc.set(shader, "color", colour);
    Node group = sc.createNode("shadingEngine", name + "SG");
    sc.connect(shader, "outColor", group, "surfaceShader");
    return group;
}

// The grid of dense_mesh.h with "points" keyed at its two frames.
void buildDenseMesh(Scene& sc, int side) {
    addStage(sc, densemesh::frames, true, 2.5);
    const int row = side + 1;
    const std::size_t count = densemesh::positionCount(side);

    PointArray rest(count), bent(count);
    FloatVectorArray normals(count);
    FloatArray u(count), v(count);
    for (int j = 0; j < row; ++j) {
        for (int i = 0; i < row; ++i) {
            const std::size_t k = static_cast<std::size_t>(j) * row + i;
            const densemesh::Position a = densemesh::position(i, j, side, 0);
            const densemesh::Position b = densemesh::position(i, j, side, 1);
            rest[k] = Point{a.x, a.y, a.z, 1};
            bent[k] = Point{b.x, b.y, b.z, 1};
            normals[k] = FloatVector{0, 0, 1};
            u[k] = static_cast<float>(i) / side;
            v[k] = static_cast<float>(j) / side;
        }
    }
    IntArray counts(static_cast<std::size_t>(side) * side, 4);
    IntArray connects;
    connects.reserve(counts.size() * 4);
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const int a = j * row + i;
            connects.insert(connects.end(), {a, a + 1, a + row + 1, a + row});
        }
    }

    Node transform = sc.createNode("transform", "grid1");
    Node mesh = sc.createNode("mesh", "gridShape1", transform);
    sc.set(mesh, "polygonCounts", counts);
    sc.set(mesh, "polygonConnects", connects);
    sc.set(mesh, "normals", normals);
    sc.set(mesh, "normalIds", connects);
    sc.set(mesh, "uValues", u);
    sc.set(mesh, "vValues", v);
    sc.set(mesh, "uvIds", connects);
    sc.set(mesh, "points", rest);
    sc.setKeys(mesh, "points",
               {{densemesh::firstKey, rest}, {densemesh::lastKey, std::move(bent)}});
    sc.addMember(addShadingGroup(sc, "blinn", "gridMaterial", {0.8, 0.6, 0.3}), mesh);
}

// A cubic sphere of 7 x 4 CVs: periodic around Y in U (four sections, the first three CVs
// repeated), clamped pole to pole in V.
void setSphere(Scene& sc, Node surface, double radius) {
    constexpr int sections = 4, cvsU = sections + 3, cvsV = 4;
    PointArray cvs;
    cvs.reserve(cvsU * cvsV);
    const double pi = std::numbers::pi;
    for (int i = 0; i < cvsU; ++i) {
        const double theta = 2 * pi * (i % sections) / sections;
        for (int j = 0; j < cvsV; ++j) {
            const double phi = pi * j / (cvsV - 1);
            const double r = (j == 0 || j == cvsV - 1) ? 0.0 : radius * std::sin(phi);
            cvs.push_back(
                Point{r * std::cos(theta), -radius * std::cos(phi), r * std::sin(theta), 1});
        }
    }
    sc.set(surface, "degreeU", 3);
    sc.set(surface, "degreeV", 3);
    sc.set(surface, "cvCountU", cvsU);
    sc.set(surface, "cvCountV", cvsV);
    sc.set(surface, "cvs", cvs);
    sc.set(surface, "knotsU", DoubleArray{-2, -1, 0, 1, 2, 3, 4, 5, 6});
    sc.set(surface, "knotsV", DoubleArray{0, 0, 0, 1, 1, 1});
}

// `count` spheres scattered in a cube, each under a transform of its own; every third one also
// under a second transform elsewhere. Three shading groups share the spheres.
void buildSpheres(Scene& sc, int count, int endFrame) {
    const double extent = 2.0 * std::cbrt(static_cast<double>(count));
    addStage(sc, endFrame, false, 3 * extent);
    const Node groups[] = {
        addShadingGroup(sc, "lambert", "clay", {0.7, 0.5, 0.4}),
        addShadingGroup(sc, "blinn", "paint", {0.2, 0.4, 0.8}),
        addShadingGroup(sc, "phong", "chrome", {0.9, 0.9, 0.9}),
    };
    Numbers numbers;
    auto place = [&](Node transform) {
        sc.set(transform, "translate",
               Double3{numbers.uniform(-extent, extent), numbers.uniform(-extent, extent),
                       numbers.uniform(-extent, extent)});
        sc.set(transform, "rotate", Double3{0, numbers.uniform(0, 360), 0});
    };
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i + 1);
        Node transform = sc.createNode("transform", "ball" + n);
        place(transform);
        Node surface = sc.createNode("nurbsSurface", "ballShape" + n, transform);
        setSphere(sc, surface, numbers.uniform(0.3, 0.9));
        sc.addMember(groups[i % 3], surface);
        if (i % 3 == 0) {
            Node second = sc.createNode("transform", "ballCopy" + n);
            place(second);
            sc.addParent(surface, second);
        }
    }
}

// One unit cube of six quads under `transform`.
Node addCube(Scene& sc, Node transform) {
    Node cube = sc.createNode("mesh", "cubeShape", transform);
    PointArray points;
    for (int i = 0; i < 8; ++i)
        points.push_back(
            Point{(i & 1) ? 0.5 : -0.5, (i & 2) ? 0.5 : -0.5, (i & 4) ? 0.5 : -0.5, 1});
    sc.set(cube, "points", points);
    sc.set(cube, "polygonCounts", IntArray(6, 4));
    sc.set(cube, "polygonConnects",
           IntArray{0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5});
    sc.addMember(addShadingGroup(sc, "lambert", "clay", {0.7, 0.5, 0.4}), cube);
    return cube;
}

// One cube shape with `count` parents on a grid: count instances, and count paths, of one node.
void buildInstances(Scene& sc, int count) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    addStage(sc, 1, false, 2.0 * side);
    Node cube;
    for (int i = 0; i < count; ++i) {
        Node transform = sc.createNode("transform", "place" + std::to_string(i + 1));
        sc.set(transform, "translate",
               Double3{2.0 * (i % side) - side, 2.0 * (i / side) - side, 0});
        if (i == 0)
            cube = addCube(sc, transform);
        else
            sc.addParent(cube, transform);
    }
}

// A binary tree of instances: each level is a transform under two transforms that both sit under
// the level above, so the cube at the bottom has 2^levels paths through 3 * levels transforms.
void buildTree(Scene& sc, int levels) {
    addStage(sc, 1, false, 4.0 * levels);
    Node above = sc.createNode("transform", "level0");
    for (int k = 1; k <= levels; ++k) {
        const std::string n = std::to_string(k);
        Node left = sc.createNode("transform", "left" + n, above);
        Node right = sc.createNode("transform", "right" + n, above);
        const double step = 4.0 / k;
        sc.set(left, "translate", Double3{k % 2 ? -step : 0, k % 2 ? 0 : -step, 0});
        sc.set(right, "translate", Double3{k % 2 ? step : 0, k % 2 ? 0 : step, 0});
        Node level = sc.createNode("transform", "level" + n, left);
        sc.addParent(level, right);
        above = level;
    }
    addCube(sc, above);
}

bool write(Scene& sc, const std::string& file) {
    std::string error;
    if (!saveScene(sc, file, error)) {
        std::fprintf(stderr, "bench_generate: %s\n", error.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    return true;
}

bool generate(const std::string& dir, const std::string& kind, long size) {
    Scene& sc = Scene::current();
    sc.clear();
    if (kind == "mesh") {
        const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(size))));
        buildDenseMesh(sc, side);
        return write(sc, dir + "/dense_mesh_" + std::to_string(side * side) + ".json");
    }
    if (kind == "objects") {
        buildSpheres(sc, static_cast<int>(size), 24);
        return write(sc, dir + "/objects_" + std::to_string(size) + ".json");
    }
    if (kind == "files") {
        buildSpheres(sc, static_cast<int>(size), 240);
        return write(sc, dir + "/files_" + std::to_string(size) + ".json");
    }
    if (kind == "instances") {
        buildInstances(sc, static_cast<int>(size));
        return write(sc, dir + "/instances_" + std::to_string(size) + ".json");
    }
    if (kind == "tree") {
        if (size > 30) {
            std::fprintf(stderr,
                         "bench_generate: a tree of more than 30 levels has too many paths\n");
            return false;
        }
        buildTree(sc, static_cast<int>(size));
        return write(sc, dir + "/tree_" + std::to_string(size) + ".json");
    }
    std::fprintf(stderr,
                 "bench_generate: unknown scene kind \"%s\" (mesh, objects, files, instances, "
                 "tree)\n",
                 kind.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr,
                     "usage: bench_generate DIR [mesh|objects|files|instances|tree [SIZE]]\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (argc == 2) {
        const std::pair<const char*, long> standard[] = {
            {"mesh", 1000000}, {"objects", 2000},    {"objects", 20000}, {"objects", 200000},
            {"files", 1000},   {"instances", 20000}, {"tree", 20}};
        for (const auto& [kind, size] : standard)
            if (!generate(dir, kind, size)) return 1;
        return 0;
    }
    const std::string kind = argv[2];
    long size = kind == "mesh"        ? 1000000
                : kind == "objects"   ? 2000
                : kind == "instances" ? 20000
                : kind == "tree"      ? 20
                                      : 1000;
    if (argc == 4) {
        char* end = nullptr;
        size = std::strtol(argv[3], &end, 10);
        if (*end != '\0' || size < 1 || size > 100000000) {
            std::fprintf(stderr, "bench_generate: SIZE must be a whole number from 1 to 1e8\n");
            return 2;
        }
    }
    return generate(dir, kind, size) ? 0 : 1;
}
