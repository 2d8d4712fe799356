// The checks of a scene file's shapes once every node exists: choices stored as numbers, camera
// values no view can hold, mesh topology and the layout of NURBS surfaces and curves.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "host/internal/scene_impl.h"
#include "host/scene_loader.h"

namespace orvane::sceneload {

namespace {

// What a node holds for an attribute, read back from the scene without evaluating it: each key's
// value when keyed, else the static value, else the default.
struct Held {
    // These point into the scene's own storage, so large arrays are not copied. They hold only
    // while the attribute's keys and value stay unchanged. A keyed attribute has one entry per
    // key, in key order; an attribute the node lacks has none.
    std::vector<const Value*> values;
    bool keyed = false;

    // Gives a default-constructed T (0, false, an empty array) when there is no value or it has
    // another type. The reference is to scene data or to the static, so it stays good after the
    // Held itself is gone.
    template <typename T>
    const T& first() const {
        static const T none{};
        const T* v = values.empty() ? nullptr : std::get_if<T>(values.front());
        return v ? *v : none;
    }
};

// A node without the attribute gives an empty Held instead of an error, so the loops over its
// values do nothing. A null `state`, or one with neither keys nor a value, leads to the default.
Held held(const Node& node, const std::string& name) {
    Held out;
    NodeData* data = dataOf(node);
    const AttributeData* attribute = data->findAttribute(name);
    if (!attribute) return out;
    const AttributeState* state = data->state(attribute->slot);
    if (state && !state->keys.empty()) {
        out.keyed = true;
        for (const Keyframe& k : state->keys) out.values.push_back(&k.value);
    } else if (state && state->value) {
        out.values.push_back(&*state->value);
    } else {
        out.values.push_back(&attribute->defaultValue);
    }
    return out;
}

}  // namespace

// Handles one node: the numbered choices first, then the check for its type. A type with no case
// here passes. Problems are reported through fail(), which the checks rely on not to return, so
// the first one found ends the work on the node.
void Loader::checkShape(const LoadedNode& loaded) {
    // Choices stored as numbers take only the values that name one.
    auto choice = [&](const char* name, int most, const char* meaning) {
        const Held h = held(loaded.node, name);
        for (std::size_t k = 0; k < h.values.size(); ++k) {
            const int* v = std::get_if<int>(h.values[k]);
            // A value that is no int is passed over. A filmFit of 4 is refused with "must be from
            // 0 to 3", its meanings and "got 4".
            if (!v || (*v >= 0 && *v <= most)) continue;
            Place p(*this, std::string("attribute ") + inQuotes(name));
            std::optional<Place> key;
            // The key is named only when the attribute is keyed. Both Place objects have to be
            // alive while fail() runs.
            if (h.keyed) key.emplace(*this, "key " + std::to_string(k));
            fail("must be from 0 to " + std::to_string(most) + " (" + meaning + "), got " +
                 std::to_string(*v));
        }
    };
    if (loaded.node.hasFn(Fn::Transform)) choice("rotateOrder", 5, "xyz, yzx, zxy, xzy, yxz, zyx");
    if (loaded.type == "camera") {
        choice("filmFit", 3, "fill, horizontal, vertical, overscan");
        checkCamera(loaded);
    }
    if (loaded.type == "mesh") checkMesh(loaded);
    if (loaded.type == "nurbsSurface") checkSurface(loaded);
    if (loaded.type == "nurbsCurve") checkCurve(loaded);
}

// Camera values that no RIB view can hold, in the static value and in every key. Values that a
// connection drives are checked by the exporter at each frame.
void Loader::checkCamera(const LoadedNode& loaded) {
    // Calls `check` on each double the attribute holds, with the attribute and key already named,
    // so the lambdas below state only the rule itself.
    auto each = [&](const char* name, auto&& check) {
        const Held h = held(loaded.node, name);
        for (std::size_t k = 0; k < h.values.size(); ++k) {
            const double* v = std::get_if<double>(h.values[k]);
            if (!v) continue;
            Place p(*this, std::string("attribute ") + inQuotes(name));
            std::optional<Place> key;
            if (h.keyed) key.emplace(*this, "key " + std::to_string(k));
            check(*v);
        }
    };
    auto number = [](double v) { return Json(v).dump(); };
    each("focalLength", [&](double v) {
        // Written as !(v > 0) and not v <= 0, because NaN makes both comparisons false and is
        // refused only by this form.
        if (!(v > 0)) fail("must be above 0, got " + number(v));
    });
    each("cameraScale", [&](double v) {
        if (!(v > 0)) fail("must be above 0, got " + number(v));
    });
    each("horizontalFilmAperture", [&](double v) {
        if (!(v > 0)) fail("must be above 0, got " + number(v));
    });
    each("verticalFilmAperture", [&](double v) {
        if (!(v > 0)) fail("must be above 0, got " + number(v));
    });
    each("shutterAngle", [&](double v) {
        if (v < 0) fail("cannot be negative, got " + number(v));
    });
    const Held clipping = held(loaded.node, "clippingPlanes");
    // Keyed clipping may be on at some frame, so it counts as on whatever its keys say. When it is
    // unkeyed and off, the plane values are not checked.
    const bool clips = clipping.keyed || clipping.first<bool>();
    const Held nearHeld = held(loaded.node, "nearClipPlane");
    const Held farHeld = held(loaded.node, "farClipPlane");
    if (clips) {
        each("nearClipPlane", [&](double v) {
            if (!(v > 0)) fail("must be above 0 while clippingPlanes is on, got " + number(v));
        });
    }
    // With neither keyed, the two planes are compared here; keyed ones at each exported frame.
    if (clips && !nearHeld.keyed && !farHeld.keyed) {
        const double nearPlane = nearHeld.first<double>(), farPlane = farHeld.first<double>();
        // Two different doubles can become one float: near 1 and far 1.00000001 both round to 1
        // and are refused.
        if (!(static_cast<float>(farPlane) > static_cast<float>(nearPlane))) {
            Place p(*this, "attribute \"farClipPlane\"");
            fail("must be above nearClipPlane " + number(nearPlane) +
                 " (in single precision), got " + number(farPlane));
        }
    }
}

void Loader::checkMesh(const LoadedNode& loaded) {
    auto topology = [&](const char* name) -> const IntArray& {
        const Held h = held(loaded.node, name);
        if (h.keyed) {
            Place p(*this, std::string("attribute ") + inQuotes(name));
            fail("cannot be keyed: the mesh's topology is fixed");
        }
        // Returning a reference out of the local `h` works because first() refers to the scene's
        // array or to a static empty one, not to a part of `h`.
        return h.first<IntArray>();
    };
    const IntArray& counts = topology("polygonCounts");
    const IntArray& connects = topology("polygonConnects");
    const IntArray& normalIds = topology("normalIds");
    const IntArray& uvIds = topology("uvIds");
    std::size_t corners = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // This comes before the sum, since a negative count cast to size_t would become a huge
        // number of corners.
        if (counts[i] < 3) {
            Place p(*this, "attribute \"polygonCounts\"");
            failAt(i, "a polygon needs at least 3 corners, got " + std::to_string(counts[i]));
        }
        corners += static_cast<std::size_t>(counts[i]);
    }
    // Polygons of 4 and 3 corners make 7, so polygonConnects needs 7 entries, one point index per
    // corner.
    if (corners != connects.size()) {
        Place p(*this, "attribute \"polygonConnects\"");
        fail("has " + std::to_string(connects.size()) + " corners but polygonCounts adds up to " +
             std::to_string(corners));
    }
    // The index lists share two rules: one entry per polygon corner, and each entry from 0 to
    // limit - 1. With 8 points, 7 passes and 8 fails. The sign is tested before the cast, which
    // would turn -1 into a huge number.
    auto checkIds = [&](const char* name, const IntArray& ids, std::size_t limit,
                        const char* what) {
        Place p(*this, std::string("attribute ") + inQuotes(name));
        if (ids.size() != corners) {
            fail("has " + std::to_string(ids.size()) + " entries; the mesh has " +
                 std::to_string(corners) + " polygon corners");
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] < 0 || static_cast<std::size_t>(ids[i]) >= limit) {
                failAt(i, "refers to " + std::string(what) + " " + std::to_string(ids[i]) +
                              " but there are " + std::to_string(limit));
            }
        }
    };
    // Keys of one attribute all have the same length, so the first stands for all.
    checkIds("polygonConnects", connects, held(loaded.node, "points").first<PointArray>().size(),
             "point");
    const std::size_t normalCount = held(loaded.node, "normals").first<FloatVectorArray>().size();
    // Normals need a normalIds entry for each corner, while normalIds alone would have nothing to
    // refer to. A mesh with neither passes.
    if (normalCount > 0) {
        checkIds("normalIds", normalIds, normalCount, "normal");
    } else if (!normalIds.empty()) {
        Place p(*this, "attribute \"normalIds\"");
        fail("given without normals");
    }
    const Held us = held(loaded.node, "uValues"), vs = held(loaded.node, "vValues");
    const std::size_t uvCount = us.first<FloatArray>().size();
    // One uvIds entry indexes both arrays, so u and v must be equally long, and keyed together or
    // not at all.
    if (us.keyed != vs.keyed || vs.first<FloatArray>().size() != uvCount) {
        Place p(*this, "attribute \"vValues\"");
        fail("has " + std::to_string(vs.first<FloatArray>().size()) + " values but uValues has " +
             std::to_string(uvCount));
    }
    if (uvCount > 0) {
        checkIds("uvIds", uvIds, uvCount, "UV");
    } else if (!uvIds.empty()) {
        Place p(*this, "attribute \"uvIds\"");
        fail("given without uValues and vValues");
    }
}

void Loader::checkSurface(const LoadedNode& loaded) {
    // Degrees, counts and knots are read through this, so they cannot be keyed. The cvs are read
    // with held() directly, since control points may move from key to key.
    auto layout = [&](const char* name) -> const Held {
        Held h = held(loaded.node, name);
        if (h.keyed) {
            Place p(*this, std::string("attribute ") + inQuotes(name));
            fail("cannot be keyed: the surface's layout is fixed");
        }
        return h;
    };
    const int degreeU = layout("degreeU").first<int>(), degreeV = layout("degreeV").first<int>();
    const int countU = layout("cvCountU").first<int>(), countV = layout("cvCountV").first<int>();
    // Later steps rely on degrees of at least 1: with the count test that follows, each count is
    // then at least 2, and the index degree - 1 used for the knot domain is never negative.
    for (auto [name, degree] : {std::pair{"degreeU", degreeU}, {"degreeV", degreeV}}) {
        if (degree < 1) {
            Place p(*this, std::string("attribute ") + inQuotes(name));
            fail("must be at least 1, got " + std::to_string(degree));
        }
    }
    for (auto [name, count, degree] :
         {std::tuple{"cvCountU", countU, degreeU}, std::tuple{"cvCountV", countV, degreeV}}) {
        // Compared without forming degree + 1, which a degree of INT_MAX would overflow.
        if (count <= degree) {
            Place p(*this, std::string("attribute ") + inQuotes(name));
            fail(std::string(count < 0 ? "cannot be negative: " : "too small: ") +
                 std::to_string(count) + " (degree " + std::to_string(degree) + " needs at least " +
                 std::to_string(static_cast<std::int64_t>(degree) + 1) + ")");
        }
    }
    const Held cvs = held(loaded.node, "cvs");
    // The counts are known to be positive here, so the casts keep their values, and widening
    // before the multiplication avoids overflowing int. Counts of 5 and 4 ask for 20 cvs in every
    // key.
    const std::size_t want = static_cast<std::size_t>(countU) * static_cast<std::size_t>(countV);
    for (std::size_t k = 0; k < cvs.values.size(); ++k) {
        const auto* points = std::get_if<PointArray>(cvs.values[k]);
        Place p(*this, "attribute \"cvs\"");
        std::optional<Place> key;
        if (cvs.keyed) key.emplace(*this, "key " + std::to_string(k));
        // The loop below dereferences `points`, which may be null here, so it depends on fail()
        // leaving the function.
        if (!points || points->size() != want) {
            fail("has " + std::to_string(points ? points->size() : 0) +
                 " cvs; cvCountU * cvCountV is " + std::to_string(countU) + " * " +
                 std::to_string(countV) + " = " + std::to_string(want));
        }
        for (std::size_t i = 0; i < points->size(); ++i) {
            const Point& cv = (*points)[i];
            if (cv.w <= 0) failAt(i, "weight must be greater than 0");
            // The exporter writes x w, y w, z w and w in single precision.
            const float w = static_cast<float>(cv.w);
            // A weight above 0 can still be lost as a float: 1e-50 becomes 0 and 1e39 becomes
            // infinity. !(w > 0) also catches NaN, which the test w <= 0 lets through.
            if (!(w > 0) || !std::isfinite(w))
                failAt(i, "weight " + Json(cv.w).dump() + " is out of single precision's range");
            // Position and weight may each fit a float while their product does not: 1e30 times
            // 1e10 is 1e40, above the float maximum of about 3.4e38.
            for (const double c : {cv.x, cv.y, cv.z})
                if (!std::isfinite(static_cast<float>(c * cv.w)))
                    failAt(i, "position times weight is out of single precision's range");
        }
    }
    for (auto [name, count, degree] :
         {std::tuple{"knotsU", countU, degreeU}, std::tuple{"knotsV", countV, degreeV}}) {
        const Held h = layout(name);
        Place p(*this, std::string("attribute ") + inQuotes(name));
        const DoubleArray& knots = h.first<DoubleArray>();
        // For 4 cvs of degree 3 this is 4 + 3 - 1 = 6. Knot vectors in the convention of count +
        // degree + 1 values have one more at each end and are refused.
        const std::size_t wantKnots =
            static_cast<std::size_t>(count) + static_cast<std::size_t>(degree) - 1;
        if (knots.size() != wantKnots) {
            fail("has " + std::to_string(knots.size()) + " knots; " + std::to_string(count) +
                 " cvs of degree " + std::to_string(degree) + " need " + std::to_string(wantKnots));
        }
        for (std::size_t i = 1; i < knots.size(); ++i) {
            if (knots[i] < knots[i - 1]) failAt(i, "knots must not decrease");
        }
        // The domain runs from knot degree - 1 to knot count - 1. With 4 cvs of degree 3 and knots
        // 0 0 0 1 1 1, that is knots[2] = 0 to knots[3] = 1. The size test above makes both
        // indices valid, so it has to come first.
        const double start = knots[static_cast<std::size_t>(degree - 1)],
                     end = knots[static_cast<std::size_t>(count - 1)];
        if (start >= end) fail("the knot domain is empty");
        for (std::size_t i = 0; i < knots.size(); ++i)
            if (!std::isfinite(static_cast<float>(knots[i])))
                failAt(i, "knot " + Json(knots[i]).dump() + " is out of single precision's range");
        // A domain that is not empty in double precision can still collapse: 16777216 and 16777217
        // both become 16777216 as floats.
        if (!(static_cast<float>(start) < static_cast<float>(end))) {
            fail("the knot domain " + Json(start).dump() + " to " + Json(end).dump() +
                 " vanishes in single precision");
        }
    }
}

void Loader::checkCurve(const LoadedNode& loaded) {
    const Held degreeHeld = held(loaded.node, "degree"), knotsHeld = held(loaded.node, "knots");
    if (degreeHeld.keyed || knotsHeld.keyed) {
        // When both are keyed, the message names degree.
        Place p(*this, degreeHeld.keyed ? "attribute \"degree\"" : "attribute \"knots\"");
        fail("cannot be keyed: the curve's layout is fixed");
    }
    const int degree = degreeHeld.first<int>();
    // A negative degree must be stopped here, before the casts to size_t below would wrap it to a
    // huge number.
    if (degree < 1) {
        Place p(*this, "attribute \"degree\"");
        fail("must be at least 1, got " + std::to_string(degree));
    }
    const Held cvs = held(loaded.node, "cvs");
    // The first key's length stands for all, as keys of one attribute have equal lengths. The loop
    // still visits every key, because weights can differ between them.
    const std::size_t count = cvs.first<PointArray>().size();
    for (std::size_t k = 0; k < cvs.values.size(); ++k) {
        const auto* points = std::get_if<PointArray>(cvs.values[k]);
        Place p(*this, "attribute \"cvs\"");
        std::optional<Place> key;
        if (cvs.keyed) key.emplace(*this, "key " + std::to_string(k));
        // The 1 is added after widening, so a degree of INT_MAX does not overflow. A curve of
        // degree 3 needs at least 4 cvs.
        if (!points || points->size() < static_cast<std::size_t>(degree) + 1) {
            fail("a degree " + std::to_string(degree) + " curve needs at least " +
                 std::to_string(static_cast<std::int64_t>(degree) + 1) + " cvs, got " +
                 std::to_string(points ? points->size() : 0));
        }
        for (std::size_t i = 0; i < points->size(); ++i) {
            if ((*points)[i].w <= 0) failAt(i, "weight must be greater than 0");
        }
    }
    Place p(*this, "attribute \"knots\"");
    const DoubleArray& knots = knotsHeld.first<DoubleArray>();
    // 5 cvs of degree 3 need 5 + 3 - 1 = 7 knots, the same rule as for each direction of a
    // surface. The degree is at least 1, so the subtraction cannot wrap.
    const std::size_t want = count + static_cast<std::size_t>(degree) - 1;
    if (knots.size() != want) {
        fail("has " + std::to_string(knots.size()) + " knots; " + std::to_string(count) +
             " cvs of degree " + std::to_string(degree) + " need " + std::to_string(want));
    }
    // Equal neighbours pass, so repeated knots such as 0 0 0 1 1 1 are accepted, while 0 2 1 fails
    // at index 2.
    for (std::size_t i = 1; i < knots.size(); ++i) {
        if (knots[i] < knots[i - 1]) failAt(i, "knots must not decrease");
    }
}

}  // namespace orvane::sceneload
