// Attribute values at the scene's current time: keyframe interpolation, connections, defaults,
// local matrices, and the instance numbering of DAG paths.
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "host/internal/scene_impl.h"

namespace orvane {

namespace {

// Works out what an attribute holds at the scene's current time, and numbers the paths by which a
// DAG node is reached. Reads by name go through evaluateNamed and evaluatePlug to evaluateAt,
// which follows connections, parent triples and aliases before it settles on keys, a set value or
// the default. Keyed results are cached per attribute under evalStamp, and local matrices per node
// under evalStamp or editStamp, so whatever changes a value has to move the matching stamp. Path
// offsets are cached in the same way under topologyStamp. Returned pointers and references lead
// into node storage or the caller's scratch, so they last only until that storage changes.
constexpr double DegreesToRadians = 3.14159265358979323846 / 180.0;

// Flat views of the interpolable value kinds as runs of scalars.
template <class S>
struct Run {
    // Borrowed from the value it was taken from, so a run must not outlive that value or a resize
    // of its array.
    const S* data;
    size_t size;
};

// The array views below reinterpret points and vectors as plain scalars, which works only if the
// elements have no padding or extra members. A Point counts as four scalars, so its w is
// interpolated along with x, y and z.
static_assert(sizeof(Point) == 4 * sizeof(double));
static_assert(sizeof(FloatVector) == 3 * sizeof(float));

// A null data pointer means the kind is not made of doubles; interpolate then tries floats. The
// size is in scalars, not elements: an array of 10 points gives a run of 40.
Run<double> doubles(const Value& v) {
    return std::visit(
        Overloaded{
            [](const double& d) {
                return Run<double>{&d, 1};
            },
            [](const Double3& d) {
                return Run<double>{d.data(), 3};
            },
            [](const Matrix& m) {
                return Run<double>{&m.data()[0][0], 16};
            },
            [](const DoubleArray& a) {
                return Run<double>{a.data(), a.size()};
            },
            [](const PointArray& a) {
                return Run<double>{reinterpret_cast<const double*>(a.data()), a.size() * 4};
            },
            [](const auto&) {
                return Run<double>{nullptr, 0};
            },
        },
        v);
}

// Counterpart of doubles for the single precision arrays; 10 vectors give a run of 30.
Run<float> floats(const Value& v) {
    return std::visit(
        Overloaded{
            [](const FloatArray& a) {
                return Run<float>{a.data(), a.size()};
            },
            [](const FloatVectorArray& a) {
                return Run<float>{reinterpret_cast<const float*>(a.data()), a.size() * 3};
            },
            [](const auto&) {
                return Run<float>{nullptr, 0};
            },
        },
        v);
}

// Has to cover the same kinds as doubles: interpolate picks the branch by the key's kind and
// writes through this pointer without testing it for null.
double* mutableDoubles(Value& v) {
    return std::visit(Overloaded{
                          [](double& d) { return &d; },
                          [](Double3& d) { return d.data(); },
                          [](Matrix& m) { return &m(0, 0); },
                          [](DoubleArray& a) { return a.data(); },
                          [](PointArray& a) { return reinterpret_cast<double*>(a.data()); },
                          [](auto&) -> double* { return nullptr; },
                      },
                      v);
}

// Has to cover the same kinds as floats, for the same reason.
float* mutableFloats(Value& v) {
    return std::visit(Overloaded{
                          [](FloatArray& a) { return a.data(); },
                          [](FloatVectorArray& a) { return reinterpret_cast<float*>(a.data()); },
                          [](auto&) -> float* { return nullptr; },
                      },
                      v);
}

// Values whose arrays keep their storage from time to time, resized only.
template <class T>
constexpr bool IsInterpolatedArray =
    std::is_same_v<T, FloatArray> || std::is_same_v<T, DoubleArray> ||
    std::is_same_v<T, PointArray> || std::is_same_v<T, FloatVectorArray>;

// Cubic Hermite between keys i and i+1 with Catmull-Rom tangents (flat at the first and last
// key), or a straight line; `s` is the position within the segment from 0 to 1.
struct Segment {
    // h is the segment's length in frames. It scales the tangents, which are slopes per frame, to
    // the 0 to 1 range of s.
    double s = 0, h = 1;
    bool smooth = false;
    double prevSpan = 0, nextSpan = 0;  // frames from key i-1 to i+1 and from i to i+2; 0 at ends
};

template <class S>
void blend(S* out, const S* a, const S* b, const S* before, const S* after, size_t n,
           const Segment& seg) {
    // Reads n scalars from a and b, and from before and after where those are not null. With a
    // smooth segment, a null before or after makes the tangent at that end flat.
    const double s = seg.s;
    if (!seg.smooth) {
        for (size_t k = 0; k < n; ++k) out[k] = static_cast<S>(a[k] + (b[k] - a[k]) * s);
        return;
    }
    // Hermite weights. At s = 0.5 they are h00 = h01 = 0.5, h10 = 0.125 and h11 = -0.125, so equal
    // tangents at both ends cancel out and the result is the midpoint.
    const double s2 = s * s, s3 = s2 * s;
    const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s;
    const double h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    // The slope at a key runs from the key before it to the key after it, times h. With keys 10
    // frames apart, h / prevSpan is 10 / 20 = 0.5, so values 0 and 20 around the key give a
    // tangent of 10.
    const double ta = before ? seg.h / seg.prevSpan : 0.0;
    const double tb = after ? seg.h / seg.nextSpan : 0.0;
    for (size_t k = 0; k < n; ++k) {
        // Without a neighbour the curve eases out of the end key: two smooth keys of 0 and 10 give
        // 1.5625 at s = 0.25, where a straight line gives 2.5.
        const double ma = before ? (double(b[k]) - before[k]) * ta : 0.0;
        const double mb = after ? (double(after[k]) - a[k]) * tb : 0.0;
        out[k] = static_cast<S>(h00 * a[k] + h10 * ma + h01 * b[k] + h11 * mb);
    }
}

// Kinds missing here, such as bool and int, hold the earlier key's value until the next key. A
// kind added here also needs an entry in the views above, or interpolate would leave its output at
// the first key's value.
bool interpolable(const Value& v) {
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            return std::is_same_v<T, double> || std::is_same_v<T, Time> ||
                   std::is_same_v<T, Double3> || std::is_same_v<T, Matrix> ||
                   IsInterpolatedArray<T>;
        },
        v);
}

// The key whose value is the value as it is at `frame` (before the first key, after the last, or
// in a step or not interpolable segment); null where two keys are blended.
const Keyframe* heldKey(const std::vector<Keyframe>& keys, double frame) {
    if (keys.empty()) return nullptr;
    // These two tests also guarantee that the search below finds a key that is neither the first
    // nor past the end, so both next - 1 and next exist. The keys must be sorted by frame.
    if (frame <= keys.front().frame) return &keys.front();
    if (frame >= keys.back().frame) return &keys.back();
    auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                 [](double f, const Keyframe& k) { return f < k.frame; });
    // upper_bound passes over keys at exactly this frame, so on a key the segment that starts
    // there is chosen. Its interpolation mode decides, not that of the key it runs to.
    const Keyframe& a = *(next - 1);
    if (a.interpolation == Interpolation::Step || !interpolable(a.value)) return &a;
    return nullptr;
}

void interpolate(const std::vector<Keyframe>& keys, double frame, Value& out) {
    // Without keys, out keeps what the caller put there.
    if (keys.empty()) return;
    if (const Keyframe* held = heldKey(keys, frame)) {
        out = held->value;
        return;
    }
    // heldKey returned null, so frame lies strictly between the first and last key and key i + 1
    // exists. Keys at frames 0, 10, 20 and 30 with frame 15 give i = 1, h = 10 and s = 0.5.
    auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                 [](double f, const Keyframe& k) { return f < k.frame; });
    const size_t i = static_cast<size_t>(next - keys.begin()) - 1;
    const Keyframe& a = keys[i];
    const Keyframe& b = keys[i + 1];
    Segment seg;
    // Never 0: key i is at or before frame and key i + 1 strictly after it, even when several keys
    // share a frame.
    seg.h = b.frame - a.frame;
    seg.s = (frame - a.frame) / seg.h;
    seg.smooth = a.interpolation == Interpolation::Smooth;
    const Keyframe* before = nullptr;
    const Keyframe* after = nullptr;
    if (seg.smooth) {
        // The first segment has no key before it and the last none after it; the null pointer then
        // tells blend to use a flat tangent.
        if (i > 0) {
            before = &keys[i - 1];
            seg.prevSpan = b.frame - before->frame;
        }
        if (i + 2 < keys.size()) {
            after = &keys[i + 2];
            seg.nextSpan = after->frame - a.frame;
        }
    }
    if (std::holds_alternative<Time>(
            a.value)) {  // times: interpolate their frames in the film unit
        // Frames are blended in one fixed unit because the keys may hold times in different units.
        // Every key used here must hold a Time, since std::get throws on another kind.
        Value fa = std::get<Time>(a.value).as(TimeUnit::Film);
        Value fb = std::get<Time>(b.value).as(TimeUnit::Film);
        Value fbefore = before ? std::get<Time>(before->value).as(TimeUnit::Film) : 0.0;
        Value fafter = after ? std::get<Time>(after->value).as(TimeUnit::Film) : 0.0;
        double result = 0;
        blend(&result, &std::get<double>(fa), &std::get<double>(fb),
              before ? &std::get<double>(fbefore) : nullptr,
              after ? &std::get<double>(fafter) : nullptr, 1, seg);
        out = Time(result, TimeUnit::Film);
        return;
    }
    // Arrays keep their storage from time to time: resize only. A first one starts empty rather
    // than as a copy of the key that is written over.
    std::visit(
        [&](const auto& key) {
            using T = std::decay_t<decltype(key)>;
            if constexpr (IsInterpolatedArray<T>) {
                // The storage is replaced only when out holds another kind. Otherwise the resize
                // reuses the allocation, which matters for large arrays evaluated at every frame.
                if (!std::holds_alternative<T>(out)) out.emplace<T>();
                std::get<T>(out).resize(key.size());
            } else if (out.index() != a.value.index()) {
                // Gives out the right alternative for mutableDoubles to point into; the copied
                // numbers are then overwritten by blend.
                out = a.value;
            }
        },
        a.value);
    if (auto ra = doubles(a.value); ra.data) {
        blend(mutableDoubles(out), ra.data, doubles(b.value).data,
              before ? doubles(before->value).data : nullptr,
              after ? doubles(after->value).data : nullptr, ra.size, seg);
    } else if (auto fa = floats(a.value); fa.data) {
        blend(mutableFloats(out), fa.data, floats(b.value).data,
              before ? floats(before->value).data : nullptr,
              after ? floats(after->value).data : nullptr, fa.size, seg);
    }
}

// The run-time form of IsInterpolatedArray, for a value whose kind is known only through the
// variant.
bool isInterpolatedArray(const Value& v) {
    return std::visit(
        [](const auto& value) { return IsInterpolatedArray<std::decay_t<decltype(value)>>; }, v);
}

// The animated value of a whole attribute, cached per evaluation stamp.
const Value& animatedValue(NodeData* node, const AttributeData* attribute, AttributeState& st) {
    Scene::Impl& scene = *node->scene;
    // Allocated at the first evaluation, so attributes that are never animated carry no cache.
    if (!st.cache) st.cache = std::make_unique<Value>();
    Value& cache = *st.cache;
    // The result of an earlier call in the same evaluation is in one of two places: in a key when
    // heldValue is set, otherwise in the cache.
    if (st.cacheStamp == scene.evalStamp) return st.heldValue ? *st.heldValue : cache;
    const double frame = scene.currentFrame();
    // An array that one key holds at this time is read from the key, not copied into the cache
    // (tens of megabytes for a dense mesh's positions).
    st.heldValue = nullptr;
    if (const Keyframe* held = heldKey(st.keys, frame); held && isInterpolatedArray(held->value)) {
        // Points into st.keys, so a change to the key list must come with a new evalStamp before
        // the next read.
        st.heldValue = &held->value;
        st.cacheStamp = scene.evalStamp;
        return held->value;
    }
    if (!st.keys.empty()) {
        interpolate(st.keys, frame, cache);
    } else if (st.value) {
        cache = *st.value;
    } else {
        cache = attribute->defaultValue;
    }
    // Components can have keys of their own, which replace just their part of the triple. With
    // keys on the second component alone, the first and third keep the value chosen above.
    if (Double3* triple = std::get_if<Double3>(&cache)) {
        for (const AttributeData* child : attribute->children) {
            AttributeState* cst = node->state(child->slot);
            if (!cst || cst->keys.empty()) continue;
            Value component = 0.0;
            interpolate(cst->keys, frame, component);
            if (const double* c = std::get_if<double>(&component))
                (*triple)[static_cast<size_t>(child->component)] = *c;
        }
    }
    st.cacheStamp = scene.evalStamp;
    return cache;
}

const Value* evaluateAt(NodeData* node, const AttributeData* attribute, int element, Value& scratch,
                        int depth);

const Value* evaluateRef(const PlugRef& ref, Value& scratch, int depth) {
    return evaluateAt(ref.node, ref.attribute, ref.element, scratch, depth + 1);
}

const Value* evaluateAt(NodeData* node, const AttributeData* attribute, int element, Value& scratch,
                        int depth) {
    // Each connection, parent or alias followed adds 1 to depth, so a cycle ends in null, and so
    // does a genuine chain of more than 64 steps.
    if (!node || !attribute || depth > 64) return nullptr;  // 64: a connection cycle
    AttributeState* st = node->state(attribute->slot);
    if (element >= 0) {
        // An element index on an attribute that is not an array, or an element never stored, reads
        // as null rather than as the default.
        if (!attribute->isArray || !st) return nullptr;
        auto it = st->elements.find(element);
        if (it == st->elements.end()) return nullptr;
        if (it->second.source) return evaluateRef(it->second.source, scratch, depth);
        return it->second.value ? &*it->second.value : nullptr;
    }
    // A connection wins over keys, set values and defaults.
    if (st && st->source) return evaluateRef(st->source, scratch, depth);
    // A component is read out of its parent's triple, so the parent's connection or keys apply to
    // it. The component's own keys are merged in by animatedValue, which is reached only if the
    // parent's state is marked animated.
    if (attribute->parent) {
        const Value* whole = evaluateAt(node, attribute->parent, -1, scratch, depth + 1);
        const Double3* triple = whole ? std::get_if<Double3>(whole) : nullptr;
        if (!triple) return nullptr;
        const double component = (*triple)[static_cast<size_t>(attribute->component)];
        scratch = component;
        return &scratch;
    }
    if (attribute->isArray || attribute->type == AttrType::Message ||
        attribute->type == AttrType::Compound)
        return nullptr;
    // An alias stands in only while the attribute has neither a value nor animation of its own.
    if (attribute->alias && !(st && (st->value || st->animated)))
        return evaluateAt(node, attribute->alias, -1, scratch, depth + 1);
    if (st && st->animated) return &animatedValue(node, attribute, *st);
    if (st && st->value) return &*st->value;
    // The default of a time attribute may be stored as a bare number. It counts frames in the
    // scene's unit and becomes a Time here, so that readers find the kind the attribute promises.
    if (const double* frames = std::get_if<double>(&attribute->defaultValue);
        frames && attribute->type == AttrType::Time) {
        scratch = Time(*frames, node->scene->unit);
        return &scratch;
    }
    return &attribute->defaultValue;
}

template <class T>
const T& readArray(NodeData* node, const std::string& attribute) {
    // One shared empty array for each type, so that a failed read can still return a reference.
    static const T empty;
    Value scratch;
    const Value* v = evaluateNamed(node, attribute, scratch);
    // A value in scratch would die with this function, so it is treated as no array rather than
    // returned by reference.
    const T* array = v && v != &scratch ? std::get_if<T>(v) : nullptr;
    return array ? *array : empty;
}

}  // namespace

const Value* evaluatePlug(NodeData* node, const AttributeData* attribute, int element,
                          Value& scratch) {
    // Element -1 means the whole attribute. The result may point into scratch, which therefore has
    // to outlive its use.
    return evaluateAt(node, attribute, element, scratch, 0);
}

const Value* evaluateNamed(NodeData* node, const std::string& attribute, Value& scratch) {
    if (!node) return nullptr;
    return evaluatePlug(node, node->findAttribute(attribute), -1, scratch);
}

double readDouble(NodeData* node, const std::string& attribute, double fallback) {
    Value scratch;
    const Value* v = evaluateNamed(node, attribute, scratch);
    // The fallback covers a null node, an unknown attribute and a value of any other kind, a Time
    // included.
    if (!v) return fallback;
    if (const bool* b = std::get_if<bool>(v)) return *b ? 1.0 : 0.0;
    if (const int* i = std::get_if<int>(v)) return *i;
    if (const double* d = std::get_if<double>(v)) return *d;
    return fallback;
}

int readInt(NodeData* node, const std::string& attribute, int fallback) {
    Value scratch;
    const Value* v = evaluateNamed(node, attribute, scratch);
    if (!v) return fallback;
    if (const bool* b = std::get_if<bool>(v)) return *b ? 1 : 0;
    if (const int* i = std::get_if<int>(v)) return *i;
    // Truncates towards zero: 2.9 reads as 2 and -2.9 as -2.
    if (const double* d = std::get_if<double>(v)) return static_cast<int>(*d);
    return fallback;
}

bool readBool(NodeData* node, const std::string& attribute, bool fallback) {
    Value scratch;
    const Value* v = evaluateNamed(node, attribute, scratch);
    if (!v) return fallback;
    if (const bool* b = std::get_if<bool>(v)) return *b;
    if (const int* i = std::get_if<int>(v)) return *i != 0;
    // Any number but zero is true, so 0.5 is true here although readInt gives 0 for it.
    if (const double* d = std::get_if<double>(v)) return *d != 0.0;
    return fallback;
}

Double3 readDouble3(NodeData* node, const std::string& attribute, const Double3& fallback) {
    Value scratch;
    const Value* v = evaluateNamed(node, attribute, scratch);
    const Double3* triple = v ? std::get_if<Double3>(v) : nullptr;
    return triple ? *triple : fallback;
}

// This and the readers below return references into the node's storage, or the shared empty array
// when the attribute is missing or holds another kind. Copy the array if it has to survive a
// change of time or an edit.
const PointArray& readPoints(NodeData* node, const std::string& attribute) {
    return readArray<PointArray>(node, attribute);
}
const IntArray& readInts(NodeData* node, const std::string& attribute) {
    return readArray<IntArray>(node, attribute);
}
const FloatArray& readFloats(NodeData* node, const std::string& attribute) {
    return readArray<FloatArray>(node, attribute);
}
const DoubleArray& readDoubles(NodeData* node, const std::string& attribute) {
    return readArray<DoubleArray>(node, attribute);
}
const FloatVectorArray& readVectors(NodeData* node, const std::string& attribute) {
    return readArray<FloatVectorArray>(node, attribute);
}

const Matrix& localMatrix(NodeData* node) {
    static const Matrix identity;
    // Shapes and null nodes give the identity, so they can take part in a product of matrices
    // along a path without changing it.
    if (!node || node->type->fn != Fn::Transform) return identity;
    // A transform without keys or inputs keeps its matrix from frame to frame.
    const std::uint64_t stamp =
        node->timeDependent ? node->scene->evalStamp : node->scene->editStamp;
    // The stamp is the only test of freshness. The reference returned stays valid, but its
    // contents are rewritten when the node is evaluated under a new stamp.
    if (node->localStamp == stamp) return node->local;
    Value scratch;
    const Value* whole = evaluateNamed(node, "matrix", scratch);
    // A matrix value takes precedence; the separate components are read only when there is none.
    if (const Matrix* matrix = whole ? std::get_if<Matrix>(whole) : nullptr) {
        node->local = *matrix;
    } else {
        const Double3 t = readDouble3(node, "translate", {0, 0, 0});
        const Double3 r = readDouble3(node, "rotate", {0, 0, 0});
        const Double3 s = readDouble3(node, "scale", {1, 1, 1});
        const int order = readInt(node, "rotateOrder", 0);
        // Rotations are stored in degrees and turned into radians here. A rotate order outside 0
        // to 5 falls back to XYZ instead of being cast to a value the enum lacks.
        node->local =
            TransformationMatrix::fromComponents(
                {t[0], t[1], t[2]},
                {r[0] * DegreesToRadians, r[1] * DegreesToRadians, r[2] * DegreesToRadians},
                order >= 0 && order <= 5 ? static_cast<RotateOrder>(order) : RotateOrder::XYZ,
                {s[0], s[1], s[2]})
                .asMatrix();
    }
    node->localStamp = stamp;
    return node->local;
}

namespace {

bool pathsCurrent(const NodeData* node) {
    // The world has no offsets to update and counts as one path, which ends the upward walk.
    return node == &node->scene->world || node->pathStamp == node->scene->topologyStamp;
}

// Path counts add up; a DAG of many diamonds could exceed 64 bits, so they stop at the largest.
std::uint64_t addCounts(std::uint64_t a, std::uint64_t b) {
    // Compares before adding, as the sum itself would wrap around. 64 diamonds stacked on each
    // other give 2^64 paths, one more than the type holds.
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// Brings the offsets of `node` and of every ancestor they depend on up to date, parents before
// children, with a stack of its own: a chain of transforms may be far deeper than the call stack.
void updatePathOffsets(NodeData* node) {
    if (pathsCurrent(node)) return;
    const std::uint64_t stamp = node->scene->topologyStamp;
    struct Pending {
        NodeData* node;
        std::size_t next;  // the first parent not yet known to be current
    };
    std::vector<Pending> stack{{node, 0}};
    while (!stack.empty()) {
        Pending& top = stack.back();
        NodeData* const n = top.node;
        while (top.next < n->parents.size() && pathsCurrent(n->parents[top.next])) ++top.next;
        // The parent goes on the stack and this node waits. When it is on top again, the loop
        // above finds that parent current and moves on. The push may move the stack's storage, so
        // top is fetched anew after the continue.
        if (top.next < n->parents.size()) {
            // A cycle cannot reach here: the scene refuses parents that would make one.
            stack.push_back({n->parents[top.next], 0});
            continue;
        }
        // Each entry is the number of paths through the parents before it, and one extra entry
        // holds the total. Parents with 2 and 3 paths give {0, 2, 5}. A node without parents gets
        // {0}, so it has no paths.
        n->pathOffsets.resize(n->parents.size() + 1);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < n->parents.size(); ++i) {
            n->pathOffsets[i] = total;
            NodeData* const parent = n->parents[i];
            total = addCounts(total, parent == &n->scene->world ? 1 : parent->pathOffsets.back());
        }
        n->pathOffsets.back() = total;
        // Set only once the offsets are complete, because nodes below trust them as soon as the
        // stamp matches.
        n->pathStamp = stamp;
        stack.pop_back();
    }
}

}  // namespace

std::uint64_t pathCount(NodeData* node) {
    if (!node) return 0;
    if (node == &node->scene->world) return 1;
    updatePathOffsets(node);
    return node->pathOffsets.back();
}

std::uint64_t pathOffset(NodeData* node, NodeData* parent, bool& found) {
    // An offset of 0 is also the right answer for the first parent, so failure is told by found
    // and not by the result. The node must not be null.
    found = false;
    updatePathOffsets(node);
    const auto& parents = node->parents;
    unsigned index = 0;
    // Nodes that carry a parent index are looked up there; the others have their parent list
    // searched from the start.
    if (node->parentIndex) {
        auto it = node->parentIndex->find(parent);
        if (it == node->parentIndex->end()) return 0;
        index = it->second;
    } else {
        auto it = std::find(parents.begin(), parents.end(), parent);
        if (it == parents.end()) return 0;
        index = static_cast<unsigned>(it - parents.begin());
    }
    found = true;
    // With offsets {0, 2, 5} the second parent's paths start at 2, so the path through that
    // parent's own path number 1 is number 3 in allPaths.
    return node->pathOffsets[index];
}

void allPaths(NodeData* node, std::vector<std::vector<NodeData*>>& paths) {
    paths.clear();
    if (!node) return;
    NodeData* const world = &node->scene->world;
    // Walks up from `node` over every parent in order, one frame per node of the current chain,
    // so that paths come out in getAllPaths order (the first parent's paths first) without a
    // call per level.
    struct Frame {
        NodeData* node;
        std::size_t next;  // the parent to walk next
    };
    std::vector<Frame> chain{{node, 0}};
    while (!chain.empty()) {
        Frame& top = chain.back();
        // The world itself as node gives one path of length 0, while a node cut off from the world
        // gives no path at all.
        if (top.node == world) {
            // One path: the nodes of the chain below the world, top first.
            std::vector<NodeData*> path;
            path.reserve(chain.size() - 1);
            for (std::size_t i = chain.size() - 1; i-- > 0;) path.push_back(chain[i].node);
            paths.push_back(std::move(path));
            chain.pop_back();
            continue;
        }
        if (top.next == top.node->parents.size()) {  // every parent walked; none: detached
            chain.pop_back();
            continue;
        }
        // The index moves on before the push, since push_back may reallocate and leave top
        // dangling.
        NodeData* const parent = top.node->parents[top.next++];
        chain.push_back({parent, 0});
    }
}

}  // namespace orvane
