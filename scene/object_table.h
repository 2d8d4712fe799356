// The run's table of exported DAG paths with their two latest time samples.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/host_api.h"
#include "scene/records.h"

// One exported DAG path. An entry for a further instance of a node has a source (an earlier
// entry of the same node) and no samples of its own: firstSample/secondSample read the instance
// root's. An entry owns its samples and the rest of its chain.
class RibNode {
  public:
    explicit RibNode(RibNode* source);
    // Frees the rest of the chain one entry at a time: a chain of a hundred thousand entries
    // would otherwise be destroyed by as many nested calls.
    ~RibNode();
    RibNode(const RibNode&) = delete;
    RibNode& operator=(const RibNode&) = delete;

    RibObject* firstSample() const;
    RibObject* secondSample() const;
    // Records one sample of path: a new RibObject (roots only), moving and deforming. The shading
    // is not sampled: the world block reads it at the frame it writes.
    void takeSample(const orvane::DagPath& path);
    // Makes the second sample first and hands over the one it replaces; the second is empty.
    std::unique_ptr<RibObject> shiftSamples();

    std::unique_ptr<RibNode> next;
    int moving = 0;
    int deforming = 0;
    orvane::DagPath path;
    std::unique_ptr<RibObject> sample0;
    std::unique_ptr<RibObject> sample1;
    RibNode* source = nullptr;
    // Where the entry stands in the table's order of creation.
    std::size_t creationIndex = 0;

  private:
    // The entry at the start of the source chain, which holds the samples: read directly, so
    // that a node of n instances costs n and not n * n.
    RibNode* root_;
};

// 16384 buckets by a hash of the node name; chains in creation order. Each bucket owns the head
// of its chain, each entry the one after it. The buckets give the walking order; lookups go
// through an index beside them, by path and by node, so that a lookup costs the same however
// long the chains grow (a scene of hundreds of thousands of paths puts dozens in every bucket).
class RibObjectTable {
  public:
    static constexpr unsigned BucketCount = 16384;

    RibObjectTable();
    RibObjectTable(const RibObjectTable&) = delete;
    RibObjectTable& operator=(const RibObjectTable&) = delete;

    // Bucket of a node name: bytes as signed values, h = h * 13 + c * 27 in 32 bits, & 0x3FFF.
    static int hashName(const char* name);
    // Finds or creates the path's entry (a further path of a sampled node gets the latest entry
    // of that node as its source) and lets it take a sample at the host's current time.
    void addSample(const orvane::DagPath& path);
    // The entry of exactly this path, or null.
    RibNode* find(const orvane::DagPath& path) const;
    // The first entry whose path ends at node (the instance root), or null.
    RibNode* findByNode(const orvane::Node& node) const;

    std::vector<std::unique_ptr<RibNode>> buckets;  // BucketCount chain heads

  private:
    struct PathHash {
        std::size_t operator()(const orvane::DagPath* path) const;
    };
    struct PathEqual {
        bool operator()(const orvane::DagPath* a, const orvane::DagPath* b) const {
            return *a == *b;
        }
    };
    // The first and the latest entry of each node.
    struct NodeEntries {
        RibNode* first = nullptr;
        RibNode* latest = nullptr;
    };
    // Keyed by the entry's own path, which takeSample only ever replaces by an equal one.
    std::unordered_map<const orvane::DagPath*, RibNode*, PathHash, PathEqual> byPath;
    std::unordered_map<orvane::Node, NodeEntries, orvane::NodeHash> byNode;
    // The last entry of each chain, so that a new entry is appended without a walk.
    std::vector<RibNode*> lastInBucket;
    // Every entry in the order of creation, and the ones after the entry sampled last and after
    // the entry found last. Frames sample the paths, and the world block looks them up, in the
    // order of the walk that created them, so the next path is most often the entry after the
    // last one, which is then taken without a hash lookup.
    std::vector<RibNode*> created_;
    std::size_t expected_ = 0;
    mutable std::size_t expectedFound_ = 0;
    // The entry of `path`: the one at `expected` when it is that path, else through the index;
    // moves `expected` past it. Null when the table has none.
    RibNode* lookUp(const orvane::DagPath& path, std::size_t& expected) const;
};

// Walks a table in bucket order, then chain order.
class RibTableIterator {
  public:
    void reset(RibObjectTable* table);
    bool isDone() const { return done; }
    RibNode* next();

    RibObjectTable* table = nullptr;
    bool done = true;
    unsigned bucket = 0;
    RibNode* current = nullptr;
};
