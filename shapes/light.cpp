#include "shapes/light.h"

#include <cmath>

RibLightData::RibLightData(const orvane::DagPath& light) {
    orvane::LightFn fn(light);
    orvane::Color colour = fn.color();
    lightColor[0] = colour.r;
    lightColor[1] = colour.g;
    lightColor[2] = colour.b;
    intensity = fn.intensity();

    orvane::Matrix world = light.inclusiveMatrix();
    orvane::Vector position = orvane::TransformationMatrix(world).translation(orvane::Space::World);
    // Lights shine down their local -Z axis; "to" stays one unit away whatever the scale.
    orvane::Vector aim = orvane::transformDirection(orvane::Vector{0, 0, -1}, world);
    double length = std::sqrt(aim.x * aim.x + aim.y * aim.y + aim.z * aim.z);
    aim = {aim.x / length, aim.y / length, aim.z / length};
    from[0] = static_cast<RtFloat>(position.x);
    from[1] = static_cast<RtFloat>(position.y);
    from[2] = static_cast<RtFloat>(position.z);
    to[0] = static_cast<RtFloat>(position.x + aim.x);
    to[1] = static_cast<RtFloat>(position.y + aim.y);
    to[2] = static_cast<RtFloat>(position.z + aim.z);

    if (light.hasFn(orvane::Fn::AmbientLight)) {
        lightType = Ambient;
    } else if (light.hasFn(orvane::Fn::DirectionalLight)) {
        lightType = Distant;
    } else if (light.hasFn(orvane::Fn::PointLight)) {
        lightType = PointLight;
    } else if (light.hasFn(orvane::Fn::SpotLight)) {
        lightType = Spot;
        orvane::SpotLightFn spot(light);
        coneAngle = static_cast<RtFloat>(spot.coneAngle() / 2);
        coneDeltaAngle = static_cast<RtFloat>(spot.penumbraAngle() / 2);
        beamDistribution = static_cast<RtFloat>(spot.dropOff());
    }
}

void RibLightData::write() {
    switch (lightType) {
        case Ambient:
            handle = RiLightSource(RI_AMBIENTLIGHT, RI_INTENSITY, &intensity, RI_LIGHTCOLOR,
                                   lightColor, RI_NULL);
            break;
        case Distant:
            handle = RiLightSource(RI_DISTANTLIGHT, RI_INTENSITY, &intensity, RI_LIGHTCOLOR,
                                   lightColor, RI_FROM, from, RI_TO, to, RI_NULL);
            break;
        case PointLight:
            handle = RiLightSource(RI_POINTLIGHT, RI_INTENSITY, &intensity, RI_LIGHTCOLOR,
                                   lightColor, RI_FROM, from, RI_NULL);
            break;
        case Spot:
            handle =
                RiLightSource(RI_SPOTLIGHT, RI_INTENSITY, &intensity, RI_LIGHTCOLOR, lightColor,
                              RI_FROM, from, RI_TO, to, RI_CONEANGLE, &coneAngle, RI_CONEDELTAANGLE,
                              &coneDeltaAngle, RI_BEAMDISTRIBUTION, &beamDistribution, RI_NULL);
            break;
        default:
            break;
    }
}

bool RibLightData::equals(const RibData&) const { return true; }
