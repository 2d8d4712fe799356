// Scene node records: one time sample of an exported DAG node, and the visibility rule.
#pragma once

#include <memory>
#include <vector>

#include "host/host_api.h"
#include "ri/ri.h"
#include "shapes/rib_data.h"

// True when the node at the end of path has "visibility" on and "intermediateObject" off, read at
// the host's current time.
bool isNodeVisible(const orvane::DagPath& path);
bool isNodeVisible(const orvane::Node& node);
// True when isNodeVisible holds for the path's node and every ancestor up to its top-level node.
bool isPathVisible(const orvane::DagPath& path);

// One time sample of a node: its kind, the visibility and world matrix of every instance, the
// handle of its object definition and its data. All instances of a node share its samples, so
// whatever differs between them is kept by instance number. Each sample has one holder at a time
// (its table entry, or whoever compares samples outside a table) and owns its matrices and data.
class RibObject {
  public:
    // Captures the node at the end of path at the host's current time. Throws orvane::String for
    // an ill-defined NURBS surface.
    // `like`, when given, is another sample of the same node, whose mesh vertices the capture may
    // take instead of finding them again.
    explicit RibObject(const orvane::DagPath& path, const RibObject* like = nullptr);
    virtual ~RibObject();
    // Captures the node at the end of path again, as the constructor does, into this sample's
    // arrays: a table that drops its oldest sample refills it instead of allocating a new one.
    // Throws as the constructor does, leaving the sample to be discarded.
    void capture(const orvane::DagPath& path, const RibObject* like = nullptr);
    RibObject(const RibObject&) = delete;
    RibObject& operator=(const RibObject&) = delete;

    // The world matrix of one instance (the identity for an instance this sample has no matrix of).
    orvane::Matrix matrix(unsigned instance) const;
    // True when that instance's path, or one of its ancestors, was invisible or an intermediate
    // object; also for an instance the sample does not know.
    bool isHidden(unsigned instance) const;
    // 1 when the two samples' matrices of instance differ, else 0 (also when either has none).
    int transformDiffers(const RibObject& other, unsigned instance) const;
    // 1 when both have data and the data are not equal, else 0.
    int shapeDiffers(const RibObject& other) const;

    // An object definition: RiObjectBegin, the data's request, RiObjectEnd; sets objectHandle.
    // A light writes its light source in place instead. Trims are not part of a definition, and
    // emitted is left to the caller. Nothing is written for a sample without data.
    void define();
    // The RiTrimCurve of a trimmed NURBS surface; nothing for any other sample.
    void writeTrims();
    // The sample in place: trims, then the geometry.
    void writeInline();
    // The sample as an instance of its definition: trims, then RiObjectInstance (a light writes
    // its light source). Never to be used inside a motion block.
    void writeInstance();
    // A light's source at the place of one of its instances; nothing for other kinds.
    void writeLight(unsigned instance);
    // The handle of the light source last written for that instance; null for other kinds.
    RtLightHandle lightHandle(unsigned instance) const;

    int kind = 0;
    int emitted = 0;
    // Defined in the run's archive of unchanged objects, which every file of the run reads: the
    // definition and its handle outlive the file.
    bool archived = false;
    // Every instance was hidden: nothing of this sample is shown, so it needs no definition.
    bool hidden = false;
    std::vector<orvane::Matrix> matrices;  // by instance number
    std::vector<bool> hiddenInstances;     // by instance number, as isHidden reads them
    RtObjectHandle objectHandle = nullptr;
    std::unique_ptr<RibData> data;
};
