/*
 * Captures a light once and writes it as a RenderMan light source for whichever of its instances
 * is asked for. The constructor reads colour, intensity, type and cone from the host and works out
 * a world-space place for each path to the light node. Writing then uses only those stored values,
 * picks the shader by type, and leaves the returned handle with the instance, where it can be
 * looked up until the next write of that instance replaces it.
 */
#include "shapes/light.h"

#include <algorithm>
#include <cmath>

namespace {

// Lights shine down their local -Z axis; "to" stays one unit away whatever the scale.
RibLightData::Placement placementOf(const orvane::Matrix& world) {
    // Only the aim is normalised. For a light at (1, 2, 3) with no rotation and a scale of 5, the
    // aim (0, 0, -5) becomes (0, 0, -1), so `to` is (1, 2, 2).
    orvane::Vector position = orvane::TransformationMatrix(world).translation(orvane::Space::World);
    orvane::Vector aim = orvane::transformDirection(orvane::Vector{0, 0, -1}, world);
    double length = std::sqrt(aim.x * aim.x + aim.y * aim.y + aim.z * aim.z);
    aim = {aim.x / length, aim.y / length, aim.z / length};
    RibLightData::Placement place;
    place.from[0] = static_cast<RtFloat>(position.x);
    place.from[1] = static_cast<RtFloat>(position.y);
    place.from[2] = static_cast<RtFloat>(position.z);
    place.to[0] = static_cast<RtFloat>(position.x + aim.x);
    place.to[1] = static_cast<RtFloat>(position.y + aim.y);
    place.to[2] = static_cast<RtFloat>(position.z + aim.z);
    return place;
}

}  // namespace

RibLightData::RibLightData(const orvane::DagPath& light) {
    orvane::LightFn fn(light);
    orvane::Color colour = fn.color();
    lightColor[0] = colour.r;
    lightColor[1] = colour.g;
    lightColor[2] = colour.b;
    intensity = fn.intensity();

    orvane::DagPathArray paths;
    orvane::DagNodeFn(light.node()).getAllPaths(paths);
    // The index in `placements` serves as the instance number everywhere in this class, so the
    // order of the paths must be kept.
    placements.reserve(paths.size());
    for (const orvane::DagPath& path : paths)
        placements.push_back(placementOf(path.inclusiveMatrix()));
    capturedInstance = light.instanceNumber();
    // An instance number beyond the paths found takes its place from the captured path itself.
    // That place goes to `from` and `to` only and is not added to `placements`.
    const Placement own = capturedInstance < placements.size()
                              ? placements[capturedInstance]
                              : placementOf(light.inclusiveMatrix());
    std::copy(own.from, own.from + 3, from);
    std::copy(own.to, own.to + 3, to);

    if (light.hasFn(orvane::Fn::AmbientLight)) {
        lightType = Ambient;
    } else if (light.hasFn(orvane::Fn::DirectionalLight)) {
        lightType = Distant;
    } else if (light.hasFn(orvane::Fn::PointLight)) {
        lightType = PointLight;
    } else if (light.hasFn(orvane::Fn::SpotLight)) {
        lightType = Spot;
        orvane::SpotLightFn spot(light);
        // RenderMan measures the cone angle from the axis to the edge, so a full cone of 0.8 is
        // passed as 0.4.
        coneAngle = static_cast<RtFloat>(spot.coneAngle() / 2);
        coneDeltaAngle = static_cast<RtFloat>(spot.penumbraAngle() / 2);
        beamDistribution = static_cast<RtFloat>(spot.dropOff());
    }
}

void RibLightData::write() { writeInstance(capturedInstance); }

void RibLightData::writeInstance(unsigned instance) {
    if (instance >= placements.size()) return;
    Placement& place = placements[instance];
    RtLightHandle written = nullptr;
    // The arguments are token and pointer pairs ended by RI_NULL. Each type passes only the
    // placement its shader takes: none for ambient, `from` for a point light, both points for
    // distant and spot.
    switch (lightType) {
        case Ambient:
            written = RiLightSource(RI_AMBIENTLIGHT, RI_INTENSITY, &intensity, RI_LIGHTCOLOR,
                                    lightColor, RI_NULL);
            break;
        case Distant:
            written = RiLightSource(RI_DISTANTLIGHT, RI_INTENSITY, &intensity, RI_LIGHTCOLOR,
                                    lightColor, RI_FROM, place.from, RI_TO, place.to, RI_NULL);
            break;
        case PointLight:
            written = RiLightSource(RI_POINTLIGHT, RI_INTENSITY, &intensity, RI_LIGHTCOLOR,
                                    lightColor, RI_FROM, place.from, RI_NULL);
            break;
        case Spot:
            written = RiLightSource(RI_SPOTLIGHT, RI_INTENSITY, &intensity, RI_LIGHTCOLOR,
                                    lightColor, RI_FROM, place.from, RI_TO, place.to, RI_CONEANGLE,
                                    &coneAngle, RI_CONEDELTAANGLE, &coneDeltaAngle,
                                    RI_BEAMDISTRIBUTION, &beamDistribution, RI_NULL);
            break;
        default:
            return;
    }
    place.handle = written;
    handle = written;
}

RtLightHandle RibLightData::instanceHandle(unsigned instance) const {
    return instance < placements.size() ? placements[instance].handle : nullptr;
}

bool RibLightData::equals(const RibData&) const { return true; }
