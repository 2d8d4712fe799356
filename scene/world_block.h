// The RIB world block: the lights, then the shapes in attribute blocks along the DAG.
#pragma once

#include "host/host_api.h"
#include "scene/object_table.h"

// Which motion blocks the world block writes, and the time of their second sample in frames
// after the frame being written.
struct WorldMotion {
    bool motionBlur = false;  // transform motion of moving objects
    int geometryMotion = 0;   // geometry motion of deforming shapes
    double secondSampleTime = 1.0;
};

// RiWorldBegin, every visible light instance as a light source, then every visible shape of the
// table with its hierarchy, shading and motion blocks, and RiWorldEnd. The shading is read from
// the host at its current time. attributeDepth counts the blocks open and is 0 again at the
// end. Always success.
orvane::Status writeWorld(RibObjectTable& objectTable, const WorldMotion& motion,
                          int& attributeDepth);
// Closes the attribute blocks of previous below the nodes it shares with current, then opens one
// per node of current below them (its name, and a transform's local matrix).
void writeHierarchy(const orvane::DagPath& current, const orvane::DagPath& previous,
                    int& attributeDepth);
