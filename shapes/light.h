// One time sample of a light, written as a standard RenderMan light shader in world space.
#pragma once

#include "host/host_api.h"
#include "ri/ri.h"
#include "scene/rib_data.h"

class RibLightData : public RibData {
public:
    enum LightType { None = 0, Ambient = 1, Distant = 2, PointLight = 3, Spot = 4 };

    explicit RibLightData(const orvane::DagPath& light);
    // RiLightSource by type; stores the returned handle. A light of no known type writes nothing.
    void write() override;
    // Lights never deform.
    bool equals(const RibData& other) const override;
    int kind() const override { return RibKindLight; }

    RtInt lightType = None;
    RtColor lightColor = {0, 0, 0};
    RtFloat intensity = 0;
    RtFloat coneAngle = 0;
    RtFloat coneDeltaAngle = 0;
    RtFloat beamDistribution = 0;
    RtPoint from = {0, 0, 0};
    RtPoint to = {0, 0, 0};
    RtLightHandle handle = nullptr;
};
