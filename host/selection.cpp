// Selection lists and set membership queries.
#include <algorithm>

#include "host/internal/scene_impl.h"

namespace orvane {

// Paths are filled by findNodes alongside the nodes. With a '|' in the name each matched path
// becomes its own item, keeping the instance that was named; a plain name goes through add(const
// Node&), one item per node found.
Status SelectionList::add(const String& name) {
    std::vector<std::vector<NodeData*>> paths;
    const bool isPath = name.index('|') >= 0;
    std::vector<NodeData*> found = findNodes(Scene::current().impl(), name.str(), &paths);
    if (found.empty()) return Status::Failure;
    if (isPath) {
        for (auto& p : paths) {
            NodeData* n = p.back();
            // The node was taken from p above because p is given away here.
            items_.push_back({nodeOf(n), pathOf(std::move(p))});
        }
        return Status::Success;
    }
    for (NodeData* n : found) add(nodeOf(n));
    return Status::Success;
}

Status SelectionList::add(const Node& node) {
    if (node.isNull()) return Status::Failure;
    Item item{node, DagPath()};
    // Other nodes keep the default path; getDagPath reports Failure for an item whose path is not
    // valid, even when the index is in range.
    if (node.hasFn(Fn::DagNode)) DagNodeFn(node).getPath(item.path);
    items_.push_back(std::move(item));
    return Status::Success;
}

Status SelectionList::add(const DagPath& path) {
    if (!path.isValid()) return Status::Failure;
    items_.push_back({path.node(), path});
    return Status::Success;
}

Status SelectionList::getDependNode(unsigned index, Node& node) const {
    if (index >= items_.size()) return Status::Failure;
    node = items_[index].node;
    return Status::Success;
}

Status SelectionList::getDagPath(unsigned index, DagPath& path) const {
    if (index >= items_.size() || !items_[index].path.isValid()) return Status::Failure;
    path = items_[index].path;
    return Status::Success;
}

Status getAssociatedSets(const SelectionList& list, NodeArray& sets) {
    sets.clear();
    std::vector<NodeData*> found;
    for (unsigned i = 0; i < list.length(); ++i) {
        Node node;
        // Only a node with an extra record can contribute sets, so the rest are passed over.
        if (!ok(list.getDependNode(i, node)) || node.isNull() || !dataOf(node)->extra) continue;
        const NodeExtra& extra = *dataOf(node)->extra;
        found.insert(found.end(), extra.wholeSets.begin(), extra.wholeSets.end());
        DagPath path;
        if (extra.pathSets.empty() || !ok(list.getDagPath(i, path))) continue;
        // A set holding single instances counts only when its whole chain of nodes equals the
        // item's path.
        for (const auto& [set, members] : extra.pathSets)
            if (members == nodesOf(path)) found.push_back(set);
    }
    // Sorting by id gives scene order and puts repeats side by side, which std::unique needs: ids
    // 7, 3, 7 become 3, 7, 7 and then 3, 7.
    std::sort(found.begin(), found.end(),
              [](const NodeData* a, const NodeData* b) { return a->id < b->id; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    sets.reserve(found.size());
    for (NodeData* s : found) sets.push_back(nodeOf(s));
    return Status::Success;
}

}  // namespace orvane
