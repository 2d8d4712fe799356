// Node kinds, DAG paths and the depth-first DAG iterator.
#include <algorithm>

#include "host/internal/scene_impl.h"

namespace orvane {

// Represents and walks positions in a scene graph where a node with several parents is reached by
// several paths. A DagPath lists nodes from just below the world down to its end, with a validity
// flag; a valid empty list is the world itself. Names, matrices and instance numbers are worked
// out from that list on each call. DagIterator keeps a stack of frames with the world at the
// bottom, and getPath() turns it into a path by leaving that frame out.
bool Node::hasFn(Fn kind) const { return data_ && data_->hasFn(kind); }

Fn Node::apiType() const { return data_ ? data_->type->fn : Fn::Invalid; }

DagPath DagPath::root() { return pathOf({}); }

// Stops at the first difference from the top: |a|b|c and |a|b|d share 2. Paths with only the world
// in common give 0, as invalid ones do.
unsigned DagPath::sharedLength(const DagPath& other) const {
    if (!valid_ || !other.valid_) return 0;
    const std::size_t limit = std::min(nodes_.size(), other.nodes_.size());
    std::size_t shared = 0;
    while (shared < limit && nodes_[shared] == other.nodes_[shared]) ++shared;
    return static_cast<unsigned>(shared);
}

DagPath DagPath::prefix(unsigned count) const {
    if (!valid_ || count > nodes_.size()) return DagPath();
    return pathOf(std::vector<NodeData*>(nodes_.begin(), nodes_.begin() + count));
}

Node DagPath::nodeAt(unsigned index) const {
    return index < nodes_.size() ? nodeOf(nodes_[index]) : Node();
}

// Popping every node leaves a valid path at the world; a count that is too large changes nothing.
Status DagPath::pop(unsigned count) {
    if (!valid_ || count > nodes_.size()) return Status::Failure;
    nodes_.resize(nodes_.size() - count);
    return Status::Success;
}

Status DagPath::push(const Node& child) {
    NodeData* c = dataOf(child);
    if (!c || !c->isDag()) return Status::Failure;
    // Only an empty invalid path can be started afresh. All checks come before the change, so a
    // failed push leaves the path as it was.
    if (!valid_ && !nodes_.empty()) return Status::Failure;
    // An empty path, valid or not, stands at the world root.
    NodeData* parent = nodes_.empty() ? &c->scene->world : nodes_.back();
    if (!c->hasParent(parent)) return Status::Failure;
    nodes_.push_back(c);
    valid_ = true;
    return Status::Success;
}

Node DagPath::node() const {
    if (!valid_) return Node();
    if (!nodes_.empty()) return nodeOf(nodes_.back());
    // An empty path has no node to lead to its scene, so the current scene supplies the world.
    return Scene::current().world();
}

// Searches from the lower end up, so a path that ends in a transform returns that node, and
// otherwise the nearest transform above.
Node DagPath::transform() const {
    if (!valid_) return Node();
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
        if ((*it)->type->fn == Fn::Transform) return nodeOf(*it);
    return Node();
}

unsigned DagPath::instanceNumber() const {
    if (!valid_ || nodes_.empty()) return 0;
    // Paths through earlier parents come first, so the number is the sum of their path counts
    // plus the number of the parent's own path, all the way up.
    std::uint64_t number = 0;
    // For the second path of a node's second parent, when the first parent has 2 paths, the sum is
    // 2 + 1 = 3. The test before the decrement keeps the unsigned index from wrapping.
    for (size_t i = nodes_.size(); i-- > 0;) {
        NodeData* n = nodes_[i];
        NodeData* parent = i > 0 ? nodes_[i - 1] : &n->scene->world;
        bool found = false;
        number += pathOffset(n, parent, found);
        if (!found) return 0;
    }
    return static_cast<unsigned>(number);
}

bool DagPath::isInstanced() const {
    if (!valid_ || nodes_.empty()) return false;
    // This counts paths, not direct parents, so a node below an instanced ancestor is instanced
    // too.
    return pathCount(nodes_.back()) > 1;
}

Matrix DagPath::inclusiveMatrix() const {
    if (!valid_ || nodes_.empty()) return Matrix();
    // The last node contributes its matrix whatever its kind; above it only transforms do. Parents
    // multiply on the right, so |a|b|c gives c * b * a.
    Matrix m = localMatrix(nodes_.back());
    for (size_t i = nodes_.size() - 1; i-- > 0;) {
        if (nodes_[i]->type->fn != Fn::Transform) continue;
        m = m * localMatrix(nodes_[i]);
    }
    return m;
}

// The caller provides room for paths.size() matrices. Work is saved when neighbouring paths share
// their lower end: after |a|g|s, the path |b|g|s reuses the product for s and g and multiplies
// only by b.
void inclusiveMatrices(const DagPathArray& paths, Matrix* matrices) {
    // The previous path's nodes from its lower end up, and the product over each run of them,
    // multiplied in inclusiveMatrix's order so that every number comes out the same.
    std::vector<NodeData*> chain;
    std::vector<Matrix> products;
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const std::vector<NodeData*>& nodes = nodesOf(paths[p]);
        if (!paths[p].isValid() || nodes.empty()) {
            matrices[p] = Matrix();
            // The chain is left alone here, so the next valid path can still reuse it.
            continue;
        }
        const std::size_t n = nodes.size();
        std::size_t shared = 0;
        while (shared < chain.size() && shared < n && chain[shared] == nodes[n - 1 - shared])
            ++shared;
        // Both vectors are cut to the same length, so products[k] stays the product over chain[0]
        // to chain[k].
        chain.resize(shared);
        products.resize(shared);
        for (std::size_t k = shared; k < n; ++k) {
            NodeData* const node = nodes[n - 1 - k];
            chain.push_back(node);
            if (k == 0)
                products.push_back(localMatrix(node));
            else if (node->type->fn != Fn::Transform)
                products.push_back(products.back());
            else
                products.push_back(products.back() * localMatrix(node));
        }
        matrices[p] = products.back();
    }
}

Matrix DagPath::exclusiveMatrix() const {
    if (!valid_ || nodes_.size() < 2) return Matrix();
    DagPath parent = *this;
    parent.nodes_.pop_back();
    return parent.inclusiveMatrix();
}

String DagPath::fullPathName() const {
    if (!valid_) return String();
    std::string text;
    for (const NodeData* n : nodes_) {
        text += '|';
        text += n->name;
    }
    return String(std::move(text));
}

String DagPath::partialPathName() const {
    if (!valid_ || nodes_.empty()) return String();
    const Scene::Impl& scene = *nodes_.back()->scene;
    // The shortest tail of the path that no other path of the scene ends with.
    for (size_t k = 1; k <= nodes_.size(); ++k) {
        std::string text;
        for (size_t i = nodes_.size() - k; i < nodes_.size(); ++i) {
            if (!text.empty()) text += '|';
            text += nodes_[i]->name;
        }
        if (k == 1) {
            // A bare name works only if one node bears it and that node has a single path;
            // otherwise longer tails are tried.
            auto it = scene.byName.find(text);
            if (it != scene.byName.end() && it->second.size() == 1 && pathCount(nodes_.back()) == 1)
                return String(std::move(text));
            continue;
        }
        // Each match starts at a node of the tail's first name; every path to that node adds one.
        std::vector<std::vector<NodeData*>> matches;
        findNodes(scene, text, &matches);
        std::uint64_t count = 0;
        for (const auto& m : matches) count += pathCount(m[m.size() - k]);
        if (count == 1) return String(std::move(text));
    }
    // Reached when even the whole path is some other path's tail: with |a|b and |x|a|b, the first
    // is only distinct with its leading bar.
    return fullPathName();
}

DagIterator::DagIterator(Fn filter, Status* status) : filter_(filter) {
    reset();
    if (status) *status = Status::Success;
}

bool DagIterator::isDone() const { return done_; }

Node DagIterator::item() const { return done_ ? Node() : nodeOf(stack_.back().node); }

Status DagIterator::getPath(DagPath& path) const {
    if (done_) return Status::Failure;
    std::vector<NodeData*> nodes;
    // The stack is empty only once done_ is set, so after the check above this subtraction cannot
    // wrap.
    nodes.reserve(stack_.size() - 1);
    for (size_t i = 1; i < stack_.size(); ++i) nodes.push_back(stack_[i].node);
    path = pathOf(std::move(nodes));
    return Status::Success;
}

String DagIterator::fullPathName() const {
    DagPath path;
    if (!ok(getPath(path))) return String();
    return path.fullPathName();
}

// Stepping past the last item still returns Success and sets done_; only a further call fails.
Status DagIterator::next() {
    if (done_) return Status::Failure;
    do advance();
    while (!done_ && !accepted());
    return Status::Success;
}

// Takes effect at the next advance(), which skips the current item's children but not its
// siblings.
void DagIterator::prune() { pruned_ = true; }

void DagIterator::reset() {
    stack_.clear();
    stack_.push_back({&Scene::current().impl().world, 0});
    pruned_ = false;
    done_ = false;
    while (!done_ && !accepted()) advance();
}

// Moves one step in depth-first order, parents before children. Visited nodes are not remembered,
// so an instanced node comes up once for each path.
void DagIterator::advance() {
    bool skipChildren = pruned_;
    pruned_ = false;
    while (!stack_.empty()) {
        Frame& top = stack_.back();
        if (!skipChildren && top.childIndex < top.node->children.size()) {
            // The index is advanced before the push, because push_back may move the frames and
            // leave `top` dangling.
            NodeData* child = top.node->children[top.childIndex++];
            stack_.push_back({child, 0});
            return;
        }
        skipChildren = false;
        stack_.pop_back();
    }
    done_ = true;
}

bool DagIterator::accepted() const {
    if (filter_ == Fn::Invalid) return true;
    return stack_.back().node->hasFn(filter_);
}

}  // namespace orvane
