// Selection lists of nodes and DAG paths, and the sets their items belong to.
#pragma once

#include <vector>

#include "host/dag.h"

namespace orvane {

enum class SetRestriction {
    None,
    VerticesOnly,
    EdgesOnly,
    FacetsOnly,
    EditPointsOnly,
    RenderableOnly
};

// An ordered list of nodes and DAG paths.
class SelectionList {
  public:
    // Adds the node(s) with this name ("name", or a full path "|a|b"); Failure when none matches.
    Status add(const String& name);
    Status add(const Node& node);
    Status add(const DagPath& path);
    unsigned length() const { return static_cast<unsigned>(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    Status getDependNode(unsigned index, Node& node) const;
    Status getDagPath(unsigned index, DagPath& path) const;

  private:
    struct Item {
        Node node;
        DagPath path;  // valid for DAG items
    };
    std::vector<Item> items_;
};

// The sets (in scene order) that any item of the list belongs to: a set holding a node holds all
// of its instances, a set holding one DAG path holds that instance only.
Status getAssociatedSets(const SelectionList& list, NodeArray& sets);

}  // namespace orvane
