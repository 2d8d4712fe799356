// The host's own way behind the handles a plug-in holds: from a node, plug, DAG path or plug-in
// handle to the record it names, and back. Host code (and the host's tests) only.
#pragma once

#include <utility>
#include <vector>

#include "host/host_api.h"

namespace orvane {

using internal::AttributeData;
using internal::NodeData;

namespace internal {

// The host's own way behind the handles: the records they name, and handles made from records.
struct Access {
    static NodeData* data(const Node& node) { return node.data_; }
    static Node node(NodeData* data) { return Node(data); }
    static const std::vector<NodeData*>& nodes(const DagPath& path) { return path.nodes_; }
    // A valid path of these nodes, top level first (the root's path when empty).
    static DagPath path(std::vector<NodeData*> nodes) {
        DagPath path;
        path.nodes_ = std::move(nodes);
        path.valid_ = true;
        return path;
    }
    static Plug plug(NodeData* node, AttributeData* attribute, int element) {
        return Plug(node, attribute, element);
    }
    static AttributeData* attribute(const Plug& plug) { return plug.attribute_; }
    static PluginData* plugin(const PluginObject& object) { return object.data_; }
    static PluginObject object(PluginData* plugin) { return PluginObject(plugin); }
};

}  // namespace internal

inline NodeData* dataOf(const Node& node) { return internal::Access::data(node); }
inline Node nodeOf(NodeData* data) { return internal::Access::node(data); }
inline const std::vector<NodeData*>& nodesOf(const DagPath& path) {
    return internal::Access::nodes(path);
}
inline DagPath pathOf(std::vector<NodeData*> nodes) {
    return internal::Access::path(std::move(nodes));
}
inline Plug plugOf(NodeData* node, AttributeData* attribute, int element = -1) {
    return internal::Access::plug(node, attribute, element);
}
inline AttributeData* attributeOf(const Plug& plug) { return internal::Access::attribute(plug); }
inline PluginData* pluginOf(const PluginObject& object) { return internal::Access::plugin(object); }
inline PluginObject objectOf(PluginData* plugin) { return internal::Access::object(plugin); }

}  // namespace orvane
