// Finding things in the current scene for the orvane subcommands.
#include "app/scene_lookup.h"

namespace orvane::app {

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
    if (ok(fn.findPlug("startFrame").getValue(first)) &&
        ok(fn.findPlug("endFrame").getValue(last))) {
        start = first.as(scene.timeUnit());
        end = last.as(scene.timeUnit());
    }
}

}  // namespace orvane::app
