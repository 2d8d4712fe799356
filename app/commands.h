// The subcommands of the orvane program. Each gets the words after its own name and returns the
// exit status: 0 on success, 1 on failure, 2 for a usage error.
#pragma once

#include <string>
#include <vector>

#include "host/scene.h"

namespace orvane::app {

int runExport(const std::vector<std::string>& args);
int runInfo(const std::vector<std::string>& args);
int runTranslators(const std::vector<std::string>& args);
int runConvert(const std::vector<std::string>& args);
int runRender(const std::vector<std::string>& args);
int runFarm(const std::vector<std::string>& args);

// Reads a scene: a model file assimp reads (glTF, FBX, Collada, OBJ, 3DS, PLY ...) is imported,
// anything else is loaded as a scene file. False with a message naming the file.
[[nodiscard]] bool openScene(Scene& scene, const std::string& fileName, std::string& error);

// Whether the file `path` names is where standard output goes (/dev/stdout, or the file that
// standard output was sent to): the program's own messages must then go to standard error.
bool namesStandardOutput(const std::string& path);

// Usage errors: "orvane <command>: <message>" and a pointer to --help, on stderr; returns 2.
int usageError(const std::string& command, const std::string& message);

}  // namespace orvane::app
