// DAG paths, one instance of a node each, and the depth-first walk of the DAG.
#pragma once

#include <vector>

#include "host/matrix.h"
#include "host/nodes.h"

namespace orvane {

// One instance of a DAG node: the nodes from the top level down to it (the root excluded).
class DagPath {
  public:
    DagPath() = default;

    // Nodes below the root; 0 for the root's own path or an empty path.
    unsigned length() const { return static_cast<unsigned>(nodes_.size()); }
    // Drops the last `count` nodes.
    Status pop(unsigned count = 1);
    Status push(const Node& child);
    Node node() const;       // the last node; the world root for a length-0 valid path
    Node transform() const;  // the last transform on the path (the node itself when it is one)
    // Index of this path in the node's getAllPaths list.
    unsigned instanceNumber() const;
    bool isInstanced() const;
    // Product of the local matrices along the path, the node's own included.
    Matrix inclusiveMatrix() const;
    // The same without the node's own local matrix.
    Matrix exclusiveMatrix() const;
    bool isValid() const { return valid_; }
    String fullPathName() const;     // "|group|shape"
    String partialPathName() const;  // shortest unique form; the node name when unique
    bool hasFn(Fn kind) const { return node().hasFn(kind); }
    Fn apiType() const { return node().apiType(); }
    bool operator==(const DagPath& o) const { return valid_ == o.valid_ && nodes_ == o.nodes_; }
    bool operator!=(const DagPath& o) const { return !(*this == o); }

    // How many nodes from the top level down this path and `other` have in common; 0 when either
    // is invalid.
    unsigned sharedLength(const DagPath& other) const;
    // The path of this path's first `count` nodes (the root's path for 0); invalid when this path
    // is invalid or shorter.
    DagPath prefix(unsigned count) const;
    // The node at `index` from the top level (0) down; the null node past the end.
    Node nodeAt(unsigned index) const;

    static DagPath root();

  private:
    std::vector<internal::NodeData*> nodes_;
    bool valid_ = false;
    friend class DagIterator;
    friend struct internal::Access;
};
using DagPathArray = std::vector<DagPath>;

// matrices[i] = paths[i].inclusiveMatrix(), the same numbers, for many paths at once: the products
// over the nodes a path shares at its lower end with the path before it (as getAllPaths lists a
// node's paths) are reused, so n paths of depth d cost about n multiplications instead of n * d.
void inclusiveMatrices(const DagPathArray& paths, Matrix* matrices);

// Depth-first walk of the DAG from the world root, parents before children, children in their
// order, every instance path visited. Without a filter the root itself comes first.
class DagIterator {
  public:
    explicit DagIterator(Fn filter = Fn::Invalid, Status* status = nullptr);
    bool isDone() const;
    Node item() const;
    Status getPath(DagPath& path) const;
    String fullPathName() const;
    // Moves to the next node that passes the filter.
    Status next();
    // The next call of next() skips everything below the current node.
    void prune();
    void reset();

  private:
    struct Frame {
        internal::NodeData* node;
        unsigned childIndex;
    };
    void advance();
    bool accepted() const;
    Fn filter_;
    std::vector<Frame> stack_;  // the current path, root first
    bool pruned_ = false;
    bool done_ = false;
};

}  // namespace orvane
