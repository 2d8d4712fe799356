// Geometry for the scene-file primitives.
#include "host/primitives.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane::primitives {

namespace {

constexpr double Pi = std::numbers::pi;

// Clamped knots without the outer end knots: `degree` copies of 0 and of `spans`.
DoubleArray clampedKnots(int spans, int degree) {
    DoubleArray knots;
    for (int j = 0; j < spans + 2 * degree - 1; ++j) {
        knots.push_back(std::clamp(j - (degree - 1), 0, spans));
    }
    return knots;
}

// Where each CV of a clamped curve sits along the parameter: the Greville abscissae, so that a
// straight row of CVs at these places gives a uniformly parametrised straight line.
DoubleArray greville(const DoubleArray& knots, int cvCount, int degree) {
    DoubleArray places;
    for (int j = 0; j < cvCount; ++j) {
        double sum = 0;
        for (int k = 0; k < degree; ++k) sum += knots[j + k];
        places.push_back(sum / degree);
    }
    return places;
}

// The knots as the basis functions take them: the host's vector with its first and last knots
// once more at the ends.
DoubleArray fullKnots(const DoubleArray& knots) {
    DoubleArray full;
    full.push_back(knots.front());
    full.insert(full.end(), knots.begin(), knots.end());
    full.push_back(knots.back());
    return full;
}

// The cubic B-spline basis function of control point i at parameter t (Cox-de Boor), on the
// half-open spans, so that it is exact at interior knots.
double basis(const DoubleArray& knots, int degree, int i, double t) {
    if (degree == 0) return knots[i] <= t && t < knots[i + 1] ? 1.0 : 0.0;
    double value = 0.0;
    const double left = knots[i + degree] - knots[i];
    const double right = knots[i + degree + 1] - knots[i + 1];
    if (left > 0) value += (t - knots[i]) / left * basis(knots, degree - 1, i, t);
    if (right > 0)
        value += (knots[i + degree + 1] - t) / right * basis(knots, degree - 1, i + 1, t);
    return value;
}
double cubicBasis(const DoubleArray& knots, int i, double t) { return basis(knots, 3, i, t); }

// Uniform knots of a closed cubic: -2 .. sections + 2, domain [0, sections].
DoubleArray periodicCubicKnots(int sections) {
    DoubleArray knots;
    for (int j = 0; j < sections + 5; ++j) knots.push_back(j - 2);
    return knots;
}

// A uniform cubic B-spline over a regular polygon of radius r reaches r * (4 + 2 cos(2 pi / n)) / 6
// at its knots; scaling the polygon by the inverse puts those points on the circle.
double ringScale(int sections) { return 6.0 / (4.0 + 2.0 * std::cos(2.0 * Pi / sections)); }

// Angle of CV u around Y; the last three CVs repeat the first three.
double ringAngle(int u, int sections) { return 2.0 * Pi * (u % sections) / sections; }

// A surface closed around Y in U, cubic in both directions, whose V profile is given as a radius
// and height per CV row.
NurbsData revolve(const std::vector<std::pair<double, double>>& profile, int sections,
                  DoubleArray knotsV) {
    NurbsData s;
    s.degreeU = s.degreeV = 3;
    s.cvCountU = sections + 3;
    s.cvCountV = static_cast<int>(profile.size());
    s.knotsU = periodicCubicKnots(sections);
    s.knotsV = std::move(knotsV);
    const double scale = ringScale(sections);
    for (int u = 0; u < s.cvCountU; ++u) {
        // Angle decreasing in z keeps dP/du x dP/dv pointing outwards.
        const double a = ringAngle(u, sections);
        for (const auto& [radius, height] : profile) {
            s.cvs.push_back(
                Point{radius * scale * std::cos(a), height, -radius * scale * std::sin(a), 1.0});
        }
    }
    return s;
}

void addFaceNormal(MeshData& m, float x, float y, float z, int corners) {
    for (int i = 0; i < corners; ++i) {
        m.normalIds.push_back(static_cast<int>(m.normals.size()));
        m.normals.push_back(FloatVector{x, y, z});
    }
}

}  // namespace

MeshData polyCube(double width, double height, double depth) {
    const double x = width / 2, y = height / 2, z = depth / 2;
    MeshData m;
    m.points = {{-x, -y, z, 1}, {x, -y, z, 1}, {-x, y, z, 1},   {x, y, z, 1},
                {-x, y, -z, 1}, {x, y, -z, 1}, {-x, -y, -z, 1}, {x, -y, -z, 1}};
    m.polygonCounts = {4, 4, 4, 4, 4, 4};
    // front, top, back, bottom, right, left; counter-clockwise seen from outside
    m.polygonConnects = {0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0, 1, 7, 5, 3, 6, 0, 2, 4};
    addFaceNormal(m, 0, 0, 1, 4);
    addFaceNormal(m, 0, 1, 0, 4);
    addFaceNormal(m, 0, 0, -1, 4);
    addFaceNormal(m, 0, -1, 0, 4);
    addFaceNormal(m, 1, 0, 0, 4);
    addFaceNormal(m, -1, 0, 0, 4);
    // The cross unwrap: four faces stacked in a column, the side faces left and right of the first.
    m.uValues = {0.375f, 0.625f, 0.375f, 0.625f, 0.375f, 0.625f, 0.375f,
                 0.625f, 0.375f, 0.625f, 0.875f, 0.875f, 0.125f, 0.125f};
    m.vValues = {0.0f,  0.0f, 0.25f, 0.25f, 0.5f,  0.5f, 0.75f,
                 0.75f, 1.0f, 1.0f,  0.0f,  0.25f, 0.0f, 0.25f};
    m.uvIds = {0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 9, 8, 1, 10, 11, 3, 12, 0, 2, 13};
    return m;
}

MeshData polyPlane(double width, double height, int subdivisionsX, int subdivisionsY) {
    MeshData m;
    const int columns = subdivisionsX + 1;
    for (int j = 0; j <= subdivisionsY; ++j) {
        const double v = static_cast<double>(j) / subdivisionsY;
        for (int i = 0; i <= subdivisionsX; ++i) {
            const double u = static_cast<double>(i) / subdivisionsX;
            // v runs towards -Z so the texture reads upright seen from above.
            m.points.push_back(Point{(u - 0.5) * width, 0.0, (0.5 - v) * height, 1.0});
            m.normals.push_back(FloatVector{0, 1, 0});
            m.uValues.push_back(static_cast<float>(u));
            m.vValues.push_back(static_cast<float>(v));
        }
    }
    for (int j = 0; j < subdivisionsY; ++j) {
        for (int i = 0; i < subdivisionsX; ++i) {
            const int a = j * columns + i;
            m.polygonCounts.push_back(4);
            for (int corner : {a, a + 1, a + columns + 1, a + columns}) {
                m.polygonConnects.push_back(corner);
            }
        }
    }
    m.normalIds = m.polygonConnects;
    m.uvIds = m.polygonConnects;
    return m;
}

MeshData polySphere(double radius, int subdivisionsAxis, int subdivisionsHeight) {
    MeshData m;
    const int sa = subdivisionsAxis, sh = subdivisionsHeight;
    // Rings from the bottom up, then the bottom and top poles.
    for (int k = 1; k < sh; ++k) {
        const double phi = Pi * k / sh;
        for (int i = 0; i < sa; ++i) {
            const double a = 2.0 * Pi * i / sa;
            const double x = std::sin(phi) * std::cos(a), y = -std::cos(phi),
                         z = -std::sin(phi) * std::sin(a);
            m.points.push_back(Point{radius * x, radius * y, radius * z, 1.0});
            m.normals.push_back(
                FloatVector{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
        }
    }
    const int bottom = (sh - 1) * sa, top = bottom + 1;
    m.points.push_back(Point{0, -radius, 0, 1});
    m.normals.push_back(FloatVector{0, -1, 0});
    m.points.push_back(Point{0, radius, 0, 1});
    m.normals.push_back(FloatVector{0, 1, 0});

    // Ring UVs carry one extra column at u = 1 for the seam; each pole triangle has its own UV.
    for (int k = 1; k < sh; ++k) {
        for (int i = 0; i <= sa; ++i) {
            m.uValues.push_back(static_cast<float>(static_cast<double>(i) / sa));
            m.vValues.push_back(static_cast<float>(static_cast<double>(k) / sh));
        }
    }
    const int bottomUv = (sh - 1) * (sa + 1), topUv = bottomUv + sa;
    for (float v : {0.0f, 1.0f}) {
        for (int i = 0; i < sa; ++i) {
            m.uValues.push_back(static_cast<float>((i + 0.5) / sa));
            m.vValues.push_back(v);
        }
    }

    auto point = [&](int k, int i) { return (k - 1) * sa + i % sa; };
    auto uv = [&](int k, int i) { return (k - 1) * (sa + 1) + i; };
    auto corner = [&](int p, int t) {
        m.polygonConnects.push_back(p);
        m.uvIds.push_back(t);
    };
    for (int i = 0; i < sa; ++i) {
        m.polygonCounts.push_back(3);
        corner(bottom, bottomUv + i);
        corner(point(1, i + 1), uv(1, i + 1));
        corner(point(1, i), uv(1, i));
    }
    for (int k = 1; k < sh - 1; ++k) {
        for (int i = 0; i < sa; ++i) {
            m.polygonCounts.push_back(4);
            corner(point(k, i), uv(k, i));
            corner(point(k, i + 1), uv(k, i + 1));
            corner(point(k + 1, i + 1), uv(k + 1, i + 1));
            corner(point(k + 1, i), uv(k + 1, i));
        }
    }
    for (int i = 0; i < sa; ++i) {
        m.polygonCounts.push_back(3);
        corner(point(sh - 1, i), uv(sh - 1, i));
        corner(point(sh - 1, i + 1), uv(sh - 1, i + 1));
        corner(top, topUv + i);
    }
    m.normalIds = m.polygonConnects;
    return m;
}

NurbsData nurbsSphere(double radius, int sections, int spans) {
    DoubleArray knotsV = clampedKnots(spans, 3);
    // Control points on the sphere give a curve inside it (0.9 of the radius at the equator with
    // four spans), so the profile is solved for instead: it passes through the meridian at every
    // knot, and leaves each pole horizontally with the tangent of a cubic arc of one span.
    const int count = spans + 3;
    const double step = Pi / spans;
    const double handle = 4.0 / 3.0 * std::tan(step / 4) * radius;
    std::vector<std::pair<double, double>> profile(static_cast<size_t>(count));
    profile[0] = {0.0, -radius};
    profile[1] = {handle, -radius};
    profile[count - 2] = {handle, radius};
    profile[count - 1] = {0.0, radius};

    // At knot k the curve is the blend of control points k .. k + 2; the end points are known,
    // which leaves a tridiagonal system in points 2 .. count - 3.
    const DoubleArray knots = fullKnots(knotsV);
    const int unknowns = spans - 1;
    std::vector<double> below(unknowns), diagonal(unknowns), above(unknowns);
    std::vector<std::pair<double, double>> right(unknowns);
    for (int row = 0; row < unknowns; ++row) {
        const int k = row + 1;
        double r = radius * std::sin(step * k), h = -radius * std::cos(step * k);
        for (int i = k; i <= k + 2; ++i) {
            const double weight = cubicBasis(knots, i, k);
            if (i < 2 || i > count - 3) {
                r -= weight * profile[i].first;
                h -= weight * profile[i].second;
            } else if (i - 2 == row - 1) {
                below[row] = weight;
            } else if (i - 2 == row) {
                diagonal[row] = weight;
            } else {
                above[row] = weight;
            }
        }
        right[row] = {r, h};
    }
    for (int row = 1; row < unknowns; ++row) {
        const double f = below[row] / diagonal[row - 1];
        diagonal[row] -= f * above[row - 1];
        right[row].first -= f * right[row - 1].first;
        right[row].second -= f * right[row - 1].second;
    }
    for (int row = unknowns - 1; row >= 0; --row) {
        auto [r, h] = right[row];
        if (row + 1 < unknowns) {
            r -= above[row] * profile[row + 3].first;
            h -= above[row] * profile[row + 3].second;
        }
        profile[row + 2] = {r / diagonal[row], h / diagonal[row]};
    }
    return revolve(profile, sections, std::move(knotsV));
}

NurbsData nurbsCylinder(double radius, double height, int sections, int spans) {
    DoubleArray knotsV = clampedKnots(spans, 3);
    const DoubleArray places = greville(knotsV, spans + 3, 3);
    std::vector<std::pair<double, double>> profile;
    for (double g : places) profile.emplace_back(radius, height * (g / spans - 0.5));
    return revolve(profile, sections, std::move(knotsV));
}

NurbsData nurbsPlane(double width, double length, int patchesU, int patchesV, int degree) {
    NurbsData s;
    s.degreeU = s.degreeV = degree;
    s.cvCountU = patchesU + degree;
    s.cvCountV = patchesV + degree;
    s.knotsU = clampedKnots(patchesU, degree);
    s.knotsV = clampedKnots(patchesV, degree);
    const DoubleArray placesU = greville(s.knotsU, s.cvCountU, degree);
    const DoubleArray placesV = greville(s.knotsV, s.cvCountV, degree);
    for (double gu : placesU) {
        for (double gv : placesV) {
            // V runs towards -Z so that dP/du x dP/dv is +Y.
            s.cvs.push_back(
                Point{width * (gu / patchesU - 0.5), 0.0, length * (0.5 - gv / patchesV), 1.0});
        }
    }
    return s;
}

}  // namespace orvane::primitives
