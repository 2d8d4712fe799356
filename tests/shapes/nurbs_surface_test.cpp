/*
 * Builds host NURBS surfaces from specs, with or without trim curves, and checks how
 * RibSurfaceData converts them, compares them and writes them as RIB. The host lists control
 * points with V fastest, has one knot fewer at each end than RenderMan and keeps weights apart
 * from coordinates, and the expected arrays spell out each conversion. Trims are attached to the
 * node through the current Scene, so they have to be set before the surface is captured. Failure
 * cases expect a thrown String with an exact message.
 */
#include "shapes/nurbs_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/shapes/shape_fixtures.h"

using namespace orvane;
using fixtures::SurfaceSpec;
using Floats = std::vector<RtFloat>;
using Ints = std::vector<RtInt>;

namespace {

// A straight curve from a to b over the parameter range start to start + 1. Two points of degree 1
// need 2 + 1 - 1 = 2 knots in the host's convention, and distinct starts let a test recognize each
// curve by its knots.
TrimCurveData linearCurve(double start, Point a, Point b) {
    return TrimCurveData{1, {a, b}, {start, start + 1}};
}

}  // namespace

// The host's directions stay RenderMan's, so that dPdu x dPdv is the host's surface normal: u is
// the host's U, and the control points go with U varying fastest.
TEST(SurfaceCapture, KeepsDirectionsExtendsKnotsAndMakesPointsHomogeneous) {
    SurfaceSpec spec;
    spec.degreeU = 2;
    spec.cvsU = 3;
    // The host has points + degree - 1 = 4 knots where RenderMan wants points + order = 6.
    // Repeating the first and the last knot once turns 1 1 3 3 into 1 1 1 3 3 3.
    spec.knotsU = {1, 1, 3, 3};
    spec.degreeV = 3;
    spec.cvsV = 4;
    spec.knotsV = {0, 0, 0, 1, 1, 1};
    // Weights vary from point to point, so a coordinate multiplied by a neighbour's weight would
    // be noticed.
    auto weight = [](int iu, int iv) { return 1 + 0.25 * (iu + iv); };
    for (int iu = 0; iu < 3; ++iu) {
        for (int iv = 0; iv < 4; ++iv) {
            // The inner loop runs over V, which is the host's order. The z of 10 * iu + iv is
            // different for each point, so a swap of the directions cannot go unseen.
            spec.cvs.push_back(Point{double(iu), double(iv), 10.0 * iu + iv, weight(iu, iv)});
        }
    }
    Floats expected;
    for (int iv = 0; iv < 4; ++iv) {
        for (int iu = 0; iu < 3; ++iu) {
            const double w = weight(iu, iv);
            // Each coordinate is multiplied by the weight. Point iu = 2, iv = 1 has weight 1.75
            // and z 21, so it becomes (3.5, 1.75, 36.75, 1.75), and with U fastest it is entry 1 *
            // 3 + 2 = 5.
            expected.insert(expected.end(), {RtFloat(iu * w), RtFloat(iv * w),
                                             RtFloat((10.0 * iu + iv) * w), RtFloat(w)});
        }
    }
    const RibSurfaceData data(fixtures::makeSurface("wideSurface", spec));

    EXPECT_EQ(data.nu, 3);
    EXPECT_EQ(data.uorder, 3);
    EXPECT_EQ(data.uknot, (Floats{1, 1, 1, 3, 3, 3}));
    // The range comes from the knots and need not start at 0: here it runs from 1 to 3, the valid
    // part of the extended knot vector.
    EXPECT_EQ(data.umin, 1);
    EXPECT_EQ(data.umax, 3);
    EXPECT_EQ(data.nv, 4);
    EXPECT_EQ(data.vorder, 4);
    EXPECT_EQ(data.vknot, (Floats{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(data.vmin, 0);
    EXPECT_EQ(data.vmax, 1);
    EXPECT_EQ(data.pw, expected);
    EXPECT_FALSE(data.hasTrims());
    EXPECT_EQ(data.kind(), RibKindSurface);
}

TEST(SurfaceCapture, NeedsTwoControlPointsInEachDirection) {
    struct Case {
        int cvsU, cvsV;
        bool defined;
    };
    for (const Case& c : {Case{2, 2, true}, Case{1, 3, false}, Case{3, 1, false}}) {
        SurfaceSpec spec;
        spec.cvsU = c.cvsU;
        spec.cvsV = c.cvsV;
        // The knot counts fit the degree 1 in each case, one knot for one point and three for
        // three, so too few control points is the only reason left to refuse.
        spec.knotsU = c.cvsU == 1 ? DoubleArray{0} : DoubleArray{0, 1, 2};
        spec.knotsV = c.cvsV == 1 ? DoubleArray{0} : DoubleArray{0, 1, 2};
        if (c.defined) spec.knotsU = spec.knotsV = {0, 1};
        const Node surface = fixtures::makeSurface("thinSurface", spec);
        SCOPED_TRACE(testing::Message() << c.cvsU << " x " << c.cvsV);
        if (c.defined) {
            // Two by two points with four homogeneous floats each.
            EXPECT_EQ(RibSurfaceData(surface).pw.size(), 16u);
            continue;
        }
        try {
            RibSurfaceData data(surface);
            ADD_FAILURE() << "captured an ill-defined surface";
        } catch (const String& message) {
            EXPECT_EQ(message.str(), "Ill-defined nurbs object: thinSurface");
        }
    }
}

TEST(SurfaceTrims, LoopsFollowRegionsAndBoundaries) {
    const Node surface = fixtures::makeSurface("trimmedSurface", SurfaceSpec{});
    // With weight 2 this must come out as u 0.5, v 1.5, w 2, multiplied through like the surface
    // points.
    const Point weighted{0.25, 0.75, 0, 2};
    TrimCurveData quadratic{2, {Point{0, 0, 0, 1}, weighted, Point{1, 0, 0, 1}}, {0, 0, 2, 2}};
    // A boundary becomes one loop whatever its number of edges: 1 + 2 + 1 curves here give the
    // first count of 4 in ncurves.
    TrimBoundaryData threeEdges{{TrimEdgeData{{linearCurve(0, {0.1, 0.2}, {0.3, 0.4})}},
                                 TrimEdgeData{{quadratic, linearCurve(2, {0, 0}, {1, 1})}},
                                 TrimEdgeData{{linearCurve(3, {1, 1}, {0, 0})}}}};
    TrimBoundaryData hole{{TrimEdgeData{{linearCurve(4, {0.5, 0.5}, {0.6, 0.5})}}}};
    TrimBoundaryData island{{TrimEdgeData{{linearCurve(5, {0.7, 0.7}, {0.8, 0.7})}}}};
    // Regions leave no trace in the result. The two boundaries of the first region and the one of
    // the second simply follow each other as three loops.
    Scene::current().setTrims(surface,
                              {TrimRegionData{{threeEdges, hole}}, TrimRegionData{{island}}});

    const RibSurfaceData data(surface);

    ASSERT_TRUE(data.hasTrims());
    EXPECT_EQ(data.nloops, 3);
    EXPECT_EQ(data.ncurves, (Ints{4, 1, 1}));
    EXPECT_EQ(data.order, (Ints{2, 3, 2, 2, 2, 2}));
    EXPECT_EQ(data.n, (Ints{2, 3, 2, 2, 2, 2}));
    // Curves are laid end to end, each with its end knots repeated: 0 1 becomes 0 0 1 1 and the
    // quadratic's 0 0 2 2 becomes 0 0 0 2 2 2. Five linear curves and one quadratic make 5 * 4 + 6
    // = 26 knots.
    EXPECT_EQ(data.knot, (Floats{0, 0, 1, 1, 0, 0, 0, 2, 2, 2, 2, 2, 3, 3,  //
                                 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6}));
    EXPECT_EQ(data.min, (Floats{0, 0, 2, 3, 4, 5}));
    EXPECT_EQ(data.max, (Floats{1, 2, 3, 4, 5, 6}));
    // Five curves of two points and one of three give 13. The sizes are asserted because single
    // entries are read below.
    ASSERT_EQ(data.u.size(), 13u);
    ASSERT_EQ(data.v.size(), 13u);
    ASSERT_EQ(data.w.size(), 13u);
    // The first curve's start (u 0.1, v 0.2) and the weighted point of the quadratic.
    EXPECT_EQ(data.u[0], 0.1f);
    EXPECT_EQ(data.v[0], 0.2f);
    EXPECT_EQ(data.w[0], 1.0f);
    // The first curve fills entries 0 and 1 and the quadratic starts at 2, so its weighted middle
    // point is entry 3.
    EXPECT_EQ(data.u[3], 0.5f);
    EXPECT_EQ(data.v[3], 1.5f);
    EXPECT_EQ(data.w[3], 2.0f);
}

TEST(SurfaceTrims, UntrimmedSurfaceWritesNoTrimCurve) {
    const RibSurfaceData data(fixtures::makeSurface("plainSurface", SurfaceSpec{}));
    EXPECT_FALSE(data.hasTrims());
    // Calling writeTrims without trims is allowed and must leave the request out, so callers need
    // not test hasTrims first.
    const std::string text = fixtures::ribText([&] { data.writeTrims(); });
    EXPECT_EQ(text.find("TrimCurve"), std::string::npos) << text;
}

TEST(SurfaceEquals, ComparesCountsOrdersKnotsAndPointsWithinTolerance) {
    const auto base = [] {
        SurfaceSpec spec;
        spec.degreeV = 2;
        spec.cvsV = 3;
        // Three points of degree 2 in V need 3 + 2 - 1 = 4 knots. Cases that change a degree or a
        // point count must change the knots with it, or the capture would refuse the spec before
        // anything is compared.
        spec.knotsV = {0, 0, 1, 1};
        for (int iu = 0; iu < 2; ++iu) {
            for (int iv = 0; iv < 3; ++iv) spec.cvs.push_back(Point{double(iu), double(iv), 1, 1});
        }
        return spec;
    };
    struct Case {
        const char* what;
        std::function<void(SurfaceSpec&)> change;
        // Trims belong to the node and not to the spec, so change cannot add them and this flag
        // asks the loop to do it.
        bool trims;
        bool equal;
    };
    const Case cases[] = {
        {"unchanged", [](SurfaceSpec&) {}, false, true},
        {"point moved 0.00005", [](SurfaceSpec& s) { s.cvs[4].z += 0.00005; }, false, true},
        {"point moved 0.0002", [](SurfaceSpec& s) { s.cvs[4].z += 0.0002; }, false, false},
        {"weight changed 0.0002", [](SurfaceSpec& s) { s.cvs[5].w += 0.0002; }, false, false},
        {"knot moved 0.00005",
         [](SurfaceSpec& s) {
             s.knotsV = {0, 0, 1.00005, 1.00005};
         },
         false, true},
        {"knot moved 0.0002",
         [](SurfaceSpec& s) {
             s.knotsV = {0, 0, 1.0002, 1.0002};
         },
         false, false},
        {"only trims differ", [](SurfaceSpec&) {}, true, true},
        {"lower order",
         [](SurfaceSpec& s) {
             // Three points of degree 1 need only three knots, so the point count stays equal
             // while the order and the knots differ.
             s.degreeV = 1, s.knotsV = {0, 1, 2};
         },
         false, false},
        {"more control points",
         [](SurfaceSpec& s) {
             s.cvsU = 3;
             s.knotsU = {0, 1, 2};
             // V runs fastest, so a third U row is three more points at the end of the list.
             s.cvs.insert(s.cvs.end(), {{2, 0, 1, 1}, {2, 1, 1, 1}, {2, 2, 1, 1}});
         },
         false, false},
    };
    const RibSurfaceData reference(fixtures::makeSurface("sampled", base()));
    for (const Case& c : cases) {
        SurfaceSpec spec = base();
        c.change(spec);
        const Node surface = fixtures::makeSurface("sampled", spec);
        if (c.trims) {
            TrimBoundaryData loop{{TrimEdgeData{{linearCurve(0, {0, 0}, {1, 1})}}}};
            Scene::current().setTrims(surface, {TrimRegionData{{loop}}});
        }
        const RibSurfaceData sample(surface);
        EXPECT_EQ(reference.equals(sample), c.equal) << c.what;
        EXPECT_EQ(sample.equals(reference), c.equal) << c.what;
    }
}

TEST(SurfaceEquals, NotANumberDifferenceCountsAsEqual) {
    const RibSurfaceData reference(fixtures::makeSurface("sampled", SurfaceSpec{}));
    RibSurfaceData sample(fixtures::makeSurface("sampled", SurfaceSpec{}));
    sample.pw[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(reference.equals(sample));
    // The difference of two equal infinities is NaN, so this passes for the same reason as the NaN
    // point above.
    EXPECT_TRUE(nearlyEqual(std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::infinity()));
    // A gap of 0.0002 must count for negative values too, where the second argument is the smaller
    // one.
    EXPECT_FALSE(nearlyEqual(-1.0f, -1.0002f));
}

TEST(SurfaceRib, NuPatchAndTrimCurveText) {
    SurfaceSpec spec;
    // In the text the second and third points trade places because U goes fastest there, and the
    // point (1, 0, 0) with weight 2 is written as 2 0 0 2.
    spec.cvs = {{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 2}, {1, 1, 0.5, 1}};
    const Node surface = fixtures::makeSurface("patch", spec);
    TrimBoundaryData loop{{TrimEdgeData{{linearCurve(0, {0.25, 0.75, 0, 2}, {0.5, 0.5})}}}};
    Scene::current().setTrims(surface, {TrimRegionData{{loop}}});
    RibSurfaceData data(surface);
    const std::string text = fixtures::ribText([&] {
        // TrimCurve sets state that applies to the NuPatch requests after it, so the trims have to
        // be written first.
        data.writeTrims();
        data.write();
    });
    EXPECT_EQ(fixtures::from(text, "TrimCurve"),
              "TrimCurve [1] [2] [0 0 1 1] [0] [1] [2] [0.5 0.5] [1.5 0.5] [2 1]\n"
              "NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" "
              "[0 0 0 1 2 0 0 2 0 1 0 1 1 1 0.5 1]\n");
    fixtures::requests(text);
}

TEST(SurfaceCapture, RefusesCountsTheHostDataDoesNotCover) {
    struct Case {
        const char* what;
        std::function<void(SurfaceSpec&)> change;
        // Selects the case whose fault is in the knots of a trim curve, which are edited after the
        // spec has become a node.
        bool trimmed;
        const char* message;
    };
    const Case cases[] = {
        {"short U knots", [](SurfaceSpec& s) { s.knotsU = {0}; }, false,
         "Bad nurbs object: badSurface: U has 1 knots for 2 control points of degree 1, expected "
         "2"},
        {"long V knots",
         [](SurfaceSpec& s) {
             s.knotsV = {0, 1, 2};
         },
         false,
         "Bad nurbs object: badSurface: V has 3 knots for 2 control points of degree 1, expected "
         "2"},
        {"missing control points", [](SurfaceSpec& s) { s.cvs.resize(3); }, false,
         "Bad nurbs object: badSurface: has 0 control points, expected 2 x 2"},
        {"trim curve knots", [](SurfaceSpec&) {}, true,
         "Bad nurbs object: badSurface: trim curve 0 (region 0, boundary 0, edge 0) has 3 knots "
         "for 2 control points of degree 1, expected 2"},
    };
    for (const Case& c : cases) {
        SurfaceSpec spec;
        // Fills in all four points explicitly, so that shortening the list to three in a case
        // really leaves the spec one short.
        for (int iu = 0; iu < 2; ++iu) {
            for (int iv = 0; iv < 2; ++iv) spec.cvs.push_back(Point{double(iu), double(iv), 0, 1});
        }
        c.change(spec);
        const Node surface = fixtures::makeSurface("badSurface", spec);
        if (c.trimmed) {
            // The host checks trims when they are set; the curve node can still be edited.
            TrimBoundaryData loop{{TrimEdgeData{{linearCurve(0, {0, 0}, {1, 1})}}}};
            Scene::current().setTrims(surface, {TrimRegionData{{loop}}});
            const Node curve = NurbsSurfaceFn(surface).edge(0, 0, 0, true).at(0);
            // Three knots for two points of degree 1, where two are expected. Changing the
            // attribute directly gets past the check made when trims are set, so the capture has
            // to count for itself.
            Scene::current().set(curve, "knots", DoubleArray{0, 1, 2});
        }
        try {
            RibSurfaceData data(surface);
            ADD_FAILURE() << c.what << ": captured";
        } catch (const String& message) {
            EXPECT_EQ(message.str(), c.message) << c.what;
        }
    }
}
