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

// The frames an export writes, read the way the translator reads the render settings: with
// "animation" on, startFrame to endFrame (in the scene's time unit, truncated) stepping by
// byFrameStep (truncated, at least 1), or the playback range stepping by 1 when "animationRange"
// is not 0; with it off the current frame alone.
struct RenderFrames {
    bool animation = false;
    int first = 1, last = 1, step = 1;
    int padding = 4;  // "extensionPadding": the digits of padded frame numbers, at most 99
};
RenderFrames renderFrames(const Scene& scene);

// Sets the render settings so that an export writes frames first to last stepping by step, and
// turns "animation" on. False with a message when the scene has no render settings to change.
[[nodiscard]] bool setRenderFrames(Scene& scene, int first, int last, int step, std::string& error);

// The file a per-frame export writes for `frame`: the frame number, padded to `padding` digits
// when `pad` is set, goes before a trailing ".rib.gz" or ".rib", or at the end after a '.'.
std::string perFrameFileName(const std::string& output, int frame, bool pad, int padding);

// The value of `key` in a translator options string ("k=v;..."; the last entry wins), read as a
// whole number; nullopt when the key is not there.
std::optional<int> optionValue(const std::string& options, const std::string& key);

}  // namespace orvane::app
