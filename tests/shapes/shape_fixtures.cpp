/*
 * Builds one-shape scenes from plain specs and cuts out parts of the RIB text that a test body
 * writes. Each maker clears the current scene first, so it holds just the latest shape under its
 * own transform. A test then passes its export code to `ribText` and reads the result through
 * `requests` or `from`.
 */
#include "tests/shapes/shape_fixtures.h"

#include "tests/support/rib_capture.h"

namespace fixtures {

using namespace orvane;

Node makeSurface(const char* name, const SurfaceSpec& spec) {
    Scene& scene = Scene::current();
    scene.clear();
    Node group = scene.createNode("transform", "surfaceGroup");
    Node surface = scene.createNode("nurbsSurface", name, group);
    scene.set(surface, "degreeU", spec.degreeU);
    scene.set(surface, "degreeV", spec.degreeV);
    scene.set(surface, "cvCountU", spec.cvsU);
    scene.set(surface, "cvCountV", spec.cvsV);
    scene.set(surface, "knotsU", spec.knotsU);
    scene.set(surface, "knotsV", spec.knotsV);
    PointArray cvs = spec.cvs;
    // The default points run with v fastest, which gives the index order u * cvsV + v. For 2 by 2
    // they are (0,0), (0,1), (1,0), (1,1), with the last coordinate 1.
    if (cvs.empty()) {
        for (int u = 0; u < spec.cvsU; ++u) {
            for (int v = 0; v < spec.cvsV; ++v) cvs.push_back(Point{double(u), double(v), 0, 1});
        }
    }
    scene.set(surface, "cvs", cvs);
    return surface;
}

Node makeMesh(const char* name, const MeshSpec& spec) {
    Scene& scene = Scene::current();
    scene.clear();
    Node group = scene.createNode("transform", "meshGroup");
    Node mesh = scene.createNode("mesh", name, group);
    scene.set(mesh, "points", spec.points);
    scene.set(mesh, "polygonCounts", spec.counts);
    scene.set(mesh, "polygonConnects", spec.connects);
    scene.set(mesh, "normals", spec.normals);
    scene.set(mesh, "normalIds", spec.normalIds);
    scene.set(mesh, "uValues", spec.u);
    scene.set(mesh, "vValues", spec.v);
    scene.set(mesh, "uvIds", spec.uvIds);
    return mesh;
}

std::string ribText(const std::function<void()>& body) { return testkit::captureRib(body).text; }

std::vector<riblint::Request> requests(const std::string& text) {
    return testkit::requestsOfText(text);
}

std::string from(const std::string& text, const std::string& request) {
    // The newline in the search ties the match to the start of a line; `at + 1` then leaves it out
    // of the result.
    const size_t at = text.find("\n" + request);
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

}  // namespace fixtures
