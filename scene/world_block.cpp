// The RIB world block: the lights, then the shapes in attribute blocks along the DAG.
#include "scene/world_block.h"

#include <string>

#include "ri/ri.h"
#include "scene/records.h"
#include "shapes/shading.h"

namespace {

void toRtMatrix(const orvane::Matrix& m, RtMatrix out) { m.get(out); }

void writeTransformMotion(const RibObject& first, const RibObject& second, unsigned instance,
                          double sampleTime) {
    RtMatrix a, b;
    toRtMatrix(first.matrix(instance), a);
    toRtMatrix(second.matrix(instance), b);
    RiMotionBegin(2, 0.0, sampleTime);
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
void writeGeometryMotion(RibObject& first, RibObject& second, double sampleTime) {
    first.writeTrims();
    RiMotionBegin(2, 0.0, sampleTime);
    if (first.data) first.data->write();
    if (second.data) second.data->write();
    RiMotionEnd();
}

}  // namespace

orvane::Status writeWorld(RibObjectTable& objectTable, const WorldMotion& motion,
                          int& attributeDepth) {
    attributeDepth = 0;
    RiWorldBegin();

    // Light sources carry world-space positions, so they stand before any attribute block. Every
    // visible instance of a light is a light source of its own, at its own place.
    int lightCount = 0;
    RibTableIterator it;
    it.reset(&objectTable);
    while (!it.isDone()) {
        RibNode* entry = it.next();
        RibObject* sample = entry->firstSample();
        if (!sample || sample->kind != RibKindLight) continue;
        const unsigned instance = entry->path.instanceNumber();
        if (sample->isHidden(instance)) continue;
        sample->writeLight(instance);
        sample->emitted = 1;
        ++lightCount;
    }
    if (lightCount != 0) RiSurface(RI_PLASTIC, RI_NULL);

    // The motion blocks hold the two samples at their own times, in frames from the frame being
    // written; the renderer blurs over the part of that motion that the shutter lets through.
    const double sampleTime = motion.secondSampleTime;
    orvane::DagPath previous;
    orvane::DagIterator dag;
    for (dag.next(); !dag.isDone(); dag.next()) {
        const orvane::Node node = dag.item();
        if (!isNodeVisible(node)) {
            dag.prune();
            continue;
        }
        // Only shapes are written here (lights above); a path is as long as its node is deep, so
        // taking one for every transform would make a deep chain cost the square of its depth.
        if (!node.hasFn(orvane::Fn::NurbsSurface) && !node.hasFn(orvane::Fn::Mesh)) continue;
        orvane::DagPath path;
        dag.getPath(path);
        RibNode* entry = objectTable.find(path);
        if (!entry) continue;
        RibObject* first = entry->firstSample();
        const unsigned instance = path.instanceNumber();
        if (!first || first->isHidden(instance) || first->kind == RibKindLight) continue;

        writeHierarchy(path, previous, attributeDepth);
        previous = path;

        orvane::Node group = findShadingGroup(entry->path);
        orvane::NodeArray ignored;
        findIgnoredLights(group, ignored);
        for (const orvane::Node& light : ignored) {
            RibNode* lightEntry = objectTable.findByNode(light);
            if (!lightEntry || !lightEntry->firstSample()) continue;
            // Every instance of the light shines, so every one is switched off; one not written
            // in this world block has no handle.
            const RibObject& lightSample = *lightEntry->firstSample();
            for (unsigned i = 0; i < lightSample.matrices.size(); ++i)
                if (RtLightHandle handle = lightSample.lightHandle(i))
                    RiIlluminate(handle, RI_FALSE);
        }

        // The shader and its colour are read now, with the host at the frame being written, not
        // from the samples, the latest of which lies a step ahead.
        orvane::Node shader = findSurfaceShader(group);
        if (!shader.isNull()) {
            orvane::Fn type = shader.apiType();
            if (type == orvane::Fn::Lambert)
                RiSurface(RI_MATTE, RI_NULL);
            else if (type == orvane::Fn::Blinn || type == orvane::Fn::Phong)
                RiSurface(RI_PLASTIC, RI_NULL);
        }
        orvane::Color shaderColour;
        if (shaderColor(shader, shaderColour)) {
            RtColor colour = {shaderColour.r, shaderColour.g, shaderColour.b};
            RiColor(colour);
        }

        RibObject* second = entry->secondSample();
        if (motion.motionBlur && entry->moving == 1 && second)
            writeTransformMotion(*first, *second, instance, sampleTime);

        if (motion.geometryMotion != 0 && entry->deforming == 1 && second)
            writeGeometryMotion(*first, *second, sampleTime);
        else
            writeSample(*first);
    }

    for (; attributeDepth > 0; --attributeDepth) RiAttributeEnd();
    RiWorldEnd();
    return orvane::Status::Success;
}

void writeHierarchy(const orvane::DagPath& current, const orvane::DagPath& previous,
                    int& attributeDepth) {
    // Closes the blocks of previous below the nodes the two paths share, then opens the blocks of
    // current below them, deepest last. Done in one pass rather than by recursion, so that a deep
    // hierarchy neither exhausts the stack nor copies a path per level.
    if (previous.isValid() && current == previous) return;
    const unsigned shared = current.sharedLength(previous);
    for (unsigned open = previous.isValid() ? previous.length() : 0; open > shared; --open) {
        RiAttributeEnd();
        --attributeDepth;
    }

    orvane::DagPath path = current.prefix(shared);
    for (unsigned depth = shared; depth < current.length(); ++depth) {
        path.push(current.nodeAt(depth));
        RiAttributeBegin();
        std::string name = orvane::DependNodeFn(path.node()).name().str();
        RtString names[1] = {name.data()};
        RiAttribute(RI_IDENTIFIER, RI_NAME, names, RI_NULL);
        if (path.hasFn(orvane::Fn::Transform)) {
            // The local matrix is the node's own: a function set of the path would copy it.
            RtMatrix local;
            toRtMatrix(orvane::TransformFn(path.node()).transformation().asMatrix(), local);
            RiConcatTransform(local);
        }
        ++attributeDepth;
    }
}
