#include "scene/object_table.h"

#include <cstdint>

RibNode::RibNode(RibNode* source) : source(source) {}

RibNode::~RibNode() {
    if (sample0) sample0->release();
    if (sample1) sample1->release();
}

RibObject* RibNode::firstSample() const { return source ? source->firstSample() : sample0; }

RibObject* RibNode::secondSample() const { return source ? source->secondSample() : sample1; }

void RibNode::takeSample(const orvane::DagPath& dagPath) {
    path = dagPath;
    unsigned instance = dagPath.instanceNumber();

    if (source) {
        RibObject* first = firstSample();
        RibObject* second = secondSample();
        if (first && second) moving = first->transformDiffers(*second, instance);
        deforming = source->deforming;
        return;
    }

    RibObject* sample = new RibObject(dagPath);
    sample->retain();
    if (!sample0) {
        sample0 = sample;
        return;
    }
    if (sample1) {
        // deforming still compares the pair being shifted: an unchanged shape keeps its definition.
        if (deforming == 0) sample1->objectHandle = sample0->objectHandle;
        shiftSamples();
    }
    sample1 = sample;
    moving = sample0->transformDiffers(*sample1, instance);
    deforming = sample0->shapeDiffers(*sample1);
}

void RibNode::shiftSamples() {
    if (deforming == 0 && sample0->emitted == 1) sample1->emitted = 1;
    sample0->release();
    sample0 = sample1;
    sample1 = nullptr;
}

RibObjectTable::RibObjectTable() : buckets(new RibNode*[BucketCount]()) {}

RibObjectTable::~RibObjectTable() {
    for (unsigned b = 0; b < BucketCount; ++b) {
        RibNode* entry = buckets[b];
        while (entry) {
            RibNode* following = entry->next;
            delete entry;
            entry = following;
        }
    }
    delete[] buckets;
}

int RibObjectTable::hashName(const char* name) {
    std::uint32_t h = 0;
    for (const char* p = name; *p; ++p) {
        // Bytes count as signed, whatever the platform's char.
        auto c = static_cast<std::int32_t>(static_cast<signed char>(*p));
        h = h * 13u + static_cast<std::uint32_t>(c) * 27u;
    }
    return static_cast<int>(h & 0x3FFFu);
}

namespace {

int bucketOf(const orvane::Node& node) {
    return RibObjectTable::hashName(orvane::DependNodeFn(node).name().asChar());
}

}  // namespace

void RibObjectTable::addSample(const orvane::DagPath& path) {
    orvane::Node node = path.node();
    int b = bucketOf(node);

    RibNode* last = nullptr;
    RibNode* candidate = nullptr;
    RibNode* entry = nullptr;
    for (RibNode* e = buckets[b]; e; e = e->next) {
        last = e;
        if (e->path == path) {
            entry = e;
            break;
        }
        if (e->path.node() == node) candidate = e;
    }
    if (!entry) {
        entry = new RibNode(candidate);
        if (last)
            last->next = entry;
        else
            buckets[b] = entry;
    }
    entry->takeSample(path);
}

RibNode* RibObjectTable::find(const orvane::DagPath& path) const {
    for (RibNode* e = buckets[bucketOf(path.node())]; e; e = e->next)
        if (e->path == path) return e;
    return nullptr;
}

RibNode* RibObjectTable::findByNode(const orvane::Node& node) const {
    for (RibNode* e = buckets[bucketOf(node)]; e; e = e->next)
        if (e->path.node() == node) return e;
    return nullptr;
}

void RibTableIterator::reset(RibObjectTable* walked) {
    table = walked;
    bucket = 0;
    current = nullptr;
    while (bucket < RibObjectTable::BucketCount && !table->buckets[bucket]) ++bucket;
    if (bucket < RibObjectTable::BucketCount) current = table->buckets[bucket];
    done = current == nullptr;
}

RibNode* RibTableIterator::next() {
    if (!current) return nullptr;
    RibNode* result = current;
    if (current->next) {
        current = current->next;
    } else {
        current = nullptr;
        while (++bucket < RibObjectTable::BucketCount) {
            if (table->buckets[bucket]) {
                current = table->buckets[bucket];
                break;
            }
        }
        done = current == nullptr;
    }
    return result;
}
