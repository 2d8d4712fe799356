// One time sample of a polygon mesh, re-indexed for RiPointsGeneralPolygons.
#pragma once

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
// normals face), which the stream's orientation declares. The object owns every array.
class RibMeshData : public RibData {
  public:
    // Captures the mesh node. Throws an orvane::String naming the mesh, the polygon and the corner
    // when a per-corner index lies outside the host's lists, or when the per-corner lists do not
    // hold one entry for each corner of the polygons.
    explicit RibMeshData(const orvane::Node& mesh);
    ~RibMeshData() override;
    // Captures the mesh again into these arrays, as the constructor does; throws the same.
    void capture(const orvane::Node& mesh);
    RibMeshData(const RibMeshData&) = delete;
    RibMeshData& operator=(const RibMeshData&) = delete;

    void write() override;  // RiPointsGeneralPolygons with "P", "N", "s", "t", one loop a polygon
    // Same polygons, corner indices and vertex count; positions and normals nearly equal. Texture
    // coordinates are ignored.
    bool equals(const RibData& other) const override;
    int kind() const override { return RibKindMesh; }

    RtInt npolys = 0;
    std::vector<RtInt> nverts;     // corners per polygon
    std::vector<RtInt> verts;      // RenderMan vertex of every corner, in the host's order
    std::vector<RtFloat> points;   // nvertices triples
    std::vector<RtFloat> normals;  // nvertices triples
    std::vector<RtFloat> s;        // nvertices
    std::vector<RtFloat> t;        // nvertices
    RtInt nvertices = 0;
};
