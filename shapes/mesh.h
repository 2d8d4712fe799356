// One time sample of a polygon mesh, re-indexed for RiPointsGeneralPolygons.
#pragma once

#include "host/host_api.h"
#include "ri/ri.h"
#include "scene/rib_data.h"

// Every RenderMan vertex stands for one host normal (or one UV when the mesh has more UVs than
// normals) and carries a position, a normal and s, t; corners are written last to first.
class RibMeshData : public RibData {
public:
    explicit RibMeshData(const orvane::Node& mesh);
    ~RibMeshData() override;
    RibMeshData(const RibMeshData&) = delete;
    RibMeshData& operator=(const RibMeshData&) = delete;

    void write() override;  // RiPointsGeneralPolygons with "P", "N", "s", "t"
    bool equals(const RibData& other) const override;
    int kind() const override { return RibKindMesh; }

    RtInt npolys = 0;
    RtInt* nverts = nullptr;
    RtInt* verts = nullptr;
    RtFloat* points = nullptr;   // nvertices triples
    RtFloat* normals = nullptr;  // nvertices triples
    RtFloat* s = nullptr;
    RtFloat* t = nullptr;
    RtInt nvertices = 0;
};
