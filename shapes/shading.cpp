/*
 * Follows connections in the host scene from an exported path to its shading. The path leads to a
 * set, the set to the node feeding its surface shader and to the nodes feeding its ignored lights,
 * and the shader node to a colour. A null node stands for nothing found, and the later steps
 * accept it, so a caller can pass one result straight to the next.
 */
#include "shapes/shading.h"

#include <cstdio>

orvane::Node findShadingGroup(const orvane::DagPath& path) {
    orvane::SelectionList list;
    list.add(path);
    orvane::NodeArray sets;
    orvane::getAssociatedSets(list, sets);
    for (const orvane::Node& set : sets)
        if (orvane::SetFn(set).restriction() == orvane::SetRestriction::RenderableOnly) return set;
    return orvane::Node();
}

orvane::Node findSurfaceShader(const orvane::Node& group) {
    if (group.isNull()) return orvane::Node();
    orvane::Plug plug = orvane::DependNodeFn(group).findPlug("surfaceShader");
    if (plug.isNull()) return orvane::Node();
    orvane::PlugArray sources;
    // The flags ask for the plugs feeding this one, not for those it feeds.
    plug.connectedTo(sources, true, false);
    if (sources.size() == 1) return sources[0].node();
    std::fputs("Error getting shader\n", stderr);
    return orvane::Node();
}

void findIgnoredLights(const orvane::Node& group, orvane::NodeArray& lights) {
    if (group.isNull()) return;
    orvane::Plug plug = orvane::DependNodeFn(group).findPlug("ignoredLights");
    if (plug.isNull() || !plug.isArray()) return;
    unsigned count = plug.numConnectedElements();
    // The index runs over connected elements, so unconnected ones are not visited.
    for (unsigned i = 0; i < count; ++i) {
        orvane::PlugArray sources;
        plug.connectionByPhysicalIndex(i).connectedTo(sources, true, false);
        // An element connected only as a source feeds no light.
        if (!sources.empty()) lights.push_back(sources[0].node());
    }
}

bool shaderColor(const orvane::Node& shader, orvane::Color& colour) {
    if (shader.isNull()) return false;
    switch (shader.apiType()) {
        case orvane::Fn::Lambert:
            colour = orvane::LambertShaderFn(shader).color();
            return true;
        case orvane::Fn::Blinn:
            colour = orvane::BlinnShaderFn(shader).color();
            return true;
        case orvane::Fn::Phong:
            colour = orvane::PhongShaderFn(shader).color();
            return true;
        default:
            return false;
    }
}
