#include <vector>

#include "plugin/translator.h"
#include "ri/ri.h"
#include "scene/object_table.h"
#include "scene/records.h"

namespace {

void toRtMatrix(const orvane::Matrix& m, RtMatrix out) { m.get(out); }

void writeTransformMotion(const RibObject& first, const RibObject& second, unsigned instance,
                          double shutterClose) {
    RtMatrix a, b;
    toRtMatrix(first.matrix(instance), a);
    toRtMatrix(second.matrix(instance), b);
    RiMotionBegin(2, 0.0, shutterClose);
    RiTransform(a);
    RiTransform(b);
    RiMotionEnd();
}

void writeSample(RibObject& sample) {
    if (sample.objectHandle)
        sample.writeInstance();
    else
        sample.writeInline();
}

// A motion block holds one primitive per time and no attributes or instances, so both samples go
// in place and the trims stand before the block.
void writeGeometryMotion(RibObject& first, RibObject& second, double shutterClose) {
    first.writeTrims();
    RiMotionBegin(2, 0.0, shutterClose);
    if (first.data) first.data->write();
    if (second.data) second.data->write();
    RiMotionEnd();
}

}  // namespace

orvane::Status RibTranslator::writeWorld() {
    attributeDepth = 0;
    RiWorldBegin();

    // Light sources carry world-space positions, so they stand before any attribute block.
    int lightCount = 0;
    RibTableIterator it;
    it.reset(objectTable);
    while (!it.isDone()) {
        RibNode* entry = it.next();
        RibObject* sample = entry->firstSample();
        if (!sample || sample->hidden || sample->kind != RibKindLight) continue;
        sample->writeInline();
        sample->emitted = 1;
        ++lightCount;
    }
    if (lightCount != 0) RiSurface(RI_PLASTIC, RI_NULL);

    const double shutterClose = cameraSamples[0].shutterClose;
    orvane::DagPath previous;
    orvane::DagIterator dag;
    for (dag.next(); !dag.isDone(); dag.next()) {
        orvane::DagPath path;
        dag.getPath(path);
        if (!isNodeVisible(path)) {
            dag.prune();
            continue;
        }
        RibNode* entry = objectTable->find(path);
        if (!entry) continue;
        RibObject* first = entry->firstSample();
        if (!first || first->hidden || first->kind == RibKindLight) continue;

        writeHierarchy(path, previous);
        previous = path;

        orvane::Node group = RibNode::findShadingGroup(entry->path);
        orvane::NodeArray ignored;
        RibNode::findIgnoredLights(group, ignored);
        for (const orvane::Node& light : ignored) {
            RibNode* lightEntry = objectTable->findByNode(light);
            if (!lightEntry || !lightEntry->firstSample()) continue;
            // A light not written in this world block has no handle to switch off.
            RtLightHandle handle = lightEntry->firstSample()->lightHandle();
            if (handle) RiIlluminate(handle, RI_FALSE);
        }

        if (!group.isNull()) {
            orvane::Node shader = RibNode::findSurfaceShader(group);
            if (!shader.isNull()) {
                orvane::Fn type = shader.apiType();
                if (type == orvane::Fn::Lambert)
                    RiSurface(RI_MATTE, RI_NULL);
                else if (type == orvane::Fn::Blinn || type == orvane::Fn::Phong)
                    RiSurface(RI_PLASTIC, RI_NULL);
            }
        }

        if (entry->color.r != -1.0f) {
            RtColor colour = {entry->color.r, entry->color.g, entry->color.b};
            RiColor(colour);
        }

        RibObject* second = entry->secondSample();
        if (motionBlur && entry->moving == 1 && second)
            writeTransformMotion(*first, *second, entry->path.instanceNumber(), shutterClose);

        if (geometryMotion != 0 && entry->deforming == 1 && second)
            writeGeometryMotion(*first, *second, shutterClose);
        else
            writeSample(*first);
    }

    for (; attributeDepth > 0; --attributeDepth) RiAttributeEnd();
    RiWorldEnd();
    return orvane::Status::Success;
}

void RibTranslator::writeHierarchy(const orvane::DagPath& current,
                                   const orvane::DagPath& previous) {
    const unsigned n = current.length();
    unsigned m = 0;
    orvane::DagPath c = current;
    orvane::DagPath q = previous;

    if (previous.isValid()) {
        if (current == previous) return;
        m = previous.length();
        if (n <= m) {
            RiAttributeEnd();
            --attributeDepth;
            if (m > 1) q.pop();
        }
    }
    if (n >= m && n > 1) c.pop();
    if (m > 1 || n > 1) writeHierarchy(c, q);

    if (n >= m) {
        orvane::Node node = current.node();
        RiAttributeBegin();
        std::string name = orvane::DependNodeFn(node).name().str();
        RtString names[1] = {name.data()};
        RiAttribute(RI_IDENTIFIER, RI_NAME, names, RI_NULL);
        if (current.hasFn(orvane::Fn::Transform)) {
            RtMatrix local;
            toRtMatrix(orvane::TransformFn(current).transformation().asMatrix(), local);
            RiConcatTransform(local);
        }
        ++attributeDepth;
    }
}
