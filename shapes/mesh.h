// One time sample of a polygon mesh, re-indexed for RiPointsGeneralPolygons.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "host/host_api.h"
#include "ri/ri.h"
#include "shapes/rib_data.h"

// Reads the mesh node once through MeshFn's views (positions, polygon counts, per-corner position,
// normal and UV indices, normals, u and v values) and writes RiPointsGeneralPolygons without
// asking the host again.
//
// RenderMan gives a vertex one value of each of "P", "N", "s" and "t", so every distinct
// (position, normal, UV) combination among the corners becomes one RenderMan vertex, numbered in
// the order the corners first use them: a hard edge keeps a face's own normal on each side, a UV
// seam its own texture coordinates, and corners that share all three share a vertex, so a smooth
// mesh keeps one vertex a position. Texture coordinates are s, t = u, 1 - v; a mesh without UVs
// gets zeros. Polygon corners keep the host's order (counter-clockwise seen from the side the
// normals face), which the stream's orientation declares. The object owns its positions, normals
// and texture coordinates; its polygons and vertices may be one copy shared with other samples of
// a mesh whose corners stay (see the constructor).
class RibMeshData : public RibData {
  public:
    // Captures the mesh node. Throws an orvane::String naming the mesh, the polygon and the corner
    // when a per-corner index lies outside the host's lists, or when the per-corner lists do not
    // hold one entry for each corner of the polygons. `like`, when given, is another sample of a
    // mesh whose corners may still be these: its polygons and vertices are then shared instead of
    // being found again. The result is the same either way.
    explicit RibMeshData(const orvane::Node& mesh, const RibMeshData* like = nullptr);
    ~RibMeshData() override;
    // Captures the mesh again into these arrays, as the constructor does; throws the same. The
    // sample's own polygons and vertices are tried first, then those of `like`.
    void capture(const orvane::Node& mesh, const RibMeshData* like = nullptr);
    RibMeshData(const RibMeshData&) = delete;
    RibMeshData& operator=(const RibMeshData&) = delete;

    void write() override;  // RiPointsGeneralPolygons with "P", "N", "s", "t", one loop a polygon
    // Same polygons, corner indices and vertex count; positions and normals nearly equal. Texture
    // coordinates are ignored.
    bool equals(const RibData& other) const override;
    int kind() const override { return RibKindMesh; }

    // The host's position, normal and UV (-1 for none) of a RenderMan vertex.
    struct VertexSource {
        int position;
        int normal;
        int uv;
    };
    const std::vector<RtInt>& nverts() const { return topology_->nverts; }  // corners per polygon
    // RenderMan vertex of every corner, in the host's order.
    const std::vector<RtInt>& verts() const { return topology_->verts; }
    const std::vector<VertexSource>& sources() const { return topology_->sources; }  // nvertices
    // Whether the two samples hold one copy of their polygons and vertices.
    bool sharesCorners(const RibMeshData& other) const { return topology_ == other.topology_; }

    RtInt npolys() const { return static_cast<RtInt>(topology_->nverts.size()); }
    RtInt nvertices() const { return static_cast<RtInt>(topology_->sources.size()); }
    std::vector<RtFloat> points;   // nvertices triples
    std::vector<RtFloat> normals;  // nvertices triples
    std::vector<RtFloat> s;        // nvertices
    std::vector<RtFloat> t;        // nvertices

  private:
    // What stays from sample to sample of a mesh that only moves: shared by those samples and
    // never changed while shared.
    struct Topology {
        std::vector<RtInt> loops;   // one a polygon
        std::vector<RtInt> nverts;  // corners per polygon
        std::vector<RtInt> verts;   // RenderMan vertex of every corner
        std::vector<VertexSource> sources;
    };
    // The host's lists, read once a capture.
    struct HostMesh {
        const orvane::PointArray& points;
        const orvane::FloatVectorArray& normals;
        const orvane::IntArray& counts;
        const orvane::IntArray& connects;
        const orvane::IntArray& normalIds;
        const orvane::IntArray& uvIds;
        const orvane::FloatArray& uValues;
        const orvane::FloatArray& vValues;
        // The UVs the corners can name: none without per-corner indices.
        size_t uvCount() const {
            return uvIds.empty() ? 0 : std::min(uValues.size(), vValues.size());
        }
    };
    // True when every polygon and every corner of the host are as `topology` says.
    static bool sameCorners(const Topology& topology, const HostMesh& host);
    // Shares like's polygons and vertices, then fills them as fillVertices does.
    bool shareCorners(const RibMeshData& like, const HostMesh& host);
    // Finds the vertices of the corners anew; throws for corner indices out of range, leaving
    // the sample as it was.
    void indexCorners(const orvane::Node& mesh, const HostMesh& host);
    // The positions, normals and texture coordinates of the vertices from the host's lists; false
    // when a vertex's index lies outside them.
    bool fillVertices(const HostMesh& host);

    std::shared_ptr<const Topology> topology_;  // never null
};
