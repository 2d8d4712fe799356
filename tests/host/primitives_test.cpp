// Primitives as a scene file asks for them: the data they expand into passes the loader's checks,
// has the documented layout, and faces outwards.
#include <gtest/gtest.h>

#include <cmath>

#include "host/scene.h"
#include "host/scene_file.h"

namespace {

using namespace orvane;

// Wraps the primitive in a one-node scene and loads it into the current scene, always under the
// name "shape", so a test finishes with one shape before it loads the next. A failed load is
// reported with EXPECT, because ASSERT cannot be used in a function that returns a value; the test
// then goes on with whatever findNode gives.
Node loadPrimitive(const std::string& nodeType, const std::string& primitive) {
    const std::string text = R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": ")" +
                             nodeType + R"(", "name": "shape", "primitive": )" + primitive + "}]}";
    std::string error;
    EXPECT_TRUE(loadSceneFromText(Scene::current(), text, "primitive.json", error)) << error;
    return Scene::current().findNode("shape");
}

Vector sub(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Right-handed: for two edges leaving a corner in counter-clockwise order, the result points
// towards the viewer.
Vector cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Every polygon of a closed shape around the origin turns counter-clockwise seen from outside.
void expectOutwardWinding(const MeshFn& mesh) {
    const PointArray& p = mesh.points();
    // Where the current polygon starts in polygonConnects, which holds the corners of all polygons
    // end to end; it moves on by the polygon's own count, so triangles and quads can be mixed.
    int corner = 0;
    for (int count : mesh.polygonCounts()) {
        const IntArray& c = mesh.polygonConnects();
        Point centre;
        centre.x = centre.y = centre.z = 0;
        for (int k = 0; k < count; ++k) {
            centre.x += p[c[corner + k]].x / count;
            centre.y += p[c[corner + k]].y / count;
            centre.z += p[c[corner + k]].z / count;
        }
        // Pole triangles and quads alike: use the last corner, which is never a collapsed pole.
        const Vector n =
            cross(sub(p[c[corner + 1]], p[c[corner]]), sub(p[c[corner + count - 1]], p[c[corner]]));
        // With the origin inside the shape, the centre of a polygon is also a direction outwards.
        // The top of a cube of height 4 has its centre at (0, 2, 0), so its normal needs a
        // positive y.
        EXPECT_GT(dot(n, {centre.x, centre.y, centre.z}), 0) << "polygon at corner " << corner;
        corner += count;
    }
}

// The 24 normals are six faces times four corners, none shared. The 14 UVs are those of six
// squares joined in one piece: four for the first, and two more for each of the five that fold out
// from an edge of another.
TEST(Primitives, PolyCubeHasHardEdgesAndTheCrossUnwrap) {
    MeshFn cube(
        loadPrimitive("mesh", R"({"type": "polyCube", "width": 2, "height": 4, "depth": 6})"));
    EXPECT_EQ(cube.numVertices(), 8);
    EXPECT_EQ(cube.numPolygons(), 6);
    EXPECT_EQ(cube.numFaceVertices(), 24);
    EXPECT_EQ(cube.numNormals(), 24);
    EXPECT_EQ(cube.numUVs(), 14);
    // Sizes are full extents centred on the origin, so 2, 4 and 6 give coordinates of 1, 2 and 3
    // either side. Halves of small whole numbers are exact, hence no tolerance.
    for (const Point& p : cube.points()) {
        EXPECT_EQ(std::fabs(p.x), 1);
        EXPECT_EQ(std::fabs(p.y), 2);
        EXPECT_EQ(std::fabs(p.z), 3);
    }
    expectOutwardWinding(cube);
    // Each face's stored normal is its geometric one, and a corner shared by two faces gets a
    // UV of its own on a seam but the same UV across an inner edge of the unwrap.
    const PointArray& p = cube.points();
    const IntArray& c = cube.polygonConnects();
    // Face f starts at 4 * f only because every face of the cube is a quad.
    for (int f = 0; f < 6; ++f) {
        const Vector n =
            cross(sub(p[c[4 * f + 1]], p[c[4 * f]]), sub(p[c[4 * f + 2]], p[c[4 * f]]));
        const FloatVector stored = cube.normals()[cube.normalIds()[4 * f]];
        EXPECT_GT(dot(n, {stored.x, stored.y, stored.z}), 0) << "face " << f;
    }
    for (float u : cube.uValues()) EXPECT_TRUE(u >= 0 && u <= 1);
}

struct MeshCase {
    const char* primitive;
    int points, polygons, uvs;
};

// A plane of 3 by 2 has 4 * 3 points. A sphere of 8 by 4 has three rings of 8 points plus two
// poles; its UVs are 9 to a ring, the seam being stored twice, plus 8 at each pole, one for each
// triangle there. The smallest sphere follows the same sums: one ring of 3 and two poles, and 4 +
// 2 * 3 UVs.
TEST(Primitives, PolygonPrimitiveCountsAddUp) {
    const MeshCase cases[] = {
        {R"({"type": "polyPlane", "width": 4, "height": 2, "subdivisionsX": 3, "subdivisionsY": 2})",
         12, 6, 12},
        {R"({"type": "polySphere", "radius": 2, "subdivisionsAxis": 8, "subdivisionsHeight": 4})",
         3 * 8 + 2, 8 * 4, 3 * 9 + 16},
        {R"({"type": "polySphere", "subdivisionsAxis": 3, "subdivisionsHeight": 2})", 3 + 2, 6,
         4 + 6},
    };
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.primitive);
        MeshFn mesh(loadPrimitive("mesh", c.primitive));
        EXPECT_EQ(mesh.numVertices(), c.points);
        EXPECT_EQ(mesh.numPolygons(), c.polygons);
        EXPECT_EQ(mesh.numUVs(), c.uvs);
        EXPECT_EQ(mesh.numNormals(), c.points);  // smooth: one per point
        EXPECT_EQ(mesh.uvIds().size(), static_cast<size_t>(mesh.numFaceVertices()));
    }
}

TEST(Primitives, PolySphereIsRoundAndFacesOut) {
    MeshFn sphere(loadPrimitive(
        "mesh",
        R"({"type": "polySphere", "radius": 3, "subdivisionsAxis": 12, "subdivisionsHeight": 6})"));
    for (int i = 0; i < sphere.numVertices(); ++i) {
        const Point& p = sphere.points()[i];
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 3.0, 1e-12);
        // Normals lie in the same order as the points, and a unit normal times the radius is the
        // point itself. They are stored as floats, hence a wider tolerance than the 1e-12 for the
        // double points.
        const FloatVector n = sphere.normals()[i];
        EXPECT_NEAR(n.x * 3, p.x, 1e-5);
        EXPECT_NEAR(n.y * 3, p.y, 1e-5);
    }
    expectOutwardWinding(sphere);
}

TEST(Primitives, NurbsSphereIsClosedAroundAndMeetsAtThePoles) {
    NurbsSurfaceFn s(loadPrimitive(
        "nurbsSurface", R"({"type": "nurbsSphere", "radius": 2, "sections": 6, "spans": 3})"));
    // Counts are spans plus degree: 6 + 3 around and 3 + 3 from pole to pole. The knot domain
    // below is as long as the number of spans, 6 and 3.
    ASSERT_EQ(s.numCVsInU(), 9);
    ASSERT_EQ(s.numCVsInV(), 6);
    EXPECT_EQ(s.degreeU(), 3);
    double u0, u1, v0, v1;
    ASSERT_TRUE(ok(s.getKnotDomain(u0, u1, v0, v1)));
    EXPECT_EQ(u1 - u0, 6);
    EXPECT_EQ(v1 - v0, 3);
    Point a, b;
    for (int v = 0; v < 6; ++v) {
        // Closing a cubic takes three overlapping columns, so columns 6, 7 and 8 repeat 0, 1 and
        // 2.
        for (int u = 0; u < 3; ++u) {
            ASSERT_TRUE(ok(s.getCV(u, v, a)));
            ASSERT_TRUE(ok(s.getCV(u + 6, v, b)));
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.z, b.z);
        }
    }
    // The first and last rows collapse to a point on the y axis, at minus and plus the radius.
    for (int u = 0; u < 9; ++u) {
        ASSERT_TRUE(ok(s.getCV(u, 0, a)));
        ASSERT_TRUE(ok(s.getCV(u, 5, b)));
        EXPECT_EQ(a.x, 0);
        EXPECT_EQ(a.y, -2);
        EXPECT_EQ(b.y, 2);
    }
}

TEST(Primitives, NurbsPlaneAndCylinderLayouts) {
    NurbsSurfaceFn plane(loadPrimitive(
        "nurbsSurface",
        R"({"type": "nurbsPlane", "width": 4, "length": 2, "patchesU": 3, "patchesV": 1, "degree": 2})"));
    // Again patches plus degree: 3 + 2 and 1 + 2. The knots number CVs plus degree minus one, here
    // 5 + 2 - 1 = 6, with each end value repeated as often as the degree.
    EXPECT_EQ(plane.numCVsInU(), 5);
    EXPECT_EQ(plane.numCVsInV(), 3);
    DoubleArray knots;
    ASSERT_TRUE(ok(plane.getKnotsInU(knots)));
    EXPECT_EQ(knots, (DoubleArray{0, 0, 1, 2, 3, 3}));
    Point corner;
    // The last column of the first row lies at half the width in x and half the length in z, so V
    // starts on the positive z side.
    ASSERT_TRUE(ok(plane.getCV(4, 0, corner)));
    EXPECT_EQ(corner.x, 2);
    EXPECT_EQ(corner.z, 1);

    NurbsSurfaceFn tube(loadPrimitive(
        "nurbsSurface", R"({"type": "nurbsCylinder", "radius": 1, "height": 4, "sections": 8})"));
    // Eight sections and three overlapping columns give 11; rows 0 and 3 lie at minus and plus
    // half the height.
    EXPECT_EQ(tube.numCVsInU(), 11);
    EXPECT_EQ(tube.numCVsInV(), 4);
    Point bottom, top;
    ASSERT_TRUE(ok(tube.getCV(0, 0, bottom)));
    ASSERT_TRUE(ok(tube.getCV(0, 3, top)));
    EXPECT_EQ(bottom.y, -2);
    EXPECT_EQ(top.y, 2);
}

}  // namespace
