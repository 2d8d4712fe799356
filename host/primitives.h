// Generated geometry for the primitives a scene file may ask for: plain data, ready to be set on
// a mesh or nurbsSurface node. Internal to the host library.
#pragma once

#include "host/matrix.h"

namespace orvane::primitives {

// Mesh data in the layout of a "mesh" node's attributes.
struct MeshData {
    PointArray points;
    IntArray polygonCounts;
    IntArray polygonConnects;
    FloatVectorArray normals;
    IntArray normalIds;
    FloatArray uValues;
    FloatArray vValues;
    IntArray uvIds;
};

// Surface data in the layout of a "nurbsSurface" node's attributes: knots without the two outer
// end knots (cvCount + degree - 1 per direction), cvs indexed u * cvCountV + v.
struct NurbsData {
    int degreeU = 3;
    int degreeV = 3;
    int cvCountU = 0;
    int cvCountV = 0;
    PointArray cvs;
    DoubleArray knotsU;
    DoubleArray knotsV;
};

// Every generator expects sizes > 0 and counts at or above the minimum the loader checks
// (sections >= 3, spans >= 1, patches >= 1, 1 <= degree <= 7, subdivisionsAxis >= 3,
// subdivisionsHeight >= 2, subdivisions >= 1). Shapes are centred on the origin, Y up.

// Eight corners, hard edges: 24 normals (one per corner), 14 UVs in the cross-shaped unwrap.
MeshData polyCube(double width, double height, double depth);
// In the XZ plane facing +Y; UVs cover [0, 1] once.
MeshData polyPlane(double width, double height, int subdivisionsX, int subdivisionsY);
// Rings of quads with triangle fans at the poles, smooth normals, UVs with a seam at u = 0.
MeshData polySphere(double radius, int subdivisionsAxis, int subdivisionsHeight);

// Cubic, closed around Y in U (periodic knots, the first three CVs repeated at the end), pole to
// pole in V, facing outwards (dP/dU x dP/dV): an approximation that meets the sphere at every
// pair of U and V knots and strays from it by 0.2% of the radius or less between them (with the
// default 8 sections and 4 spans; fewer give a coarser one).
NurbsData nurbsSphere(double radius, int sections, int spans);
// In the XZ plane facing +Y, clamped (open uniform) knots in both directions.
NurbsData nurbsPlane(double width, double length, int patchesU, int patchesV, int degree);
// An open tube along Y facing outwards: cubic, closed around Y in U, straight in V.
NurbsData nurbsCylinder(double radius, double height, int sections, int spans);

}  // namespace orvane::primitives
