// The scene's internal records: node types and their attribute layouts, nodes, attribute state,
// the way from handles to records and back, and the evaluation helpers the function sets share.
// Host code (and the host's tests) only; plug-ins never see it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/internal/access.h"
#include "host/scene.h"

namespace orvane {

// The one of several callables that takes a value's alternative, for std::visit.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

struct TypeInfo;

// An attribute as a node type (or one node, for dynamic attributes) declares it. Shared by every
// node of the type; what one node holds for it lives in that node's AttributeState of `slot`.
namespace internal {
struct AttributeData {
    std::string name;
    AttrType type = AttrType::Double;
    bool isArray = false;             // elements addressed as "name[i]"
    unsigned slot = 0;                // index of the node's state
    AttributeData* parent = nullptr;  // the compound a child belongs to
    int component = -1;               // a child's index in its parent's Double3
    std::vector<AttributeData*> children;
    Value defaultValue;                    // for Time attributes a double: frames in the UI unit
    const AttributeData* alias = nullptr;  // reads as this attribute when not set itself
};
}  // namespace internal

// A node type: its kinds and its attributes in slot order (children have their own slots).
struct TypeInfo {
    std::string name;
    Fn fn = Fn::DependencyNode;
    bool dag = false;
    std::uint64_t kinds = 0;  // bit per Fn
    std::vector<std::unique_ptr<AttributeData>> attributes;
    std::unordered_map<std::string, AttributeData*> byName;

    const AttributeData* find(const std::string& attribute) const {
        auto it = byName.find(attribute);
        return it == byName.end() ? nullptr : it->second;
    }
};

// The type of a type name; unknown names get a plain dependency-node type of their own.
const TypeInfo& typeInfo(const std::string& typeName);

struct PlugRef {
    NodeData* node = nullptr;
    AttributeData* attribute = nullptr;
    int element = -1;
    bool operator==(const PlugRef& o) const {
        return node == o.node && attribute == o.attribute && element == o.element;
    }
    explicit operator bool() const { return node != nullptr; }
};

struct ElementState {
    std::optional<Value> value;
    PlugRef source;
    std::vector<PlugRef> destinations;
    bool connected() const { return source || !destinations.empty(); }
};

// What one node holds for one attribute. Absent state means the attribute has its default.
struct AttributeState {
    std::optional<Value> value;  // the static value
    std::vector<Keyframe> keys;  // on a child: the keys of that component
    bool animated = false;       // keys here or on a child
    PlugRef source;
    std::vector<PlugRef> destinations;
    std::map<int, ElementState> elements;  // logical index order is physical order
    std::uint64_t cacheStamp = 0;
    std::unique_ptr<Value> cache;  // for animated attributes: the value at cacheStamp
    // At cacheStamp, the key whose array is the value as it is, instead of a copy in the cache.
    const Value* heldValue = nullptr;
};

struct TrimCurves {
    std::vector<TrimRegionData> regions;
    // The internal curve node of every curve, indexed like `regions`.
    std::vector<std::vector<std::vector<std::vector<NodeData*>>>> nodes;
};

// Rarely used per-node records, kept apart so that plain nodes stay small.
struct NodeExtra {
    // Sets this node belongs to: as a whole, and through one of its DAG paths.
    std::vector<NodeData*> wholeSets;
    std::vector<std::pair<NodeData*, std::vector<NodeData*>>> pathSets;
    // For a set node: its members.
    std::vector<NodeData*> memberNodes;
    std::vector<std::vector<NodeData*>> memberPaths;
    std::unordered_set<NodeData*> memberNodeSet;  // memberNodes, for quick tests
    std::unique_ptr<TrimCurves> trims;
    // Mesh normals computed from the points when the mesh has none.
    std::uint64_t normalsStamp = 0;
    FloatVectorArray smoothNormals;
};

namespace internal {
struct NodeData {
    Scene::Impl* scene = nullptr;
    const TypeInfo* type = nullptr;
    std::string name;
    std::uint32_t id = 0;  // creation order within the scene
    std::vector<NodeData*> parents;
    std::vector<NodeData*> children;
    std::vector<std::unique_ptr<AttributeState>> states;  // by slot; may be shorter than the slots
    std::uint64_t stateMask = 0;  // bit s: slot s (below 64) has a state, read without a miss
    bool timeDependent = false;   // keys or incoming connections: values may change with time
    std::vector<std::unique_ptr<AttributeData>> dynamic;
    std::unique_ptr<std::unordered_map<std::string, AttributeData*>> dynamicIndex;
    std::unique_ptr<NodeExtra> extra;

    // Local matrix at the time of localStamp.
    std::uint64_t localStamp = 0;
    Matrix local;
    // Instance numbering: pathOffsets[i] is the number of paths through parents before i.
    std::uint64_t pathStamp = 0;
    std::vector<std::uint64_t> pathOffsets;  // one more entry than parents: the last is the total
    std::unique_ptr<std::unordered_map<NodeData*, unsigned>> parentIndex;

    bool isDag() const { return type->dag; }
    bool hasParent(NodeData* parent) const {
        if (parentIndex) return parentIndex->count(parent) != 0;
        for (NodeData* p : parents)
            if (p == parent) return true;
        return false;
    }
    bool hasFn(Fn kind) const { return (type->kinds >> static_cast<unsigned>(kind)) & 1u; }
    AttributeData* findAttribute(const std::string& attribute) const;
    AttributeState* state(unsigned slot) const {
        if (slot < 64 && !(stateMask >> slot & 1u)) return nullptr;
        return slot < states.size() ? states[slot].get() : nullptr;
    }
    AttributeState& ensureState(unsigned slot);
    NodeExtra& ensureExtra() {
        if (!extra) extra = std::make_unique<NodeExtra>();
        return *extra;
    }
};
}  // namespace internal

struct Scene::Impl {
    Impl();
    std::deque<NodeData> nodes;          // creation order; the world and trim curves excluded
    std::deque<NodeData> internalNodes;  // trim curves
    NodeData world;
    std::unordered_map<std::string, std::vector<NodeData*>> byName;
    std::uint32_t nextId = 1;

    TimeUnit unit = TimeUnit::Film;
    double playbackStart = 1;
    double playbackEnd = 24;
    Time currentTime{1.0, TimeUnit::Film};
    DagPath activeCamera;
    std::string exportOptions;

    // Every change of time or content moves evalStamp, every change of content editStamp; DAG
    // changes also move topologyStamp.
    std::uint64_t evalStamp = 1;
    std::uint64_t editStamp = 1;
    std::uint64_t topologyStamp = 1;

    std::function<void(const Time&)> observer;
    std::vector<std::string> filesWritten;

    double currentFrame() const { return currentTime.as(unit); }
    void changed() {
        ++evalStamp;
        ++editStamp;
    }
    void timeChanged() { ++evalStamp; }
};

// The value of a plug at its scene's current time, or null when it has none (a message, a
// compound, a whole array, an element without a value). `scratch` holds values that are computed
// on the way (a child's component, a default time); the result may point into it.
const Value* evaluatePlug(NodeData* node, const AttributeData* attribute, int element,
                          Value& scratch);
// The same for a whole attribute by name; null when the node has no such attribute.
const Value* evaluateNamed(NodeData* node, const std::string& attribute, Value& scratch);

// Typed reads of a named attribute at the current time; `fallback` when missing or of another type.
double readDouble(NodeData* node, const std::string& attribute, double fallback);
int readInt(NodeData* node, const std::string& attribute, int fallback);
bool readBool(NodeData* node, const std::string& attribute, bool fallback);
Double3 readDouble3(NodeData* node, const std::string& attribute, const Double3& fallback);
// Arrays are read in place; the reference is valid until the time or the scene changes.
const PointArray& readPoints(NodeData* node, const std::string& attribute);
const IntArray& readInts(NodeData* node, const std::string& attribute);
const FloatArray& readFloats(NodeData* node, const std::string& attribute);
const DoubleArray& readDoubles(NodeData* node, const std::string& attribute);
const FloatVectorArray& readVectors(NodeData* node, const std::string& attribute);

// The node's local matrix at the current time (identity for all but transforms).
const Matrix& localMatrix(NodeData* node);

// Instance numbering: how many DAG paths lead to the node, and where the paths through one of its
// parents start in its getAllPaths order.
std::uint64_t pathCount(NodeData* node);
std::uint64_t pathOffset(NodeData* node, NodeData* parent, bool& found);
void allPaths(NodeData* node, std::vector<std::vector<NodeData*>>& paths);

// Splits "name[3]" into "name" and 3; index -1 without brackets. False for a malformed index.
bool splitElement(const std::string& text, std::string& name, int& index);

// Finds nodes by name or by "|a|b" / "a|b" path (first match first).
std::vector<NodeData*> findNodes(const Scene::Impl& scene, const std::string& nameOrPath,
                                 std::vector<std::vector<NodeData*>>* paths = nullptr);

}  // namespace orvane
