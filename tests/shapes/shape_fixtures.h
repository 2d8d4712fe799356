// Small host surfaces and meshes built in code, and the RIB that ribout writes for them.
#pragma once

#include <functional>
#include <string>

#include "host/scene.h"
#include "tools/rib_lint/rib_lint.h"

namespace fixtures {

struct SurfaceSpec {
    int degreeU = 1;
    int degreeV = 1;
    int cvsU = 2;
    int cvsV = 2;
    orvane::DoubleArray knotsU{0, 1};
    orvane::DoubleArray knotsV{0, 1};
    orvane::PointArray cvs;  // index u * cvsV + v; a flat unit grid when empty
};

// A nurbsSurface under a transform "surfaceGroup" in a cleared scene.
orvane::Node makeSurface(const char* name, const SurfaceSpec& spec);

struct MeshSpec {
    orvane::PointArray points;
    orvane::IntArray counts;
    orvane::IntArray connects;
    orvane::FloatVectorArray normals;
    orvane::IntArray normalIds;
    orvane::FloatArray u;
    orvane::FloatArray v;
    orvane::IntArray uvIds;
};

// A mesh under a transform "meshGroup" in a cleared scene.
orvane::Node makeMesh(const char* name, const MeshSpec& spec);

// Runs body between RiBegin and RiEnd; returns the text written.
std::string ribText(const std::function<void()>& body);

// The requests of a RIB text after its "version" line; fails the test when the text is not clean.
std::vector<riblint::Request> requests(const std::string& text);

// The RIB text from the first line that starts with `request` to the end.
std::string from(const std::string& text, const std::string& request);

}  // namespace fixtures
