// Small scenes built in code, sampled into an object table, and the RIB that ribout writes for
// them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "host/scene.h"
#include "ri/ri.h"
#include "scene/object_table.h"
#include "tests/support/rib_capture.h"

namespace scenetest {

using orvane::DagPath;
using orvane::Double3;
using orvane::Node;
using orvane::Scene;

inline std::vector<std::string>& ribErrors() {
    static std::vector<std::string> errors;
    return errors;
}

inline RtVoid recordError(RtInt, RtInt, char* message) { ribErrors().push_back(message); }

// The requests of a RIB text, one per line, without indentation or the stream's header lines.
inline std::vector<std::string> requestLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        line = line.substr(start);
        if (line.rfind("##", 0) == 0 || line.rfind("version", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

// Runs body inside one RIB stream, its errors recorded, and returns its request lines. A stream
// that the strict reader refuses fails the test.
inline std::vector<std::string> captureRib(const std::function<void()>& body) {
    ribErrors().clear();
    RiErrorHandler(recordError);
    const testkit::CapturedRib rib = testkit::captureRib(body);
    rib.requests();
    return requestLines(rib.text);
}

// The first word of every request line.
inline std::vector<std::string> names(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.substr(0, l.find(' ')));
    return out;
}

inline int count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) ++n;
    return n;
}

inline int indexOf(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

class SceneTest : public ::testing::Test {
  public:
    Scene& sc = Scene::current();

    void SetUp() override { sc.clear(); }

    Node transform(const char* name, Node parent = Node(), Double3 translate = {0, 0, 0}) {
        Node t = sc.createNode("transform", name, parent);
        sc.set(t, "translate", translate);
        return t;
    }

    // One triangle; `lift` moves it along z so two meshes can differ in shape.
    Node mesh(const char* name, Node parent, double lift = 0) {
        Node m = sc.createNode("mesh", name, parent);
        sc.set(m, "points", orvane::PointArray{{0, 0, lift}, {1, 0, lift}, {0, 1, lift}});
        sc.set(m, "polygonCounts", orvane::IntArray{3});
        sc.set(m, "polygonConnects", orvane::IntArray{0, 1, 2});
        sc.set(m, "normals", orvane::FloatVectorArray{{0, 0, 1}});
        sc.set(m, "normalIds", orvane::IntArray{0, 0, 0});
        return m;
    }

    // A bilinear 2 x 2 patch, optionally trimmed by one linear loop.
    Node surface(const char* name, Node parent, bool trimmed) {
        Node s = sc.createNode("nurbsSurface", name, parent);
        sc.set(s, "degreeU", 1);
        sc.set(s, "degreeV", 1);
        sc.set(s, "cvCountU", 2);
        sc.set(s, "cvCountV", 2);
        sc.set(s, "cvs", orvane::PointArray{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}});
        sc.set(s, "knotsU", orvane::DoubleArray{0, 1});
        sc.set(s, "knotsV", orvane::DoubleArray{0, 1});
        if (trimmed) {
            orvane::TrimCurveData curve;
            curve.degree = 1;
            curve.cvs = {{0.2, 0.2, 0}, {0.8, 0.2, 0}, {0.5, 0.8, 0}, {0.2, 0.2, 0}};
            curve.knots = {0, 1, 2, 3};
            orvane::TrimEdgeData edge;
            edge.curves = {curve};
            orvane::TrimBoundaryData boundary;
            boundary.edges = {edge};
            orvane::TrimRegionData region;
            region.boundaries = {boundary};
            sc.setTrims(s, {region});
        }
        return s;
    }

    Node light(const char* type, const char* name, Node parent) {
        return sc.createNode(type, name, parent);
    }

    static DagPath pathOf(const char* fullPath) {
        orvane::SelectionList list;
        list.add(fullPath);
        DagPath path;
        list.getDagPath(0, path);
        return path;
    }

    static orvane::DagPathArray allPaths(Node node) {
        orvane::DagPathArray paths;
        orvane::DagNodeFn(node).getAllPaths(paths);
        return paths;
    }

    static void moveTo(double frame) { orvane::viewFrame(orvane::Time(frame)); }

    // One sample pass: every mesh, NURBS surface and light path, in DAG order.
    static void samplePass(RibObjectTable& table, double frame) {
        moveTo(frame);
        orvane::DagIterator it;
        for (; !it.isDone(); it.next()) {
            DagPath path;
            it.getPath(path);
            if (path.hasFn(orvane::Fn::Mesh) || path.hasFn(orvane::Fn::NurbsSurface) ||
                path.hasFn(orvane::Fn::Light))
                table.addSample(path);
        }
    }
};

}  // namespace scenetest
