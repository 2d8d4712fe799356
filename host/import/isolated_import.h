// Importing a model in a child process, so that a model that crashes, hangs or exhausts the
// importer takes down only the child.
#pragma once

#include <string>

#include "host/scene.h"

namespace orvane {

// Like importScene, but the import runs in a child process under a time limit
// (importSecondsLimit) and a memory limit (memoryLimit), and the child sends the scene back as a
// scene file in a temporary folder that the parent reads and removes. A child that crashes,
// runs past either limit or dies in any other way fails the import with `error` naming the
// model and what happened; the scene is left untouched then. The importer's notes reach
// standard error as they would in process.
[[nodiscard]] bool importSceneIsolated(Scene& scene, const std::string& fileName,
                                       std::string& error);

}  // namespace orvane
