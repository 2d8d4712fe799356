// Finding things in the current scene for the orvane subcommands.
#pragma once

#include <optional>
#include <string>

#include "host/scene.h"

namespace orvane::app {

// The camera named by a camera shape or a transform above one, by name or |path; nullopt when
// there is none of that name or it is not a camera.
std::optional<DagPath> findCamera(const Scene& scene, const std::string& nameOrPath);

// The render range from defaultRenderGlobals: its startFrame and endFrame when "animation" is on,
// else the current frame alone.
void renderRange(const Scene& scene, double& start, double& end);

}  // namespace orvane::app
