// Polygon mesh capture and RiPointsGeneralPolygons.
#include "shapes/mesh.h"

#include <algorithm>
#include <limits>
#include <string>

#include "io/huge_pages.h"
#include "shapes/nurbs_surface.h"

namespace {

[[noreturn]] void badMesh(const orvane::Node& mesh, const std::string& what) {
    throw orvane::String("Bad mesh data: " + orvane::DependNodeFn(mesh).name().str() + ": " + what);
}

[[noreturn]] void badCornerIndex(const orvane::Node& mesh, size_t polygon, int corner,
                                 const char* list, int index, size_t size) {
    badMesh(mesh, "polygon " + std::to_string(polygon) + " corner " + std::to_string(corner) +
                      ": " + list + " index " + std::to_string(index) + " outside the " +
                      std::to_string(size) + " " + list + "s");
}

bool inRange(int index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

bool allNearlyEqual(const std::vector<RtFloat>& a, const std::vector<RtFloat>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!nearlyEqual(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace

RibMeshData::RibMeshData(const orvane::Node& mesh) { capture(mesh); }

void RibMeshData::capture(const orvane::Node& mesh) {
    npolys = 0;
    nvertices = 0;
    for (auto* array : {&nverts, &verts}) array->clear();
    for (auto* array : {&points, &normals, &s, &t}) array->clear();
    const orvane::MeshFn fn(mesh);
    const orvane::PointArray& hostPoints = fn.points();
    const orvane::FloatVectorArray& hostNormals = fn.normals();
    const orvane::IntArray& counts = fn.polygonCounts();
    const orvane::IntArray& connects = fn.polygonConnects();
    const orvane::IntArray& normalIds = fn.normalIds();
    const orvane::IntArray& uvIds = fn.uvIds();
    const orvane::FloatArray& uValues = fn.uValues();
    const orvane::FloatArray& vValues = fn.vValues();

    const size_t numNormals = hostNormals.size();
    // UV values without per-corner indices give no texture coordinate to any vertex.
    const size_t numUVs = uvIds.empty() ? 0 : std::min(uValues.size(), vValues.size());
    const bool hasUVs = numUVs > 0;
    const size_t corners = connects.size();
    if (normalIds.size() != corners || (!uvIds.empty() && uvIds.size() != corners)) {
        badMesh(mesh, std::to_string(corners) + " corner positions but " +
                          std::to_string(normalIds.size()) + " normal indices and " +
                          std::to_string(uvIds.size()) + " UV indices");
    }

    // RenderMan counts polygons, corners and vertices in RtInt.
    constexpr size_t MostCounted = static_cast<size_t>(std::numeric_limits<RtInt>::max());
    if (counts.size() > MostCounted || corners > MostCounted) {
        badMesh(mesh, std::to_string(counts.size()) + " polygons and " + std::to_string(corners) +
                          " corners are more than a RIB can count (" + std::to_string(MostCounted) +
                          ")");
    }
    npolys = static_cast<RtInt>(counts.size());
    // A dense mesh's arrays are tens of megabytes for each sample: huge pages spare the faults
    // of touching them afresh at every frame.
    fileio::reserveHuge(nverts, counts.size());
    nverts.resize(counts.size());
    fileio::reserveHuge(verts, corners);
    verts.resize(corners);

    // The vertices made so far at each host position, as a chain through nextAtPosition, with
    // the host normal and UV each one carries. Corners that share all three share a vertex; a
    // position whose corners differ in normal or UV (a hard edge, a UV seam) gets one vertex for
    // each combination.
    std::vector<int> firstAtPosition;
    std::vector<int> nextAtPosition;
    std::vector<int> normalOf;
    std::vector<int> uvOf;
    fileio::reserveHuge(firstAtPosition, hostPoints.size());
    firstAtPosition.assign(hostPoints.size(), -1);
    fileio::reserveHuge(nextAtPosition, hostPoints.size());
    fileio::reserveHuge(normalOf, hostPoints.size());
    fileio::reserveHuge(uvOf, hostPoints.size());
    fileio::reserveHuge(points, hostPoints.size() * 3);

    size_t first = 0;
    for (size_t polygon = 0; polygon < counts.size(); ++polygon) {
        const int count = counts[polygon];
        if (count < 0 || static_cast<size_t>(count) > corners - first) {
            badMesh(mesh, "polygon " + std::to_string(polygon) + " has " + std::to_string(count) +
                              " corners but only " + std::to_string(corners - first) +
                              " corners are left");
        }
        nverts[polygon] = count;
        for (int c = 0; c < count; ++c) {
            const size_t corner = first + static_cast<size_t>(c);
            const int position = connects[corner];
            const int normal = normalIds[corner];
            const int uv = hasUVs ? uvIds[corner] : -1;
            if (!inRange(position, hostPoints.size())) {
                badCornerIndex(mesh, polygon, c, "position", position, hostPoints.size());
            }
            if (!inRange(normal, numNormals)) {
                badCornerIndex(mesh, polygon, c, "normal", normal, numNormals);
            }
            if (hasUVs && !inRange(uv, numUVs)) {
                badCornerIndex(mesh, polygon, c, "UV", uv, numUVs);
            }
            int& chain = firstAtPosition[static_cast<size_t>(position)];
            int vertex = chain;
            while (vertex >= 0 && (normalOf[static_cast<size_t>(vertex)] != normal ||
                                   uvOf[static_cast<size_t>(vertex)] != uv)) {
                vertex = nextAtPosition[static_cast<size_t>(vertex)];
            }
            if (vertex < 0) {
                vertex = static_cast<int>(normalOf.size());
                nextAtPosition.push_back(chain);
                chain = vertex;
                normalOf.push_back(normal);
                uvOf.push_back(uv);
                const orvane::Point& p = hostPoints[static_cast<size_t>(position)];
                points.push_back(static_cast<RtFloat>(p.x));
                points.push_back(static_cast<RtFloat>(p.y));
                points.push_back(static_cast<RtFloat>(p.z));
            }
            verts[corner] = vertex;
        }
        first += static_cast<size_t>(count);
    }
    if (first != corners) {
        badMesh(mesh, "its polygons have " + std::to_string(first) +
                          " corners but its corner lists hold " + std::to_string(corners));
    }

    const size_t numVertices = normalOf.size();
    nvertices = static_cast<RtInt>(numVertices);
    fileio::reserveHuge(normals, numVertices * 3);
    normals.resize(numVertices * 3);
    fileio::reserveHuge(s, numVertices);
    s.assign(numVertices, 0.0f);
    fileio::reserveHuge(t, numVertices);
    t.assign(numVertices, 0.0f);
    for (size_t i = 0; i < numVertices; ++i) {
        const orvane::FloatVector& normal = hostNormals[static_cast<size_t>(normalOf[i])];
        normals[i * 3] = normal.x;
        normals[i * 3 + 1] = normal.y;
        normals[i * 3 + 2] = normal.z;
        if (uvOf[i] >= 0) {
            s[i] = uValues[static_cast<size_t>(uvOf[i])];
            t[i] = 1.0f - vValues[static_cast<size_t>(uvOf[i])];
        }
    }
}

RibMeshData::~RibMeshData() = default;

void RibMeshData::write() {
    // Nothing to draw; RenderMan takes no primitive without vertices.
    if (npolys == 0) return;
    std::vector<RtInt> loops(nverts.size(), 1);
    RiPointsGeneralPolygons(npolys, loops.data(), nverts.data(), verts.data(), RI_P, points.data(),
                            RI_N, normals.data(), RI_S, s.data(), RI_T, t.data(), RI_NULL);
}

bool RibMeshData::equals(const RibData& other) const {
    if (other.kind() != RibKindMesh) return false;
    const auto* that = dynamic_cast<const RibMeshData*>(&other);
    if (that == nullptr) return false;
    if (npolys != that->npolys || nvertices != that->nvertices) return false;
    if (nverts != that->nverts || verts != that->verts) return false;
    return allNearlyEqual(points, that->points) && allNearlyEqual(normals, that->normals);
}
