// Shading lookups (findShadingGroup, findSurfaceShader, findIgnoredLights, shaderColor) are
// static operations of RibNode, declared in scene/object_table.h and implemented in shading.cpp.
#pragma once

#include "scene/object_table.h"
