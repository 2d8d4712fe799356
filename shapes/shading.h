// Shading lookups on the host scene: which shading group an exported path belongs to, the surface
// shader feeding it, the lights it ignores and a shader's colour. They read the host at its
// current time and keep nothing.
#pragma once

#include "host/host_api.h"

// The first renderable-only set the path belongs to, or the null node.
orvane::Node findShadingGroup(const orvane::DagPath& path);
// The one node feeding the group's "surfaceShader", or the null node; writes "Error getting
// shader\n" to standard error when the group has that attribute but not exactly one source.
orvane::Node findSurfaceShader(const orvane::Node& group);
// Appends the node feeding each connected element of "ignoredLights", in physical order.
void findIgnoredLights(const orvane::Node& group, orvane::NodeArray& lights);
// The colour of a Lambert, Blinn or Phong shader; false (colour untouched) for anything else.
bool shaderColor(const orvane::Node& shader, orvane::Color& colour);
