#include "scene/records.h"

#include <algorithm>
#include <unordered_map>

#include "shapes/light.h"
#include "shapes/mesh.h"
#include "shapes/nurbs_surface.h"

namespace {

bool plugIsOn(const orvane::DependNodeFn& node, const char* attribute, bool fallback) {
    bool value = fallback;
    node.findPlug(attribute).getValue(value);
    return value;
}

}  // namespace

bool isNodeVisible(const orvane::DagPath& path) { return isNodeVisible(path.node()); }

bool isNodeVisible(const orvane::Node& dagNode) {
    orvane::DependNodeFn node(dagNode);
    return plugIsOn(node, "visibility", true) && !plugIsOn(node, "intermediateObject", false);
}

bool isPathVisible(const orvane::DagPath& path) {
    orvane::DagPath walk = path;
    for (;;) {
        if (!isNodeVisible(walk)) return false;
        if (walk.length() <= 1) return true;
        walk.pop();
    }
}

RibObject::RibObject(const orvane::DagPath& path, const RibObject* like) { capture(path, like); }

void RibObject::capture(const orvane::DagPath& path, const RibObject* like) {
    kind = 0;
    emitted = 0;
    archived = false;
    objectHandle = nullptr;
    orvane::Node node = path.node();
    orvane::DagPathArray paths;
    orvane::DagNodeFn(node).getAllPaths(paths);
    const auto matrixCount = static_cast<unsigned>(paths.size());
    matrices.resize(matrixCount);
    orvane::inclusiveMatrices(paths, matrices.data());

    // Each instance is shown or hidden by its own path: one under a hidden group does not hide
    // the others.
    hiddenInstances.resize(matrixCount);
    if (matrixCount == 1) {
        hiddenInstances[0] = !isPathVisible(paths[0]);
    } else {
        // The instances share their ancestors, so each node's own switches are read once: a node
        // of n instances under deep groups costs n paths, not n times the depth in attribute
        // lookups.
        std::unordered_map<orvane::Node, bool, orvane::NodeHash> nodeVisible;
        for (unsigned i = 0; i < matrixCount; ++i) {
            bool visible = true;
            for (orvane::DagPath walk = paths[i]; visible;) {
                const auto [entry, added] = nodeVisible.try_emplace(walk.node(), true);
                if (added) entry->second = isNodeVisible(walk);
                visible = entry->second;
                if (walk.length() <= 1) break;
                walk.pop();
            }
            hiddenInstances[i] = !visible;
        }
    }
    hidden =
        std::find(hiddenInstances.begin(), hiddenInstances.end(), false) == hiddenInstances.end();

    // A surface or a mesh refills the arrays of the data it had, which is of the same node.
    if (node.hasFn(orvane::Fn::NurbsSurface)) {
        kind = RibKindSurface;
        if (auto* surface = dynamic_cast<RibSurfaceData*>(data.get()))
            surface->capture(node);
        else
            data = std::make_unique<RibSurfaceData>(node);
    } else if (node.hasFn(orvane::Fn::Mesh)) {
        kind = RibKindMesh;
        const auto* likeMesh =
            like != nullptr ? dynamic_cast<const RibMeshData*>(like->data.get()) : nullptr;
        if (auto* mesh = dynamic_cast<RibMeshData*>(data.get()))
            mesh->capture(node, likeMesh);
        else
            data = std::make_unique<RibMeshData>(node, likeMesh);
    } else if (node.hasFn(orvane::Fn::Light)) {
        data = std::make_unique<RibLightData>(path);
        kind = RibKindLight;
    } else {
        data.reset();
    }
}

RibObject::~RibObject() = default;

orvane::Matrix RibObject::matrix(unsigned instance) const {
    if (instance >= matrices.size()) return orvane::Matrix::identity();
    return matrices[instance];
}

bool RibObject::isHidden(unsigned instance) const {
    return instance >= hiddenInstances.size() || hiddenInstances[instance];
}

int RibObject::transformDiffers(const RibObject& other, unsigned instance) const {
    // An instance one of the samples has no matrix of counts as not moving.
    if (instance >= matrices.size() || instance >= other.matrices.size()) return 0;
    return matrices[instance] != other.matrices[instance] ? 1 : 0;
}

int RibObject::shapeDiffers(const RibObject& other) const {
    if (!data || !other.data) return 0;
    return data->equals(*other.data) ? 0 : 1;
}

void RibObject::define() {
    if (!data) return;
    if (kind == RibKindLight) {
        data->write();
        return;
    }
    // Trim curves are attributes, written where the definition is used.
    objectHandle = RiObjectBegin();
    data->write();
    RiObjectEnd();
}

void RibObject::writeTrims() {
    if (!data || data->kind() != RibKindSurface) return;
    auto* surface = static_cast<RibSurfaceData*>(data.get());
    if (surface->hasTrims()) surface->writeTrims();
}

void RibObject::writeInline() {
    if (!data) return;
    writeTrims();
    data->write();
}

void RibObject::writeInstance() {
    if (!data) return;
    if (kind == RibKindLight) {
        data->write();
        return;
    }
    writeTrims();
    RiObjectInstance(objectHandle);
}

void RibObject::writeLight(unsigned instance) {
    if (kind != RibKindLight || !data) return;
    static_cast<RibLightData*>(data.get())->writeInstance(instance);
}

RtLightHandle RibObject::lightHandle(unsigned instance) const {
    if (kind != RibKindLight || !data) return nullptr;
    return static_cast<const RibLightData*>(data.get())->instanceHandle(instance);
}
