// One time sample of a NURBS surface, converted to the arrays RiNuPatch and RiTrimCurve take.
#pragma once

#include <cmath>
#include <vector>

#include "host/host_api.h"
#include "ri/ri.h"
#include "shapes/rib_data.h"

// Two single-precision values are equal unless their difference, rounded to single precision, is
// 0.0001 or more in magnitude (so a NaN difference counts as equal).
inline bool nearlyEqual(float a, float b) {
    const float difference = a - b;
    return !(static_cast<double>(std::fabs(difference)) >= 0.0001);
}

// Reads the surface node once through NurbsSurfaceFn, SurfaceCVIterator and, for trims,
// NurbsCurveFn on the edge curves; writes RiNuPatch and RiTrimCurve without asking the host again.
//
// The host's U and V directions stay RenderMan's u and v, so the surface normal dPdu x dPdv is the
// host's and faces the side it faces in the host, which the stream's orientation declares; knot
// vectors get one extra knot at each end (numCVs + order values); control points are stored
// homogeneous (x w, y w, z w, w) for "Pw", U varying fastest. Trim control points become
// u w, v w, w. The object owns every array.
class RibSurfaceData : public RibData {
  public:
    // Captures the surface node. Throws orvane::String "Ill-defined nurbs object: <name>" when it
    // has fewer than two control points in either direction, and an orvane::String naming the
    // surface when its knot or control-point counts do not match its degrees and CV counts.
    explicit RibSurfaceData(const orvane::Node& surface);
    ~RibSurfaceData() override;
    // Captures the surface again into these arrays, as the constructor does; throws the same.
    void capture(const orvane::Node& surface);
    RibSurfaceData(const RibSurfaceData&) = delete;
    RibSurfaceData& operator=(const RibSurfaceData&) = delete;

    void write() override;  // RiNuPatch with "Pw"
    // Same counts and orders; ranges, knots and control points nearly equal. Trims are ignored.
    bool equals(const RibData& other) const override;
    int kind() const override { return RibKindSurface; }
    bool hasTrims() const { return trimmed; }
    void writeTrims() const;  // RiTrimCurve when trimmed, nothing otherwise

    bool trimmed = false;
    RtInt nu = 0, nv = 0, uorder = 0, vorder = 0;
    std::vector<RtFloat> uknot;  // nu + uorder
    std::vector<RtFloat> vknot;  // nv + vorder
    RtFloat umin = 0, umax = 0, vmin = 0, vmax = 0;
    std::vector<RtFloat> pw;  // nu * nv * 4
    RtInt nloops = 0;
    std::vector<RtInt> ncurves;  // curves per loop
    std::vector<RtInt> order;    // per curve
    std::vector<RtInt> n;        // control points per curve
    std::vector<RtFloat> knot;   // per curve n + order values
    std::vector<RtFloat> min;
    std::vector<RtFloat> max;
    std::vector<RtFloat> u;  // per trim control point
    std::vector<RtFloat> v;
    std::vector<RtFloat> w;
};
