// One time sample of a polygon mesh, re-indexed for RiPointsGeneralPolygons.
#pragma once

#include <vector>

#include "host/host_api.h"
#include "ri/ri.h"
#include "scene/rib_data.h"

// Reads the mesh node once through MeshFn's views (positions, polygon counts, per-corner position,
// normal and UV indices, normals, u and v values) and writes RiPointsGeneralPolygons without
// asking the host again.
//
// Every RenderMan vertex stands for one host normal, or one host UV when the mesh has more UVs
// than normals, and carries a position, a normal and s, t = u, 1 - v; when several corners map to
// one vertex the last corner met supplies its values. Polygon corners are written last to first.
// A vertex no corner maps to, and every vertex of a mesh without UVs, gets zeros for what it lacks.
// The object owns every array.
class RibMeshData : public RibData {
  public:
    // Captures the mesh node. Throws an orvane::String naming the mesh, the polygon and the corner
    // when a per-corner index lies outside the host's lists, or when the per-corner lists do not
    // hold one entry for each corner of the polygons.
    explicit RibMeshData(const orvane::Node& mesh);
    ~RibMeshData() override;
    RibMeshData(const RibMeshData&) = delete;
    RibMeshData& operator=(const RibMeshData&) = delete;

    void write() override;  // RiPointsGeneralPolygons with "P", "N", "s", "t", one loop a polygon
    // Same polygons, corner indices and vertex count; positions and normals nearly equal. Texture
    // coordinates are ignored.
    bool equals(const RibData& other) const override;
    int kind() const override { return RibKindMesh; }

    RtInt npolys = 0;
    std::vector<RtInt> nverts;     // corners per polygon
    std::vector<RtInt> verts;      // RenderMan vertex of every corner
    std::vector<RtFloat> points;   // nvertices triples
    std::vector<RtFloat> normals;  // nvertices triples
    std::vector<RtFloat> s;        // nvertices
    std::vector<RtFloat> t;        // nvertices
    RtInt nvertices = 0;
};
