// The run's table of exported DAG paths with their two latest time samples.
#pragma once

#include "host/host_api.h"
#include "scene/records.h"

// One exported DAG path. An entry for a further instance of a node has a source (an earlier
// entry of the same node) and no samples of its own: firstSample/secondSample read the instance
// root's.
class RibNode {
public:
    explicit RibNode(RibNode* source);
    ~RibNode();
    RibNode(const RibNode&) = delete;
    RibNode& operator=(const RibNode&) = delete;

    RibObject* firstSample() const;
    RibObject* secondSample() const;
    // Records one sample of path: colour, then a new RibObject (roots only), moving and deforming.
    void takeSample(const orvane::DagPath& path);
    // Drops the first sample and makes the second one first.
    void shiftSamples();

    // Shading lookups on the host scene; they use no field of the entry.
    static orvane::Node findShadingGroup(const orvane::DagPath& path);
    static orvane::Node findSurfaceShader(const orvane::Node& group);
    static void findIgnoredLights(const orvane::Node& group, orvane::NodeArray& lights);
    static bool shaderColor(const orvane::Node& shader, orvane::Color& colour);

    RibNode* next = nullptr;
    int moving = 0;
    int deforming = 0;
    orvane::Color color;
    orvane::DagPath path;
    RibObject* sample0 = nullptr;
    RibObject* sample1 = nullptr;
    RibNode* source = nullptr;
};

// 16384 buckets by a hash of the node name; chains in creation order. Owns every entry.
class RibObjectTable {
public:
    static constexpr unsigned BucketCount = 16384;

    RibObjectTable();
    ~RibObjectTable();
    RibObjectTable(const RibObjectTable&) = delete;
    RibObjectTable& operator=(const RibObjectTable&) = delete;

    static int hashName(const char* name);
    void addSample(const orvane::DagPath& path);
    RibNode* find(const orvane::DagPath& path) const;
    RibNode* findByNode(const orvane::Node& node) const;

    RibNode** buckets = nullptr;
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
