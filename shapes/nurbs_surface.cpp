// NURBS surface capture, RiNuPatch and RiTrimCurve.
#include "shapes/nurbs_surface.h"

#include <cmath>
#include <string>

namespace {

// Throws and never returns, so the code after a failed check can rely on the condition it tested.
[[noreturn]] void badSurface(const orvane::String& name, const std::string& what) {
    throw orvane::String("Bad nurbs object: " + name.str() + ": " + what);
}

// RenderMan wants numCVs + order knots; the host keeps numCVs + degree - 1, so the first and last
// knots are repeated once more. The library reads exactly numCVs + order values, so a host vector
// of any other length is refused rather than read past.
void appendExtendedKnots(const orvane::DoubleArray& knots, int numCVs, int degree,
                         std::vector<RtFloat>& out, const orvane::String& name,
                         const std::string& where) {
    // Four control points of degree 3 come with 6 host knots, and 8 are appended, which is 4 +
    // order 4. The empty test guards front() and back() below. `out` is added to and not cleared,
    // which lets the trim curves gather their knots in one array.
    const long expected = static_cast<long>(numCVs) + degree - 1;
    if (knots.empty() || static_cast<long>(knots.size()) != expected) {
        badSurface(name, where + " has " + std::to_string(knots.size()) + " knots for " +
                             std::to_string(numCVs) + " control points of degree " +
                             std::to_string(degree) + ", expected " + std::to_string(expected));
    }
    out.reserve(out.size() + knots.size() + 2);
    out.push_back(static_cast<RtFloat>(knots.front()));
    for (double k : knots) out.push_back(static_cast<RtFloat>(k));
    out.push_back(static_cast<RtFloat>(knots.back()));
}

// A degree the host gives is checked before order = degree + 1 is formed: it must leave at least
// one span for its control points.
void checkDegree(int degree, int numCVs, const orvane::String& name, const std::string& where) {
    // Four control points allow degrees 1 to 3. Keeping the degree below numCVs also means that
    // degree + 1 cannot overflow.
    if (degree < 1 || degree >= numCVs) {
        badSurface(name, where + " has degree " + std::to_string(degree) + " for " +
                             std::to_string(numCVs) +
                             " control points; it must be from 1 to one less than their number");
    }
}

// RenderMan reads single precision: a value that is finite in double may not be in float, and a
// knot range or weight that is not zero in double may become zero.
void checkKnots(const std::vector<RtFloat>& knots, RtFloat start, RtFloat end,
                const orvane::String& name, const std::string& where) {
    for (const RtFloat k : knots)
        if (!std::isfinite(k))
            badSurface(name, where + " has a knot beyond the range of single precision");
    // Start and end arrive already narrowed: a range from 1 to 1.00000001 is 1 to 1 here and is
    // refused. The negated comparison refuses NaN as well.
    if (!(start < end)) {
        badSurface(name, where + " has a knot range that vanishes in single precision (" +
                             std::to_string(start) + " to " + std::to_string(end) + ")");
    }
}

// `count` is a number of floats, not of control points, so a surface passes four for each point.
void checkHomogeneous(const RtFloat* values, int count, const orvane::String& name,
                      const std::string& where) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            badSurface(name, where + " has a control point beyond the range of single precision");
}

// Compares the first `count` values only. An array shorter than that makes the result false
// instead of being read past its end.
bool allNearlyEqual(const std::vector<RtFloat>& a, const std::vector<RtFloat>& b, size_t count) {
    if (a.size() < count || b.size() < count) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!nearlyEqual(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace

RibSurfaceData::RibSurfaceData(const orvane::Node& surface) { capture(surface); }

// Can be called again on the same object. Everything below appends to the arrays, so they are
// emptied first, along with the trim state, or a second capture would add to the first. Orders,
// knots and control points are each checked as they are read, since write() hands RenderMan bare
// pointers with no array lengths.
void RibSurfaceData::capture(const orvane::Node& surface) {
    trimmed = false;
    nloops = 0;
    for (auto* array : {&uknot, &vknot, &pw, &knot, &min, &max, &u, &v, &w}) array->clear();
    for (auto* array : {&ncurves, &order, &n}) array->clear();
    orvane::NurbsSurfaceFn fn(surface);
    const orvane::String name = fn.name();
    const int degreeU = fn.degreeU();
    const int degreeV = fn.degreeV();
    nu = fn.numCVsInU();
    nv = fn.numCVsInV();
    if (nu < 2 || nv < 2) throw orvane::String("Ill-defined nurbs object: " + name.str());
    checkDegree(degreeU, nu, name, "U");
    checkDegree(degreeV, nv, name, "V");
    // Formed only after checkDegree has accepted both degrees.
    uorder = degreeU + 1;
    vorder = degreeV + 1;

    orvane::DoubleArray hostKnots;
    fn.getKnotsInU(hostKnots);
    appendExtendedKnots(hostKnots, nu, degreeU, uknot, name, "U");
    hostKnots.clear();
    fn.getKnotsInV(hostKnots);
    appendExtendedKnots(hostKnots, nv, degreeV, vknot, name, "V");

    double startU = 0, endU = 0, startV = 0, endV = 0;
    // The range to draw is taken from the host and not from the ends of the extended knot vectors.
    fn.getKnotDomain(startU, endU, startV, endV);
    umin = static_cast<RtFloat>(startU);
    umax = static_cast<RtFloat>(endU);
    vmin = static_cast<RtFloat>(startV);
    vmax = static_cast<RtFloat>(endV);
    checkKnots(uknot, umin, umax, name, "U");
    checkKnots(vknot, vmin, vmax, name, "V");

    // Rows of constant V with U increasing: u varies fastest, as RiNuPatch takes them.
    const size_t expectedValues = static_cast<size_t>(nu) * static_cast<size_t>(nv) * 4;
    pw.reserve(expectedValues);
    orvane::SurfaceCVIterator cv(surface, true);
    while (!cv.isDone()) {
        while (!cv.isRowDone()) {
            const orvane::Point p = cv.position(orvane::Space::Object);
            // RI_PW takes homogeneous points, with the position multiplied by its weight: (2, 4,
            // 6) with weight 0.5 is stored as (1, 2, 3, 0.5).
            pw.push_back(static_cast<RtFloat>(p.x * p.w));
            pw.push_back(static_cast<RtFloat>(p.y * p.w));
            pw.push_back(static_cast<RtFloat>(p.z * p.w));
            pw.push_back(static_cast<RtFloat>(p.w));
            // Tested after narrowing, because a weight such as 1e-60 is above 0 in double but 0 in
            // float. The point's four values are already stored, so its zero-based index is the
            // number of points so far less one.
            if (!(pw.back() > 0)) {
                badSurface(name, "control point " + std::to_string(pw.size() / 4 - 1) +
                                     " has a weight that is not above 0 in single precision");
            }
            cv.next();
        }
        cv.nextRow();
    }
    // RiNuPatch reads nu x nv points without being told how many there are, so an iterator that
    // gave fewer or more must not get through.
    if (pw.size() != expectedValues) {
        badSurface(name, "has " + std::to_string(pw.size() / 4) + " control points, expected " +
                             std::to_string(nu) + " x " + std::to_string(nv));
    }
    // An infinite weight passes the test above 0 in the loop and is caught here, together with
    // overflowing positions.
    checkHomogeneous(pw.data(), static_cast<int>(pw.size()), name, "the surface");

    // An untrimmed surface leaves with `trimmed` false and empty trim arrays, so writeTrims()
    // writes nothing for it.
    if (!fn.isTrimmedSurface()) return;
    trimmed = true;
    const unsigned regions = fn.numRegions();
    // Every boundary of every region is one trim loop: regions with 2 and 1 boundaries give 3
    // loops, and `ncurves` later gets 3 entries in the same order.
    for (unsigned r = 0; r < regions; ++r) nloops += static_cast<RtInt>(fn.numBoundaries(r));
    ncurves.reserve(static_cast<size_t>(nloops));

    // Parameter-space points as the host gives them (x = u, y = v, w), made homogeneous once all
    // curves are read.
    orvane::PointArray trimPoints;
    orvane::DoubleArray curveKnots;
    for (unsigned r = 0; r < regions; ++r) {
        const unsigned boundaries = fn.numBoundaries(r);
        for (unsigned b = 0; b < boundaries; ++b) {
            // One edge can yield several curves, so the loop's count is summed over curves: four
            // edges, one of them made of two curves, give 5.
            RtInt curvesInLoop = 0;
            const unsigned edges = fn.numEdges(r, b);
            for (unsigned e = 0; e < edges; ++e) {
                const orvane::NodeArray curves = fn.edge(r, b, e, true);
                curvesInLoop += static_cast<RtInt>(curves.size());
                for (const orvane::Node& curveNode : curves) {
                    orvane::NurbsCurveFn curve(curveNode);
                    const int degree = curve.degree();
                    const int numCVs = curve.numCVs();
                    // `order` has one entry for each curve already read, so its size is this
                    // curve's zero-based number across the whole surface. It has to be taken
                    // before the push below.
                    const std::string where = "trim curve " + std::to_string(order.size()) +
                                              " (region " + std::to_string(r) + ", boundary " +
                                              std::to_string(b) + ", edge " + std::to_string(e) +
                                              ")";
                    checkDegree(degree, numCVs, name, where);
                    order.push_back(degree + 1);
                    n.push_back(numCVs);
                    for (int i = 0; i < numCVs; ++i) {
                        orvane::Point p;
                        curve.getCV(i, p, orvane::Space::Object);
                        trimPoints.push_back(p);
                    }
                    curveKnots.clear();
                    curve.getKnots(curveKnots);
                    // All curves share `knot`, so this marks where the current one begins. After a
                    // first curve of 4 control points and degree 3, the second starts at 8.
                    const std::size_t firstKnot = knot.size();
                    appendExtendedKnots(curveKnots, numCVs, degree, knot, name, where);
                    double start = 0, end = 0;
                    curve.getKnotDomain(start, end);
                    min.push_back(static_cast<RtFloat>(start));
                    max.push_back(static_cast<RtFloat>(end));
                    // The iterator is made from the saved index only after the append, which may
                    // have reallocated `knot`. Just this curve's knots are copied out for the
                    // check, since earlier curves passed theirs and each has its own range.
                    const auto first = knot.begin() + static_cast<std::ptrdiff_t>(firstKnot);
                    checkKnots(std::vector<RtFloat>(first, knot.end()), min.back(), max.back(),
                               name, where);
                }
            }
            // Pushed once for each boundary, even one without curves, so that `ncurves` keeps
            // exactly `nloops` entries.
            ncurves.push_back(curvesInLoop);
        }
    }

    u.reserve(trimPoints.size());
    v.reserve(trimPoints.size());
    w.reserve(trimPoints.size());
    // RiTrimCurve takes u, v and w as three separate arrays running through all curves, with `n`
    // telling how many points belong to each. The point (0.5, 0.25) with weight 2 becomes u = 1, v
    // = 0.5, w = 2.
    for (const orvane::Point& p : trimPoints) {
        u.push_back(static_cast<RtFloat>(p.x * p.w));
        v.push_back(static_cast<RtFloat>(p.y * p.w));
        w.push_back(static_cast<RtFloat>(p.w));
        if (!(w.back() > 0) || !std::isfinite(w.back()) || !std::isfinite(u.back()) ||
            !std::isfinite(v.back())) {
            badSurface(name, "trim control point " + std::to_string(w.size() - 1) +
                                 " has a weight or position that single precision cannot hold");
        }
    }
}

RibSurfaceData::~RibSurfaceData() = default;

// Writes the patch alone. RenderMan applies the trim curves current at the time of the patch, so
// writeTrims() has to come first, within the same attribute scope.
void RibSurfaceData::write() {
    RiNuPatch(nu, uorder, uknot.data(), umin, umax, nv, vorder, vknot.data(), vmin, vmax, RI_PW,
              pw.data(), RI_NULL);
}

// Each loop takes its next `ncurves` entry of curves, and each curve its next `n` points and `n` +
// `order` knots, so the flat arrays must stay in the order capture() filled them.
void RibSurfaceData::writeTrims() const {
    if (!trimmed) return;
    // The RenderMan Interface takes non-const arrays but only reads them.
    RiTrimCurve(nloops, const_cast<RtInt*>(ncurves.data()), const_cast<RtInt*>(order.data()),
                const_cast<RtFloat*>(knot.data()), const_cast<RtFloat*>(min.data()),
                const_cast<RtFloat*>(max.data()), const_cast<RtInt*>(n.data()),
                const_cast<RtFloat*>(u.data()), const_cast<RtFloat*>(v.data()),
                const_cast<RtFloat*>(w.data()));
}

// Compares the patch itself: sizes, orders, ranges, knots and control points. The trim curves take
// no part in the result.
bool RibSurfaceData::equals(const RibData& other) const {
    if (other.kind() != RibKindSurface) return false;
    const auto* that = dynamic_cast<const RibSurfaceData*>(&other);
    if (that == nullptr) return false;
    if (nu != that->nu || nv != that->nv || uorder != that->uorder || vorder != that->vorder) {
        return false;
    }
    if (!nearlyEqual(umin, that->umin) || !nearlyEqual(umax, that->umax) ||
        !nearlyEqual(vmin, that->vmin) || !nearlyEqual(vmax, that->vmax)) {
        return false;
    }
    // Sizes and orders are known to be equal by now, so these lengths hold for both samples. They
    // are the extended knot counts, 8 for 4 control points of order 4.
    const size_t uknots = static_cast<size_t>(nu) + static_cast<size_t>(uorder);
    const size_t vknots = static_cast<size_t>(nv) + static_cast<size_t>(vorder);
    return allNearlyEqual(uknot, that->uknot, uknots) &&
           allNearlyEqual(vknot, that->vknot, vknots) &&
           allNearlyEqual(pw, that->pw, static_cast<size_t>(nu) * static_cast<size_t>(nv) * 4);
}
