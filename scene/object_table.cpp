/*
 * Keeps an entry for each exported DAG path with up to two time samples, and works out from them
 * whether the path moves or its shape deforms. addSample finds or creates the entry, then has it
 * take a sample; the first entry of a node captures, and later instances read its pair. The
 * buckets and their chains own the entries, while the indexes, the creation list and
 * RibTableIterator hold plain pointers to them.
 */
#include "scene/object_table.h"

#include <cstdint>
#include <utility>

RibNode::RibNode(RibNode* source) : source(source), root_(source ? source->root_ : this) {}

RibNode::~RibNode() {
    // Each step detaches the following entry's tail before that entry goes.
    while (next) next = std::move(next->next);
}

RibObject* RibNode::firstSample() const { return root_->sample0.get(); }

RibObject* RibNode::secondSample() const { return root_->sample1.get(); }

void RibNode::takeSample(const orvane::DagPath& dagPath) {
    path = dagPath;
    unsigned instance = dagPath.instanceNumber();

    // An instance entry captures nothing: it compares the root's pair at its own instance number
    // and copies deforming from its source. The source must have taken its sample for this time
    // first, or both flags would describe the older pair.
    if (source) {
        RibObject* first = firstSample();
        RibObject* second = secondSample();
        if (first && second) moving = first->transformDiffers(*second, instance);
        deforming = source->deforming;
        return;
    }

    if (!sample0) {
        sample0 = std::make_unique<RibObject>(dagPath);
        return;
    }
    // The sample dropped from the pair is captured again as the new second one: its arrays
    // have the shape's sizes already, so a frame allocates nothing for the node.
    std::unique_ptr<RibObject> sample;
    if (sample1) {
        // deforming still compares the pair being shifted: an unchanged shape keeps its definition.
        if (deforming == 0) sample1->objectHandle = sample0->objectHandle;
        sample = shiftSamples();
        // The former second sample is sample0 by now, so it serves as the like sample. Should
        // capture throw, sample1 stays empty and the sample taken out is freed.
        sample->capture(dagPath, sample0.get());
    } else {
        sample = std::make_unique<RibObject>(dagPath, sample0.get());
    }
    sample1 = std::move(sample);
    moving = sample0->transformDiffers(*sample1, instance);
    deforming = sample0->shapeDiffers(*sample1);
}

// Needs both samples, and must run before deforming is recomputed: the marks pass on only while it
// says that this pair's shapes do not differ.
std::unique_ptr<RibObject> RibNode::shiftSamples() {
    if (deforming == 0 && sample0->emitted == 1) sample1->emitted = 1;
    if (deforming == 0 && sample0->archived) sample1->archived = true;
    return std::exchange(sample0, std::move(sample1));
}

RibObjectTable::RibObjectTable() : buckets(BucketCount), lastInBucket(BucketCount, nullptr) {}

int RibObjectTable::hashName(const char* name) {
    std::uint32_t h = 0;
    for (const char* p = name; *p; ++p) {
        // Bytes count as signed, whatever the platform's char.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        auto c = static_cast<std::int32_t>(static_cast<signed char>(*p));
        // Unsigned arithmetic wraps instead of overflowing. For "ab", 97 * 27 = 2619, then 2619 *
        // 13 + 98 * 27 = 36693, and the mask leaves bucket 3925.
        h = h * 13u + static_cast<std::uint32_t>(c) * 27u;
    }
    return static_cast<int>(h & 0x3FFFu);
}

namespace {

int bucketOf(const orvane::Node& node) {
    return RibObjectTable::hashName(orvane::DependNodeFn(node).name().asChar());
}

}  // namespace

std::size_t RibObjectTable::PathHash::operator()(const orvane::DagPath* path) const {
    std::size_t h = path->isValid() ? 1469598103934665603u : 0u;
    for (unsigned i = 0; i < path->length(); ++i)
        h = (h ^ path->nodeAt(i).identity()) * 1099511628211u;
    return h;
}

RibNode* RibObjectTable::lookUp(const orvane::DagPath& path, std::size_t& expected) const {
    RibNode* entry = nullptr;
    if (expected < created_.size() && created_[expected]->path == path)
        entry = created_[expected];
    else if (const auto found = byPath.find(&path); found != byPath.end())
        entry = found->second;
    // A miss leaves the guess alone. With three entries, finding the last sets it to 3, past the
    // list, so the next walk's first path goes through the index and sets it to 1.
    if (entry) expected = entry->creationIndex + 1;
    return entry;
}

void RibObjectTable::addSample(const orvane::DagPath& path) {
    RibNode* entry = lookUp(path, expected_);
    if (!entry) {
        const orvane::Node node = path.node();
        NodeEntries& ofNode = byNode[node];
        // A further path of a node already in the table reads the samples of its latest entry.
        auto created = std::make_unique<RibNode>(ofNode.latest);
        entry = created.get();
        entry->path = path;
        const int b = bucketOf(node);
        if (lastInBucket[b])
            lastInBucket[b]->next = std::move(created);
        else
            buckets[b] = std::move(created);
        lastInBucket[b] = entry;
        if (!ofNode.first) ofNode.first = entry;
        ofNode.latest = entry;
        // The key points into the entry, so its path must be set before this; the entry is on the
        // heap and keeps its address as the table grows.
        byPath.emplace(&entry->path, entry);
        entry->creationIndex = created_.size();
        created_.push_back(entry);
        expected_ = created_.size();
    }
    entry->takeSample(path);
}

RibNode* RibObjectTable::find(const orvane::DagPath& path) const {
    return lookUp(path, expectedFound_);
}

RibNode* RibObjectTable::findByNode(const orvane::Node& node) const {
    const auto found = byNode.find(node);
    return found == byNode.end() ? nullptr : found->second.first;
}

void RibTableIterator::reset(RibObjectTable* walked) {
    table = walked;
    bucket = 0;
    current = nullptr;
    while (bucket < RibObjectTable::BucketCount && !table->buckets[bucket]) ++bucket;
    if (bucket < RibObjectTable::BucketCount) current = table->buckets[bucket].get();
    done = current == nullptr;
}

// Steps ahead before returning, so isDone is already true when the last entry is handed out.
RibNode* RibTableIterator::next() {
    if (!current) return nullptr;
    RibNode* result = current;
    if (current->next) {
        current = current->next.get();
    } else {
        current = nullptr;
        while (++bucket < RibObjectTable::BucketCount) {
            if (table->buckets[bucket]) {
                current = table->buckets[bucket].get();
                break;
            }
        }
        done = current == nullptr;
    }
    return result;
}
