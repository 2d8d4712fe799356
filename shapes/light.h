// One time sample of a light, written as a standard RenderMan light shader in world space.
#pragma once

#include <vector>

#include "host/host_api.h"
#include "ri/ri.h"
#include "shapes/rib_data.h"

// Captures the light node's type, colour, intensity and cone once, and the place of every one of
// its instances, since an instanced light shines from each of its paths.
class RibLightData : public RibData {
  public:
    enum LightType { None = 0, Ambient = 1, Distant = 2, PointLight = 3, Spot = 4 };

    // Where one instance of the light stands and aims, in world space, and the handle of the
    // light source last written for it (null until then).
    struct Placement {
        RtPoint from = {0, 0, 0};
        RtPoint to = {0, 0, 0};
        RtLightHandle handle = nullptr;
    };

    explicit RibLightData(const orvane::DagPath& light);
    // The light source of the instance it was captured from.
    void write() override;
    // RiLightSource by type at the place of one instance; stores the returned handle in that
    // instance's placement and in `handle`. Nothing for a light of no known type, or an instance
    // the sample has no place of.
    void writeInstance(unsigned instance);
    // The handle last written for an instance; null when none was, or for an unknown instance.
    RtLightHandle instanceHandle(unsigned instance) const;
    // Lights never deform.
    bool equals(const RibData& other) const override;
    int kind() const override { return RibKindLight; }

    RtInt lightType = None;
    RtColor lightColor = {0, 0, 0};
    RtFloat intensity = 0;
    RtFloat coneAngle = 0;
    RtFloat coneDeltaAngle = 0;
    RtFloat beamDistribution = 0;
    // The place of the captured path.
    RtPoint from = {0, 0, 0};
    RtPoint to = {0, 0, 0};
    // The handle last written, of whichever instance.
    RtLightHandle handle = nullptr;
    // The captured path's instance number, and the places of all instances by instance number.
    unsigned capturedInstance = 0;
    std::vector<Placement> placements;
};
