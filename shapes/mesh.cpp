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

RibMeshData::RibMeshData(const orvane::Node& mesh, const RibMeshData* like)
    : topology_(std::make_shared<const Topology>()) {
    capture(mesh, like);
}

void RibMeshData::capture(const orvane::Node& mesh, const RibMeshData* like) {
    const orvane::MeshFn fn(mesh);
    const HostMesh host{fn.points(),    fn.normals(), fn.polygonCounts(), fn.polygonConnects(),
                        fn.normalIds(), fn.uvIds(),   fn.uValues(),       fn.vValues()};
    const size_t corners = host.connects.size();
    if (host.normalIds.size() != corners || (!host.uvIds.empty() && host.uvIds.size() != corners)) {
        badMesh(mesh, std::to_string(corners) + " corner positions but " +
                          std::to_string(host.normalIds.size()) + " normal indices and " +
                          std::to_string(host.uvIds.size()) + " UV indices");
    }

    // RenderMan counts polygons, corners and vertices in RtInt.
    constexpr size_t MostCounted = static_cast<size_t>(std::numeric_limits<RtInt>::max());
    if (host.counts.size() > MostCounted || corners > MostCounted) {
        badMesh(mesh, std::to_string(host.counts.size()) + " polygons and " +
                          std::to_string(corners) + " corners are more than a RIB can count (" +
                          std::to_string(MostCounted) + ")");
    }

    // A mesh that only moves keeps its polygons from sample to sample: when this sample's
    // polygons and vertices, or those of `like`, still stand for every corner, they are kept (or
    // shared) and only the vertices' values are read again. The check costs one pass over the
    // corners; indexing them anew costs several, and a copy of its own for each sample.
    const bool kept = sameCorners(*topology_, host) && fillVertices(host);
    if (!kept) {
        const bool shared = like != nullptr && like->topology_ != topology_ &&
                            sameCorners(*like->topology_, host) && shareCorners(*like, host);
        if (!shared) {
            indexCorners(mesh, host);
            fillVertices(host);
        }
    }
}

bool RibMeshData::sameCorners(const Topology& topology, const HostMesh& host) {
    const size_t corners = host.connects.size();
    if (topology.nverts.size() != host.counts.size() || topology.verts.size() != corners)
        return false;
    static_assert(sizeof(RtInt) == sizeof(int));
    if (!std::equal(topology.nverts.begin(), topology.nverts.end(), host.counts.begin()))
        return false;
    const bool hasUVs = host.uvCount() > 0;
    // In blocks, so that a mesh whose corners changed is told early, and without a branch a
    // corner inside a block.
    constexpr size_t Block = 4096;
    for (size_t first = 0; first < corners; first += Block) {
        const size_t last = std::min(corners, first + Block);
        unsigned differ = 0;
        for (size_t corner = first; corner < last; ++corner) {
            const auto vertex = static_cast<size_t>(topology.verts[corner]);
            const VertexSource& source = topology.sources[vertex];
            differ |= static_cast<unsigned>(source.position != host.connects[corner]) |
                      static_cast<unsigned>(source.normal != host.normalIds[corner]) |
                      static_cast<unsigned>(source.uv != (hasUVs ? host.uvIds[corner] : -1));
        }
        if (differ != 0) return false;
    }
    return true;
}

bool RibMeshData::shareCorners(const RibMeshData& like, const HostMesh& host) {
    topology_ = like.topology_;
    return fillVertices(host);
}

void RibMeshData::indexCorners(const orvane::Node& mesh, const HostMesh& host) {
    const size_t numPoints = host.points.size();
    const size_t numNormals = host.normals.size();
    // UV values without per-corner indices give no texture coordinate to any vertex.
    const size_t numUVs = host.uvCount();
    const bool hasUVs = numUVs > 0;
    const size_t corners = host.connects.size();
    // Built apart: the one the sample has may be shared, and stays whole if this throws.
    auto built = std::make_shared<Topology>();
    std::vector<RtInt>& nverts = built->nverts;
    std::vector<RtInt>& verts = built->verts;
    std::vector<VertexSource>& sources = built->sources;
    // A dense mesh's arrays are tens of megabytes: huge pages spare the faults of touching them.
    fileio::reserveHuge(nverts, host.counts.size());
    nverts.resize(host.counts.size());
    fileio::reserveHuge(verts, corners);
    verts.resize(corners);

    // The vertices made so far at each host position, as a chain through nextAtPosition. Corners
    // that share position, normal and UV share a vertex; a position whose corners differ in normal
    // or UV (a hard edge, a UV seam) gets one vertex for each combination.
    std::vector<int> firstAtPosition;
    std::vector<int> nextAtPosition;
    fileio::reserveHuge(firstAtPosition, numPoints);
    firstAtPosition.assign(numPoints, -1);
    fileio::reserveHuge(nextAtPosition, numPoints);
    fileio::reserveHuge(sources, numPoints);

    size_t first = 0;
    for (size_t polygon = 0; polygon < host.counts.size(); ++polygon) {
        const int count = host.counts[polygon];
        if (count < 0 || static_cast<size_t>(count) > corners - first) {
            badMesh(mesh, "polygon " + std::to_string(polygon) + " has " + std::to_string(count) +
                              " corners but only " + std::to_string(corners - first) +
                              " corners are left");
        }
        nverts[polygon] = count;
        for (int c = 0; c < count; ++c) {
            const size_t corner = first + static_cast<size_t>(c);
            const int position = host.connects[corner];
            const int normal = host.normalIds[corner];
            const int uv = hasUVs ? host.uvIds[corner] : -1;
            if (!inRange(position, numPoints)) {
                badCornerIndex(mesh, polygon, c, "position", position, numPoints);
            }
            if (!inRange(normal, numNormals)) {
                badCornerIndex(mesh, polygon, c, "normal", normal, numNormals);
            }
            if (hasUVs && !inRange(uv, numUVs)) {
                badCornerIndex(mesh, polygon, c, "UV", uv, numUVs);
            }
            int& chain = firstAtPosition[static_cast<size_t>(position)];
            int vertex = chain;
            while (vertex >= 0 && (sources[static_cast<size_t>(vertex)].normal != normal ||
                                   sources[static_cast<size_t>(vertex)].uv != uv)) {
                vertex = nextAtPosition[static_cast<size_t>(vertex)];
            }
            if (vertex < 0) {
                vertex = static_cast<int>(sources.size());
                nextAtPosition.push_back(chain);
                chain = vertex;
                sources.push_back({position, normal, uv});
            }
            verts[corner] = vertex;
        }
        first += static_cast<size_t>(count);
    }
    if (first != corners) {
        badMesh(mesh, "its polygons have " + std::to_string(first) +
                          " corners but its corner lists hold " + std::to_string(corners));
    }
    built->loops.assign(nverts.size(), 1);
    topology_ = std::move(built);
}

bool RibMeshData::fillVertices(const HostMesh& host) {
    const std::vector<VertexSource>& sources = topology_->sources;
    const size_t numVertices = sources.size();
    const size_t numPoints = host.points.size();
    const size_t numNormals = host.normals.size();
    const size_t numUVs = host.uvCount();
    fileio::reserveHuge(points, numVertices * 3);
    points.resize(numVertices * 3);
    fileio::reserveHuge(normals, numVertices * 3);
    normals.resize(numVertices * 3);
    fileio::reserveHuge(s, numVertices);
    s.resize(numVertices);
    fileio::reserveHuge(t, numVertices);
    t.resize(numVertices);
    for (size_t i = 0; i < numVertices; ++i) {
        const VertexSource& source = sources[i];
        // Only an old vertex can point outside lists that have shrunk since.
        if (!inRange(source.position, numPoints) || !inRange(source.normal, numNormals) ||
            (source.uv >= 0 && !inRange(source.uv, numUVs)))
            return false;
        const orvane::Point& p = host.points[static_cast<size_t>(source.position)];
        points[i * 3] = static_cast<RtFloat>(p.x);
        points[i * 3 + 1] = static_cast<RtFloat>(p.y);
        points[i * 3 + 2] = static_cast<RtFloat>(p.z);
        const orvane::FloatVector& normal = host.normals[static_cast<size_t>(source.normal)];
        normals[i * 3] = normal.x;
        normals[i * 3 + 1] = normal.y;
        normals[i * 3 + 2] = normal.z;
        if (source.uv >= 0) {
            s[i] = host.uValues[static_cast<size_t>(source.uv)];
            t[i] = 1.0f - host.vValues[static_cast<size_t>(source.uv)];
        } else {
            s[i] = 0.0f;
            t[i] = 0.0f;
        }
    }
    return true;
}

RibMeshData::~RibMeshData() = default;

void RibMeshData::write() {
    // Nothing to draw; RenderMan takes no primitive without vertices.
    if (npolys() == 0) return;
    // RenderMan's interface takes its arrays as non-const; it only reads them.
    auto* loops = const_cast<RtInt*>(topology_->loops.data());
    auto* nverts = const_cast<RtInt*>(topology_->nverts.data());
    auto* verts = const_cast<RtInt*>(topology_->verts.data());
    RiPointsGeneralPolygons(npolys(), loops, nverts, verts, RI_P, points.data(), RI_N,
                            normals.data(), RI_S, s.data(), RI_T, t.data(), RI_NULL);
}

bool RibMeshData::equals(const RibData& other) const {
    if (other.kind() != RibKindMesh) return false;
    const auto* that = dynamic_cast<const RibMeshData*>(&other);
    if (that == nullptr) return false;
    if (npolys() != that->npolys() || nvertices() != that->nvertices()) return false;
    if (topology_ != that->topology_ && (nverts() != that->nverts() || verts() != that->verts()))
        return false;
    return allNearlyEqual(points, that->points) && allNearlyEqual(normals, that->normals);
}
