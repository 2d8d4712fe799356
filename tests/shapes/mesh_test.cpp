/*
 * Builds small host meshes from editable specs, captures them as RibMeshData and checks the
 * arrays, the refusal messages and the RIB text that come out. Most tests are tables of cases: a
 * function changes a copy of a base spec, makeMesh turns it into a node, and the capture is held
 * against a literal or against a second capture. The base spec is mostly a strip of two quads
 * whose normals carry their own index, so a wrong lookup shows up as a wrong value. The captures
 * read positions, normals and UVs through separate corner index lists and give back one vertex for
 * each distinct combination. The error handler tests change state that is global to the library,
 * so they must put it back.
 */
#include "shapes/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

#include "shapes/nurbs_surface.h"
#include "tests/shapes/shape_fixtures.h"

using namespace orvane;
using fixtures::MeshSpec;
using Floats = std::vector<RtFloat>;
using Ints = std::vector<RtInt>;

namespace {

// One smooth quad: corners at positions 0 1 2 3, one normal per position.
MeshSpec quad() {
    MeshSpec m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.counts = {4};
    m.connects = {0, 1, 2, 3};
    // The four normals differ in y, so a capture that mixed up the order of the normals would not
    // pass.
    m.normals = {{0, 0, 1}, {0, 0.1f, 1}, {0, 0.2f, 1}, {0, 0.3f, 1}};
    m.normalIds = {0, 1, 2, 3};
    return m;
}

// Two quads sharing an edge, smooth (6 normals), each with its own four UVs after an unused UV 0.
MeshSpec seamedStrip() {
    MeshSpec m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    m.counts = {4, 4};
    // The quads meet along the edge between positions 1 and 4, which are corners 1 and 2 of the
    // first quad and corners 0 and 3 of the second.
    m.connects = {0, 1, 4, 3, 1, 2, 5, 4};
    // Normal i has y = 0.1 * i, so its y alone tells which normal a vertex received.
    for (int i = 0; i < 6; ++i) m.normals.push_back({0, 0.1f * i, 1});
    m.normalIds = m.connects;
    m.u = {0.9f, 0.3f, 0.5f, 0.5f, 0.3f, 0.6f, 0.8f, 0.8f, 0.6f};
    m.v = {0.9f, 0.2f, 0.2f, 0.4f, 0.4f, 0.2f, 0.2f, 0.4f, 0.4f};
    // Position 1 is UV 2 (0.5, 0.2) in the first quad and UV 5 (0.6, 0.2) in the second, so both
    // ends of the shared edge split. Starting at 1 means that using a corner's number in place of
    // its UV index gives wrong values.
    m.uvIds = {1, 2, 3, 4, 5, 6, 7, 8};
    return m;
}

}  // namespace

TEST(MeshCapture, QuadCornersKeepTheHostOrder) {
    const MeshSpec spec = quad();
    const RibMeshData data(fixtures::makeMesh("quadShape", spec));
    EXPECT_EQ(data.npolys(), 1);
    EXPECT_EQ(data.nverts(), (Ints{4}));
    EXPECT_EQ(data.verts(), (Ints{0, 1, 2, 3}));
    EXPECT_EQ(data.nvertices(), 4);
    EXPECT_EQ(data.points, (Floats{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(data.normals, (Floats{0, 0, 1, 0, 0.1f, 1, 0, 0.2f, 1, 0, 0.3f, 1}));
    // Without texture coordinates every vertex gets s = t = 0.
    EXPECT_EQ(data.s, Floats(4, 0.0f));
    EXPECT_EQ(data.t, Floats(4, 0.0f));
    EXPECT_EQ(data.kind(), RibKindMesh);
}

// A hard-edged cube as files give it: 8 positions, each face with normals of its own. Each
// corner of a face must keep that face's normal and its own position, whether the normals are
// one per corner (with UVs) or one per face (fewer normals than positions, no UVs).
TEST(MeshCapture, HardEdgedCubeKeepsEachFacesNormalAtEveryCorner) {
    MeshSpec perCorner;
    // The bits of i are the coordinates: x is bit 0, y is bit 1 and z is bit 2. Position 6, binary
    // 110, is therefore (0, 1, 1).
    for (int i = 0; i < 8; ++i)
        perCorner.points.push_back({double(i & 1), double(i >> 1 & 1), double(i >> 2)});
    perCorner.counts = {4, 4, 4, 4, 4, 4};
    // The faces come in the order x = 0, x = 1, y = 0, y = 1, z = 0, z = 1, four corners each, so
    // corner / 4 is the face.
    perCorner.connects = {0, 4, 6, 2, 1, 3, 7, 5, 0, 1, 5, 4, 2, 6, 7, 3, 0, 2, 3, 1, 4, 5, 7, 6};
    MeshSpec perFace = perCorner;
    for (int corner = 0; corner < 24; ++corner) {
        perCorner.normals.push_back({float(corner), 0, 1});
        perCorner.normalIds.push_back(corner);
        // Fourteen UVs serve 24 corners, so some corners agree in both position and UV. Corners 3
        // and 17 are both at position 2 with UV 3, and only their normals, 3 and 17, keep them
        // apart.
        perCorner.uvIds.push_back(corner % 14);
        perFace.normalIds.push_back(corner / 4);
    }
    for (int j = 0; j < 14; ++j) {
        // Both steps are powers of two, so these values and the later 1 - v are exact in float and
        // can be compared without a tolerance.
        perCorner.u.push_back(0.0625f * j);
        perCorner.v.push_back(0.03125f * j);
    }
    for (int face = 0; face < 6; ++face) perFace.normals.push_back({float(face), 0, 1});

    for (const auto& [what, m] :
         {std::pair{"normal per corner", perCorner}, std::pair{"normal per face", perFace}}) {
        SCOPED_TRACE(what);
        const RibMeshData data(fixtures::makeMesh("cubeShape", m));
        ASSERT_EQ(data.nvertices(), 24);
        // 24 vertices of three floats each. A failed ASSERT stops the test before the loop below
        // indexes past the end of the array.
        ASSERT_EQ(data.points.size(), 72u);
        std::map<std::vector<float>, int> copies;
        for (int corner = 0; corner < 24; ++corner) {
            SCOPED_TRACE(corner);
            // Goes through verts rather than assuming that vertex and corner numbers match, so the
            // checks hold for whatever numbering the capture picks.
            const int vertex = data.verts()[corner];
            const Point& p = m.points[m.connects[corner]];
            EXPECT_EQ(data.points[vertex * 3], p.x);
            EXPECT_EQ(data.points[vertex * 3 + 1], p.y);
            EXPECT_EQ(data.points[vertex * 3 + 2], p.z);
            // Only x is compared because it holds the corner number in one spec and the face
            // number in the other.
            EXPECT_EQ(data.normals[vertex * 3], m.normals[m.normalIds[corner]].x);
            if (!m.uvIds.empty()) {
                EXPECT_EQ(data.s[vertex], m.u[corner % 14]);
                // The capture turns v upside down: a host v of 0.25 is stored as t = 0.75.
                EXPECT_EQ(data.t[vertex], 1.0f - m.v[corner % 14]);
            }
            ++copies[{data.points.begin() + vertex * 3, data.points.begin() + vertex * 3 + 3}];
        }
        EXPECT_EQ(copies.size(), 8u);
        // Three faces meet at each cube position, so the 24 corners spread over the 8 positions as
        // 3 apiece.
        for (const auto& [position, count] : copies) EXPECT_EQ(count, 3);
        // Vertices are numbered in the order the corners first need them: the first face gets 0 1
        // 2 3 although its positions are 0 4 6 2.
        EXPECT_EQ(Ints(data.verts().begin(), data.verts().begin() + 4), (Ints{0, 1, 2, 3}));
    }
}

// Corners share a vertex exactly when they share position, normal and UV: a smooth strip keeps
// one vertex a position, a UV seam or a hard edge splits the positions along it.
TEST(MeshCapture, CornersShareAVertexOnlyWhenPositionNormalAndUVAllAgree) {
    struct Case {
        const char* what;
        std::function<void(MeshSpec&)> change;
        // Expected vertex of each corner, in corner order, also used below to work out how many
        // vertices there should be.
        Ints verts;
    };
    const Case cases[] = {
        {"smooth, one UV a position",
         [](MeshSpec& m) {
             // Indexed by position, so both corners on a shared position agree in everything. The
             // corners at positions 0 1 4 3 make vertices 0 1 2 3. In the second quad positions 1
             // and 4 find vertices 1 and 2 again, while 2 and 5 become vertices 4 and 5.
             m.u = {0, 0.5f, 1, 0, 0.5f, 1};
             m.v = {0, 0, 0, 1, 1, 1};
             m.uvIds = m.connects;
         },
         {0, 1, 2, 3, 1, 4, 5, 2}},
        {"UV seam along the shared edge", [](MeshSpec&) {}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"hard edge, no UVs",
         [](MeshSpec& m) {
             m.u.clear();
             m.v.clear();
             m.uvIds.clear();
             // Each quad uses a single normal, so along the shared edge the normals 0 and 1 meet
             // and, with no UVs left, they alone force the split.
             m.normalIds = {0, 0, 0, 0, 1, 1, 1, 1};
         },
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"smooth, no UVs",
         [](MeshSpec& m) {
             m.u.clear();
             m.v.clear();
             m.uvIds.clear();
         },
         {0, 1, 2, 3, 1, 4, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshSpec m = seamedStrip();
        c.change(m);
        const RibMeshData data(fixtures::makeMesh("stripShape", m));
        EXPECT_EQ(data.verts(), c.verts);
        // Numbering has no gaps, so the count is the highest expected number plus one: 6 for the
        // shared strips and 8 for the split ones.
        ASSERT_EQ(data.nvertices(), *std::max_element(c.verts.begin(), c.verts.end()) + 1);
        for (size_t corner = 0; corner < m.connects.size(); ++corner) {
            const int vertex = data.verts()[corner];
            const Point& p = m.points[m.connects[corner]];
            EXPECT_EQ(
                Floats(data.points.begin() + vertex * 3, data.points.begin() + vertex * 3 + 3),
                (Floats{float(p.x), float(p.y), float(p.z)}));
            const FloatVector& n = m.normals[m.normalIds[corner]];
            // In y a normal carries its own index times 0.1, so this shows that the vertex got the
            // normal its corner names.
            EXPECT_EQ(data.normals[vertex * 3 + 1], n.y);
            if (!m.uvIds.empty()) {
                EXPECT_EQ(data.s[vertex], m.u[m.uvIds[corner]]);
            }
        }
    }
}

TEST(MeshCapture, RefusesCornerIndicesOutsideTheHostLists) {
    struct Case {
        const char* what;
        std::function<void(MeshSpec&)> change;
        const char* message;
    };
    // Messages number corners within their polygon: entry 6 of the flat list is past the 4 corners
    // of polygon 0, so it is polygon 1 corner 2. An index equal to the list length, such as 6 of 6
    // positions, is already outside.
    const Case cases[] = {
        {"position", [](MeshSpec& m) { m.connects[1] = 6; },
         "Bad mesh data: brokenShape: polygon 0 corner 1: position index 6 outside the 6 "
         "positions"},
        {"normal", [](MeshSpec& m) { m.normalIds[6] = -1; },
         "Bad mesh data: brokenShape: polygon 1 corner 2: normal index -1 outside the 6 normals"},
        {"UV", [](MeshSpec& m) { m.uvIds[3] = 9; },
         "Bad mesh data: brokenShape: polygon 0 corner 3: UV index 9 outside the 9 UVs"},
        {"corner count",
         [](MeshSpec& m) {
             // The first polygon takes 4 of the 8 corners, so a second one of 5 would read past
             // the end of the corner lists.
             m.counts = {4, 5};
         },
         "Bad mesh data: brokenShape: polygon 1 has 5 corners but only 4 corners are left"},
        {"unused corners",
         [](MeshSpec& m) {
             // Every polygon fits here, but 4 + 3 leaves the eighth corner unclaimed, and that is
             // refused as well.
             m.counts = {4, 3};
         },
         "Bad mesh data: brokenShape: its polygons have 7 corners but its corner lists hold 8"},
        {"short normal indices", [](MeshSpec& m) { m.normalIds.pop_back(); },
         "Bad mesh data: brokenShape: 8 corner positions but 7 normal indices and 8 UV indices"},
    };
    for (const Case& c : cases) {
        MeshSpec spec = seamedStrip();
        c.change(spec);
        const Node mesh = fixtures::makeMesh("brokenShape", spec);
        try {
            RibMeshData data(mesh);
            // Reached only when the constructor did not throw, which would otherwise let the case
            // pass unnoticed.
            ADD_FAILURE() << c.what << ": captured";
        } catch (const String& message) {
            EXPECT_EQ(message.str(), c.message) << c.what;
        }
    }
}

// A capture first tries the polygons and vertices a sample already has, its own or another
// sample's, which it then shares; whatever changed in the host, it must hold what a fresh capture
// holds, or refuse what a fresh one refuses, and leave the sample it shared with as it was.
TEST(MeshCapture, TakingEarlierVerticesGivesWhatAFreshCaptureGives) {
    struct Case {
        const char* what;
        std::function<void(MeshSpec&)> change;
        const char* message;  // what a fresh capture refuses it with; null when it captures
        // Whether the new capture must still share its corner arrays with the earlier sample. That
        // holds only when the change leaves the index lists and polygon sizes alone and alters
        // nothing but values.
        bool sameCorners = false;
    };
    const Case cases[] = {
        {"points moved",
         [](MeshSpec& m) {
             // The indices stay as they were, so the vertices can be shared, yet the positions
             // must be read again from the host.
             for (Point& p : m.points) p.z += 0.5;
         },
         nullptr, true},
        {"normals and UVs changed in value",
         [](MeshSpec& m) {
             m.normals[5].z = 2;
             m.u[3] = 0.25f;
         },
         nullptr, true},
        {"a corner at another position", [](MeshSpec& m) { m.connects[1] = 5; }, nullptr},
        {"a hard edge", [](MeshSpec& m) { m.normalIds[4] = 0; }, nullptr},
        {"two corners share a UV", [](MeshSpec& m) { m.uvIds[4] = 2; }, nullptr},
        {"UVs dropped", [](MeshSpec& m) { m.uvIds.clear(); }, nullptr},
        {"polygons regrouped",
         [](MeshSpec& m) {
             // The sum is still 8 and the corner lists are identical, so only a comparison of the
             // polygon sizes can tell that the earlier structure no longer fits.
             m.counts = {3, 5};
         },
         nullptr},
        {"fewer positions", [](MeshSpec& m) { m.points.pop_back(); },
         "Bad mesh data: sampled: polygon 1 corner 2: position index 5 outside the 5 positions"},
        {"no positions", [](MeshSpec& m) { m.points.clear(); },
         "Bad mesh data: sampled: polygon 0 corner 0: position index 0 outside the 0 positions"},
        {"fewer normals", [](MeshSpec& m) { m.normals.pop_back(); },
         "Bad mesh data: sampled: polygon 1 corner 2: normal index 5 outside the 5 normals"},
        {"fewer UVs",
         [](MeshSpec& m) {
             // Both lists shrink together to 8 entries, which leaves index 8 of the last corner
             // just outside.
             m.u.pop_back();
             m.v.pop_back();
         },
         "Bad mesh data: sampled: polygon 1 corner 3: UV index 8 outside the 8 UVs"},
    };
    // Compares exactly, without a tolerance, because reusing vertices must not alter the result in
    // any bit that == can see.
    auto expectSame = [](const RibMeshData& got, const RibMeshData& fresh,
                         const std::string& what) {
        EXPECT_EQ(got.npolys(), fresh.npolys()) << what;
        EXPECT_EQ(got.nvertices(), fresh.nvertices()) << what;
        EXPECT_EQ(got.nverts(), fresh.nverts()) << what;
        EXPECT_EQ(got.verts(), fresh.verts()) << what;
        EXPECT_EQ(got.points, fresh.points) << what;
        EXPECT_EQ(got.normals, fresh.normals) << what;
        EXPECT_EQ(got.s, fresh.s) << what;
        EXPECT_EQ(got.t, fresh.t) << what;
    };
    // Returns the text of the thrown String, or an empty string if nothing was thrown, so a
    // capture that wrongly succeeds fails the comparison with the expected message.
    auto refusal = [](const std::function<void()>& capture) {
        try {
            capture();
        } catch (const String& message) {
            return message.str();
        }
        return std::string();
    };
    for (const Case& c : cases) {
        const Node original = fixtures::makeMesh("sampled", seamedStrip());
        const RibMeshData like(original);
        // Begins by sharing with like, so the later capture into this object starts with corners
        // that like is still using.
        RibMeshData refilled(original, &like);
        EXPECT_TRUE(refilled.sharesCorners(like)) << c.what;
        // Copies, not references, because they have to show afterwards whether a capture wrote
        // through to the arrays of like.
        const Ints likeVerts = like.verts();
        const Floats likePoints = like.points;
        MeshSpec spec = seamedStrip();
        c.change(spec);
        const Node changed = fixtures::makeMesh("sampled", spec);
        if (c.message == nullptr) {
            const RibMeshData fresh(changed);
            // Two ways to reuse are tried: this object already holds corners of its own and is
            // also offered those of like, while taken below starts empty and has only like to go
            // by.
            refilled.capture(changed, &like);
            expectSame(refilled, fresh, std::string(c.what) + ", refilled");
            EXPECT_EQ(refilled.sharesCorners(like), c.sameCorners) << c.what;
            const RibMeshData taken(changed, &like);
            expectSame(taken, fresh, std::string(c.what) + ", like");
            EXPECT_EQ(taken.sharesCorners(like), c.sameCorners) << c.what;
        } else {
            EXPECT_EQ(refusal([&] { RibMeshData fresh(changed); }), c.message) << c.what;
            // The same message is expected as from a fresh capture, so an out of range index must
            // be found even when earlier vertices are on offer.
            EXPECT_EQ(refusal([&] { refilled.capture(changed, &like); }), c.message) << c.what;
            EXPECT_EQ(refusal([&] { RibMeshData taken(changed, &like); }), c.message) << c.what;
            // What a refused capture left behind is not taken for vertices.
            const Node good = fixtures::makeMesh("sampled", seamedStrip());
            // No sample is passed here, so the object can only fall back on what the refused
            // capture left in it.
            refilled.capture(good);
            expectSame(refilled, RibMeshData(good), std::string(c.what) + ", captured again");
        }
        EXPECT_EQ(like.verts(), likeVerts) << c.what;
        EXPECT_EQ(like.points, likePoints) << c.what;
    }
}

TEST(MeshEquals, ComparesStructureAndPositionsAndNormalsWithinTolerance) {
    struct Case {
        const char* what;
        std::function<void(MeshSpec&)> change;
        bool equal;
    };
    // The limit lies between 0.00005 and 0.0002. Texture coordinates matter only through the
    // vertices they split or join: setting UV index 4 to 2 merges corners 1 and 4, leaving 7
    // vertices instead of 8.
    const Case cases[] = {
        {"unchanged", [](MeshSpec&) {}, true},
        {"point moved 0.00005", [](MeshSpec& m) { m.points[4].y += 0.00005; }, true},
        {"point moved 0.0002", [](MeshSpec& m) { m.points[4].y += 0.0002; }, false},
        {"normal turned 0.0002", [](MeshSpec& m) { m.normals[5].z += 0.0002f; }, false},
        {"only texture coordinates differ",
         [](MeshSpec& m) {
             // Shifting all u by the same amount keeps different UVs different, so the vertex
             // numbering does not change.
             for (float& u : m.u) u += 0.5f;
         },
         true},
        {"two corners now share a vertex", [](MeshSpec& m) { m.uvIds[4] = 2; }, false},
        {"a UV no corner uses",
         [](MeshSpec& m) {
             m.u.push_back(0);
             m.v.push_back(0);
         },
         true},
        {"polygon corners differ",
         [](MeshSpec& m) {
             // Vertices, positions and normals all match the reference, which leaves the corner
             // counts as the sole difference.
             m.counts = {3, 5};
         },
         false},
    };
    const RibMeshData reference(fixtures::makeMesh("sampled", seamedStrip()));
    for (const Case& c : cases) {
        MeshSpec spec = seamedStrip();
        c.change(spec);
        const RibMeshData sample(fixtures::makeMesh("sampled", spec));
        // Asked in both directions, since equality must not depend on which sample is the
        // reference.
        EXPECT_EQ(reference.equals(sample), c.equal) << c.what;
        EXPECT_EQ(sample.equals(reference), c.equal) << c.what;
    }
}

TEST(MeshEquals, NotANumberDifferenceCountsAsEqualAndOtherKindsDiffer) {
    const RibMeshData reference(fixtures::makeMesh("sampled", quad()));
    RibMeshData sample(fixtures::makeMesh("sampled", quad()));
    // Entry 4 is the y of the second vertex's normal. Ordered comparisons with NaN are false, so a
    // search for too large a difference finds none here.
    sample.normals[4] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(reference.equals(sample));

    // Carries the same node name as the mesh, so the name cannot be what tells the two kinds
    // apart.
    const RibSurfaceData surface(fixtures::makeSurface("sampled", fixtures::SurfaceSpec{}));
    EXPECT_FALSE(reference.equals(surface));
    EXPECT_FALSE(surface.equals(reference));
}

TEST(MeshRib, PointsGeneralPolygonsText) {
    MeshSpec m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.counts = {3};
    m.connects = {0, 1, 2};
    m.normals = {{0, 0, 1}};
    // One normal serves all three corners, but the text has one N per vertex, so it is repeated
    // three times. The t values 1 1 0 are 1 - v for v = 0 0 1.
    m.normalIds = {0, 0, 0};
    m.u = {0, 1, 0};
    m.v = {0, 0, 1};
    m.uvIds = {0, 1, 2};
    RibMeshData data(fixtures::makeMesh("triangle", m));
    const std::string text = fixtures::ribText([&] { data.write(); });
    EXPECT_EQ(fixtures::from(text, "PointsGeneralPolygons"),
              "PointsGeneralPolygons [1] [3] [0 1 2] \"P\" [0 0 0 1 0 0 0 1 0] "
              "\"N\" [0 0 1 0 0 1 0 0 1] \"s\" [0 1 0] \"t\" [1 1 0]\n");
    fixtures::requests(text);
}

namespace {
// RiErrorHandler takes a plain function pointer, which cannot capture a local variable, so the
// messages are gathered here.
std::vector<std::string> meshErrors;
RtVoid recordMeshError(RtInt, RtInt, char* message) { meshErrors.push_back(message); }
}  // namespace

// An empty mesh is a valid shape with nothing to draw: it writes no request, rather than a
// primitive without vertices that the library refuses, which would end the whole export.
TEST(MeshRib, EmptyMeshWritesNothing) {
    // Covers a mesh with nothing in it and one with two positions but no polygons, since either
    // has nothing to draw.
    for (bool withPoints : {false, true}) {
        SCOPED_TRACE(withPoints);
        MeshSpec m;
        if (withPoints) m.points = {{0, 0, 0}, {1, 0, 0}};
        RibMeshData data(fixtures::makeMesh("empty", m));
        meshErrors.clear();
        RiErrorHandler(recordMeshError);
        const std::string text = fixtures::ribText([&] { data.write(); });
        // Restored before the checks, because the handler is global and recordMeshError would
        // otherwise swallow the errors of later tests.
        RiErrorHandler(RiErrorPrint);
        EXPECT_EQ(meshErrors, std::vector<std::string>());
        EXPECT_TRUE(fixtures::requests(text).empty()) << text;  // nothing after the version
        EXPECT_EQ(fixtures::from(text, "PointsGeneralPolygons"), "");
    }
}
