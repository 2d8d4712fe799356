// Node handles and plugs: the nodes of the scene, the kinds they can be tested for, and their
// attributes read at the current time.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "host/strings_time.h"

namespace orvane {

// The scene's records behind the handles. Only the host's own sources see them
// (host/internal/scene_impl.h); a plug-in holds handles and reads through their operations.
namespace internal {
struct NodeData;
struct AttributeData;
struct Access;
}  // namespace internal

// Kinds a node can be tested for. A node has every kind of its type's ancestry: a spot light is a
// Light, a DagNode and a DependencyNode; Blinn and Phong are Lambert too. apiType() gives the exact
// one.
enum class Fn {
    Invalid = 0,
    DependencyNode,
    DagNode,
    World,  // the DAG root
    Transform,
    Shape,
    Camera,
    NurbsSurface,
    NurbsCurve,
    Mesh,
    Light,
    AmbientLight,
    DirectionalLight,
    PointLight,
    SpotLight,
    Lambert,
    Blinn,
    Phong,
    Set,           // object sets
    ShadingGroup,  // a Set restricted to renderables ("shadingEngine")
    RenderGlobals,
    Resolution,
};

// A handle on a node of the scene; null when it names none.
class Node {
  public:
    Node() = default;
    bool isNull() const { return data_ == nullptr; }
    bool hasFn(Fn kind) const;
    Fn apiType() const;
    bool operator==(const Node& o) const { return data_ == o.data_; }
    bool operator!=(const Node& o) const { return data_ != o.data_; }
    // A value that is the same for handles on one node and differs between nodes, for hashing.
    std::size_t identity() const { return reinterpret_cast<std::size_t>(data_); }

  private:
    friend struct internal::Access;
    explicit Node(internal::NodeData* data) : data_(data) {}
    internal::NodeData* data_ = nullptr;
};
using NodeArray = std::vector<Node>;

// Hashes a node handle by the node it names, for unordered containers keyed by node.
struct NodeHash {
    std::size_t operator()(const Node& node) const {
        return std::hash<std::size_t>()(node.identity());
    }
};

class Plug;
using PlugArray = std::vector<Plug>;

// An attribute of a node, or one element of an array attribute, or a child of a compound.
class Plug {
  public:
    Plug() = default;
    bool isNull() const { return attribute_ == nullptr; }
    Node node() const;
    // "node.attribute", "node.attribute[3]", "node.compound.child".
    String name() const;
    String attributeName() const;

    // Typed reads at the scene's current time. Numeric kinds convert into each other (bool, short,
    // int, float, double; time reads a time attribute, or a number as frames in the UI unit). A
    // missing plug or an incompatible type returns Failure and leaves `value` unchanged.
    Status getValue(bool& value) const;
    Status getValue(short& value) const;
    Status getValue(int& value) const;
    Status getValue(float& value) const;
    Status getValue(double& value) const;
    Status getValue(String& value) const;
    Status getValue(Time& value) const;

    // Connections of this plug: as destination the one plug feeding it, as source the plugs it
    // feeds. Returns whether any was found; `status` gets Failure for a null plug.
    bool connectedTo(PlugArray& plugs, bool asDst, bool asSrc, Status* status = nullptr) const;
    bool isConnected() const;

    bool isArray() const;
    // Elements that exist (logical indices in increasing order form the physical order).
    unsigned numElements() const;
    // Elements with at least one connection, in physical order.
    unsigned numConnectedElements() const;
    Plug elementByPhysicalIndex(unsigned index, Status* status = nullptr) const;
    Plug connectionByPhysicalIndex(unsigned index, Status* status = nullptr) const;
    Plug elementByLogicalIndex(unsigned index, Status* status = nullptr) const;
    int logicalIndex() const { return element_; }

    bool isCompound() const;
    unsigned numChildren() const;
    Plug child(unsigned index, Status* status = nullptr) const;

    bool operator==(const Plug& o) const {
        return node_ == o.node_ && attribute_ == o.attribute_ && element_ == o.element_;
    }

  private:
    // The host builds plugs; plug-ins get them from findPlug and friends.
    friend struct internal::Access;
    Plug(internal::NodeData* node, internal::AttributeData* attribute, int element = -1)
        : node_(node), attribute_(attribute), element_(element) {}
    internal::NodeData* node_ = nullptr;
    internal::AttributeData* attribute_ = nullptr;
    int element_ = -1;  // logical index of an array element, -1 for the whole plug
};

}  // namespace orvane
