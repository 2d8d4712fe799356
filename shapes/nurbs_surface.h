// One time sample of a NURBS surface, converted to the arrays RiNuPatch and RiTrimCurve take.
#pragma once

#include "host/host_api.h"
#include "ri/ri.h"
#include "scene/rib_data.h"

// Two single-precision values are equal unless their difference, rounded to single precision, is
// 0.0001 or more in magnitude (so a NaN difference counts as equal).
bool nearlyEqual(float a, float b);

// The host's V direction becomes RenderMan's u and U becomes v; knot vectors get one extra knot at
// each end; control points are stored homogeneous (x w, y w, z w, w) for "Pw"; trim control
// points are homogeneous with u and v exchanged.
class RibSurfaceData : public RibData {
public:
    // Captures the surface node. Throws orvane::String "Ill-defined nurbs object: <name>" when it
    // has fewer than two control points in either direction.
    explicit RibSurfaceData(const orvane::Node& surface);
    ~RibSurfaceData() override;
    RibSurfaceData(const RibSurfaceData&) = delete;
    RibSurfaceData& operator=(const RibSurfaceData&) = delete;

    void write() override;  // RiNuPatch
    bool equals(const RibData& other) const override;
    int kind() const override { return RibKindSurface; }
    bool hasTrims() const { return trimmed; }
    void writeTrims() const;  // RiTrimCurve when trimmed

    bool trimmed = false;
    RtInt nu = 0, nv = 0, uorder = 0, vorder = 0;
    RtFloat* uknot = nullptr;
    RtFloat* vknot = nullptr;
    RtFloat umin = 0, umax = 0, vmin = 0, vmax = 0;
    RtFloat* pw = nullptr;
    RtInt nloops = 0;
    RtInt* ncurves = nullptr;
    RtInt* order = nullptr;
    RtInt* n = nullptr;
    RtFloat* knot = nullptr;
    RtFloat* min = nullptr;
    RtFloat* max = nullptr;
    RtFloat* u = nullptr;
    RtFloat* v = nullptr;
    RtFloat* w = nullptr;
};
