// The archive of unchanged objects in per-frame mode: which shapes stay the same over the range,
// and the stream that defines them once for every frame file to read.
#include <climits>
#include <memory>
#include <unordered_map>

#include "plugin/translator.h"
#include "ri/ri.h"

using orvane::String;

std::unordered_set<orvane::Node, orvane::NodeHash> RibTranslator::unchangedShapes(
    int step, bool sampleAhead) {
    struct Shape {
        std::unique_ptr<RibObject> first;
        bool changed = false;
        bool shown = false;
    };
    std::unordered_map<orvane::Node, Shape, orvane::NodeHash> shapes;

    // Each node is compared once per sample with its first sample, not with the one before:
    // a shape that creeps by less than the equality's tolerance each frame still changes.
    // The later samples are taken into one sample again and again: only a node's first is kept.
    std::unique_ptr<RibObject> scratch;
    auto sampleAt = [&](int frame) {
        if (!ok(orvane::viewFrame(orvane::Time(frame, orvane::Time::uiUnit())))) return;
        orvane::Status status = orvane::Status::Success;
        orvane::DagIterator it(orvane::Fn::Invalid, &status);
        if (!ok(status)) return;
        std::unordered_set<orvane::Node, orvane::NodeHash> seen;
        for (; !it.isDone(); it.next()) {
            orvane::Node node = it.item();
            if (!node.hasFn(orvane::Fn::NurbsSurface) && !node.hasFn(orvane::Fn::Mesh)) continue;
            // One sample holds every instance of its node.
            if (!seen.insert(node).second) continue;
            Shape& shape = shapes[node];
            if (shape.changed) continue;
            orvane::DagPath path;
            if (!ok(it.getPath(path))) continue;
            RibObject* taken = nullptr;
            if (!shape.first) {
                shape.first = std::make_unique<RibObject>(path);
                taken = shape.first.get();
            } else {
                if (scratch)
                    scratch->capture(path, shape.first.get());
                else
                    scratch = std::make_unique<RibObject>(path, shape.first.get());
                taken = scratch.get();
                if (shape.first->shapeDiffers(*scratch) != 0) shape.changed = true;
            }
            if (!taken->hidden) shape.shown = true;
        }
    };

    // The same samples as the frame loop takes: the first frame, then each frame's sample ahead.
    sampleAt(settings.startFrame);
    for (long long f = settings.startFrame; f <= settings.endFrame; f += step) {
        const long long ahead = f + step;
        if (ahead > INT_MAX) break;
        if (sampleAhead || ahead <= settings.endFrame) sampleAt(static_cast<int>(ahead));
    }

    std::unordered_set<orvane::Node, orvane::NodeHash> unchanged;
    for (const auto& [node, shape] : shapes)
        if (!shape.changed && shape.shown && shape.first && shape.first->data)
            unchanged.insert(node);
    return unchanged;
}

int RibTranslator::writeObjectArchive(
    const String& fileName, const std::unordered_set<orvane::Node, orvane::NodeHash>& shapes,
    bool& streamOpen) {
    std::vector<RibObject*> samples;
    RibTableIterator it;
    for (it.reset(objectTable.get()); !it.isDone();) {
        RibNode* entry = it.next();
        RibObject* first = entry->firstSample();
        // Further instances share their root's sample.
        if (entry->source || !first || !first->data || first->kind == RibKindLight) continue;
        if (shapes.count(entry->path.node()) != 0) samples.push_back(first);
    }
    if (samples.empty()) return 0;

    beginStream(fileName, streamOpen);
    for (RibObject* sample : samples) {
        sample->define();
        sample->emitted = 1;
        sample->archived = true;
    }
    RiEnd();
    streamOpen = false;
    orvane::notifyFileWritten(fileName);
    return static_cast<int>(samples.size());
}
