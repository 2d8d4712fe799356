// Finding things in the current scene for the orvane subcommands.
#include "app/scene_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/scene_file.h"

namespace orvane::app {

// Looks up cameras and the render range in a scene, writes range settings into it, and works out
// file names and option values from text. A camera may be given as its own node or as a parent,
// whose first camera child is then added to the path; a name starting with '|' selects the
// instance with that full path, and otherwise the first instance is used. The range readers begin
// with the current frame and replace it only when the render globals exist and have animation on.
// The setter writes the same attributes those readers use.
std::optional<DagPath> findCamera(const Scene& scene, const std::string& nameOrPath) {
    const Node node = scene.findNode(String(nameOrPath));
    if (node.isNull() || !node.hasFn(Fn::DagNode)) return std::nullopt;
    DagPathArray paths;
    if (!ok(DagNodeFn(node).getAllPaths(paths)) || paths.empty()) return std::nullopt;
    DagPath path = paths.front();
    if (nameOrPath[0] == '|') {
        for (const DagPath& p : paths) {
            if (p.fullPathName().str() == nameOrPath) path = p;
        }
    }
    if (node.hasFn(Fn::Camera)) return path;
    DagNodeFn fn(node);
    for (unsigned i = 0; i < fn.childCount(); ++i) {
        if (fn.child(i).hasFn(Fn::Camera) && ok(path.push(fn.child(i)))) return path;
    }
    return std::nullopt;
}

void renderRange(const Scene& scene, double& start, double& end) {
    start = end = scene.currentFrame();
    const Node globals = scene.findNode("defaultRenderGlobals");
    if (globals.isNull()) return;
    DependNodeFn fn(globals);
    bool animation = false;
    fn.findPlug("animation").getValue(animation);
    if (!animation) return;
    Time first, last;
    // Both ends must be readable before either is changed, so the caller never gets a start from
    // the settings with an end from the current frame.
    if (ok(fn.findPlug("startFrame").getValue(first)) &&
        ok(fn.findPlug("endFrame").getValue(last))) {
        start = first.as(scene.timeUnit());
        end = last.as(scene.timeUnit());
    }
}

// Gives whole frames, unlike renderRange, and also takes in the playback range, the step and the
// padding.
RenderFrames renderFrames(const Scene& scene) {
    RenderFrames frames;
    const auto truncated = [](double frame) {
        // Drops the fraction toward zero, so -3.7 gives -3. The clamp comes before the cast
        // because converting a double outside the range of int is undefined.
        return static_cast<int>(std::clamp(std::trunc(frame), -2147483648.0, 2147483647.0));
    };
    frames.first = frames.last = truncated(scene.currentFrame());
    const Node globals = scene.findNode("defaultRenderGlobals");
    if (globals.isNull()) return frames;
    DependNodeFn fn(globals);
    int padding = frames.padding;
    if (ok(fn.findPlug("extensionPadding").getValue(padding)))
        frames.padding = std::min(padding, 99);
    fn.findPlug("animation").getValue(frames.animation);
    if (!frames.animation) return frames;
    short animationRange = 0;
    fn.findPlug("animationRange").getValue(animationRange);
    // Any value but 0 selects the playback range, and the step then keeps its default because
    // byFrameStep is not read.
    if (animationRange != 0) {
        frames.first = truncated(scene.playbackStart());
        frames.last = truncated(scene.playbackEnd());
        return frames;
    }
    Time first, last;
    fn.findPlug("startFrame").getValue(first);
    fn.findPlug("endFrame").getValue(last);
    frames.first = truncated(first.as(Time::uiUnit()));
    frames.last = truncated(last.as(Time::uiUnit()));
    float step = 1;
    // The step is at least 1, so a loop over the frames moves on: 2.5 gives 2, and 0.5 gives 1
    // rather than 0.
    if (ok(fn.findPlug("byFrameStep").getValue(step))) frames.step = std::max(1, truncated(step));
    return frames;
}

// Sets animationRange to 0 because renderFrames would otherwise ignore the start and end frames
// written here. Stops at the first setting that fails; those before it stay changed.
bool setRenderFrames(Scene& scene, int first, int last, int step, std::string& error) {
    const std::pair<const char*, std::string> settings[] = {
        {"defaultRenderGlobals.animation", "true"},
        {"defaultRenderGlobals.animationRange", "0"},
        {"defaultRenderGlobals.startFrame", std::to_string(first)},
        {"defaultRenderGlobals.endFrame", std::to_string(last)},
        {"defaultRenderGlobals.byFrameStep", std::to_string(step)},
    };
    for (const auto& [target, value] : settings) {
        if (!setAttributeFromText(scene, target, value, error)) return false;
    }
    return true;
}

// Puts the number before the extension: out/shot.rib with frame 7 and padding 4 gives
// out/shot.0007.rib.
std::string perFrameFileName(const std::string& output, int frame, bool pad, int padding) {
    const auto slash = output.rfind('/');
    const std::string_view name =
        std::string_view(output).substr(slash == std::string::npos ? 0 : slash + 1);
    std::string stem = output, extension;
    // A compressed file keeps its ".gz" last, as the translator names it.
    for (const char* candidate : {".rib.gz", ".rib"}) {
        const std::string_view ext(candidate);
        // Tested on the name after the last slash, so out/.rib counts as having no extension and
        // becomes out/.rib.0007.
        if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) {
            stem = output.substr(0, output.size() - ext.size());
            extension = candidate;
            break;
        }
    }
    // A negative width would make snprintf pad with blanks on the right, so it is raised to 0,
    // which adds no padding.
    const int width = pad ? std::max(padding, 0) : 0;
    char number[128];
    std::snprintf(number, sizeof number, ".%0*d", width, frame);
    return stem + number + extension;
}

// Goes through all entries, so the last one with the key wins: "a=1;b=2;a=3" gives 3 for "a". Keys
// must match exactly, blanks included, and an entry without '=' is skipped.
std::optional<int> optionValue(const std::string& options, const std::string& key) {
    std::optional<int> value;
    std::size_t at = 0;
    while (at <= options.size()) {
        const auto end = std::min(options.find(';', at), options.size());
        const std::string entry = options.substr(at, end - at);
        const auto eq = entry.find('=');
        if (eq != std::string::npos && entry.substr(0, eq) == key) {
            // The second '='-separated part, as the translator reads it.
            const auto next = entry.find('=', eq + 1);
            // Text after a second '=' is left out, so "a=1=2" is read as 1.
            value = String(entry.substr(eq + 1, next == std::string::npos ? std::string::npos
                                                                          : next - eq - 1))
                        .asInt();
        }
        at = end + 1;
    }
    return value;
}

}  // namespace orvane::app
