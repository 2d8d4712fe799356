// Large scenes: a million nodes and a hierarchy a thousand levels deep export without a crash,
// and the export's memory stays within a small multiple of what the scene itself takes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/scene.h"
#include "plugin/translator.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"
#include "tools/rib_lint/rib_lint.h"

namespace faults {
namespace {

using namespace testkit;

long peakRssKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct ChildRun {
    bool exited = false;
    int exitCode = -1;
    long sceneRssKb = 0;  // the child's peak once the scene was built
    long peakRssKb = 0;   // its peak over the whole run
};

// Runs `build` and then `work` in a child process, so that the memory measured is theirs alone.
template <typename Build, typename Work>
ChildRun inChild(Build build, Work work) {
    int pipeEnds[2];
    ChildRun run;
    if (::pipe(pipeEnds) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        build();
        const long sceneRss = peakRssKb();
        (void)!::write(pipeEnds[1], &sceneRss, sizeof sceneRss);
        const int code = work();
        std::fflush(nullptr);
        ::_exit(code);
    }
    ::close(pipeEnds[1]);
    if (pid < 0) return run;
    (void)!::read(pipeEnds[0], &run.sceneRssKb, sizeof run.sceneRssKb);
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid) {
        run.exited = WIFEXITED(status);
        run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
        run.peakRssKb = usage.ru_maxrss;
    }
    return run;
}

void addTriangle(orvane::Scene& scene, orvane::Node mesh) {
    scene.set(mesh, "points", orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
    scene.set(mesh, "polygonCounts", orvane::IntArray{3});
    scene.set(mesh, "polygonConnects", orvane::IntArray{0, 1, 2});
}

void addCamera(orvane::Scene& scene) {
    const orvane::Node persp = scene.createNode("transform", "persp");
    scene.set(persp, "translate", orvane::Double3{0, 0, 100});
    const orvane::Node camera = scene.createNode("camera", "perspShape", persp);
    orvane::DagPath path;
    orvane::DagNodeFn(camera).getPath(path);
    scene.setActiveCamera(path);
}

// Counts whole-word occurrences of a request at line starts, for files too large to lint quickly.
std::size_t countRequests(const std::string& text, const std::string& request) {
    std::size_t count = 0;
    for (std::size_t at = text.find(request); at != std::string::npos;
         at = text.find(request, at + 1)) {
        const bool lineStart = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
        const char after = at + request.size() < text.size() ? text[at + request.size()] : '\n';
        if (lineStart && (after == ' ' || after == '\n')) ++count;
    }
    return count;
}

// 1,000,000 nodes: 1,000 groups, each with 998 transforms in pairs whose second node is a
// triangle mesh in every fifth pair and a leaf transform otherwise, plus the camera: 100,000
// shapes go through the object table and a million paths through the world block.
TEST(Scale, AMillionNodesExportWithinBoundedMemory) {
    constexpr int groups = 1000, perGroup = 999;
    ScratchDir dir;
    const fs::path out = dir / "million.rib";
    int meshes = 0;
    const ChildRun run = inChild(
        [&] {
            orvane::Scene& scene = orvane::Scene::current();
            scene.clear();
            scene.completeDefaults();
            addCamera(scene);
            for (int g = 0; g < groups; ++g) {
                const orvane::Node group = scene.createNode("transform", "g" + std::to_string(g));
                for (int k = 0; k + 1 < perGroup; k += 2) {
                    const std::string name = "t" + std::to_string(g) + "_" + std::to_string(k);
                    const orvane::Node t = scene.createNode("transform", name, group);
                    if (k % 10 == 0) {
                        addTriangle(scene, scene.createNode("mesh", name + "Shape", t));
                    } else {
                        scene.createNode("transform", name + "Leaf", t);
                    }
                }
            }
            std::fprintf(stderr, "scene of %zu nodes\n", scene.nodes().size());
        },
        [&] {
            RibTranslator translator;
            return ok(translator.writer(orvane::FileObject(out.string()), QuilletDefaultOptions,
                                        orvane::FileAccessMode::Export))
                       ? 0
                       : 1;
        });
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k + 1 < perGroup; k += 2)
            if (k % 10 == 0) ++meshes;

    ASSERT_TRUE(run.exited) << "the export crashed";
    ASSERT_EQ(run.exitCode, 0);
    const std::string rib = readFile(out);
    EXPECT_EQ(countRequests(rib, "ObjectInstance"), static_cast<std::size_t>(meshes));
    EXPECT_EQ(countRequests(rib, "AttributeBegin"), countRequests(rib, "AttributeEnd"));
    EXPECT_EQ(rib.substr(rib.size() - 9), "FrameEnd\n");
    // The export may hold a record per shape, but not a copy of the scene or of its output.
    std::fprintf(stderr, "scene %ld KiB, peak %ld KiB, RIB %zu KiB\n", run.sceneRssKb,
                 run.peakRssKb, rib.size() / 1024);
    EXPECT_LT(run.peakRssKb, 2 * run.sceneRssKb + 200 * 1024);
}

// 1,000 transforms with a triangle mesh under the last: chained one under the other, or side by
// side at the top level.
std::string transformsScene(int count, bool chained) {
    using Json = nlohmann::ordered_json;
    Json nodes = Json::array();
    nodes.push_back(
        {{"type", "transform"}, {"name", "persp"}, {"attributes", {{"translate", {0, 0, 10}}}}});
    nodes.push_back({{"type", "camera"}, {"name", "perspShape"}, {"parents", {"persp"}}});
    for (int level = 0; level < count; ++level) {
        Json node = {{"type", "transform"}, {"name", "level" + std::to_string(level)}};
        if (chained && level > 0) node["parents"] = {"level" + std::to_string(level - 1)};
        node["attributes"] = {{"translate", {0.001, 0, 0}}};
        nodes.push_back(node);
    }
    nodes.push_back({{"type", "mesh"},
                     {"name", "bottom"},
                     {"parents", {"level" + std::to_string(count - 1)}},
                     {"attributes",
                      {{"points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                       {"polygonCounts", {3}},
                       {"polygonConnects", {0, 1, 2}}}}});
    return Json{{"format", "orvane-scene"}, {"version", 1}, {"nodes", nodes}}.dump();
}

// Through the program: every level is an attribute block of its own, nested to the full depth,
// and the depth costs no more memory than the same transforms side by side.
TEST(Scale, AThousandLevelsDeepExport) {
    constexpr int depth = 1000;
    ScratchDir dir;
    writeFile(dir / "deep.json", transformsScene(depth, true));
    writeFile(dir / "flat.json", transformsScene(depth, false));

    const ProgramRun flat =
        runProgram({"export", (dir / "flat.json").string(), "-o", (dir / "flat.rib").string()});
    const ProgramRun run =
        runProgram({"export", (dir / "deep.json").string(), "-o", (dir / "deep.rib").string()});
    ASSERT_EQ(flat.exitCode, 0) << flat.err;
    ASSERT_TRUE(run.exited) << "killed by signal " << run.signal;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const riblint::Result read = riblint::lintFile((dir / "deep.rib").string());
    ASSERT_TRUE(read.ok) << read.error;
    int deepest = 0, names = 0;
    for (const riblint::Request& r : read.requests) {
        if (r.name == "ObjectInstance") deepest = std::max(deepest, r.depth);
        if (r.name == "Attribute") ++names;
    }
    EXPECT_EQ(names, depth + 1);        // every transform and the shape
    EXPECT_EQ(deepest, depth + 1 + 2);  // inside the frame and the world block
    EXPECT_LT(run.peakRssKb, 2 * flat.peakRssKb);
}

}  // namespace
}  // namespace faults
