// orvane convert: import a model file and save it as a scene file that can be edited by hand.
#include <charconv>
#include <iostream>

#include "app/arguments.h"
#include "app/commands.h"
#include "host/import/isolated_import.h"
#include "host/import/scene_import.h"
#include "host/scene_file.h"

namespace orvane::app {

namespace {

// Loads a model or a scene file into the current scene and saves it again as a scene file. The
// words are checked first, then the input is read, then the output is written, so a usage error
// leaves the scene untouched. The opening step is shared with the export and farm commands.
const char* const Help =
    "usage: orvane convert MODEL -o SCENE [--buffer-above N]\n"
    "\n"
    "Imports MODEL (glTF, FBX, Collada, OBJ, 3DS, PLY or another format assimp reads) and saves\n"
    "it as the scene file SCENE. A model without a camera or light gets one of each. MODEL may\n"
    "also be a scene file, to write it again with or without binary buffers.\n"
    "\n"
    "  -o, --output SCENE        the scene file to write (- for standard output)\n"
    "  --buffer-above N          arrays of more than N elements (points, normals, indices,\n"
    "                            numbers) go to a binary buffer beside SCENE, named like it\n"
    "                            with .bin for .json; by default every array is written as text\n"
    "  -h, --help                show this help\n"
    "\n"
    "Exit status: 0 when the scene was written, 1 when it failed, 2 for a usage error.\n";

}  // namespace

// One call to canImport decides both what gets protected and which reader runs. The protection is
// registered before reading, so it is in place by the time a caller writes.
bool openScene(Scene& scene, const std::string& fileName, std::string& error) {
    // What is read must survive the run: no output may be written over it.
    const bool model = canImport(fileName);
    protectFromOutput(fileName, model ? "the model being read" : "the scene file being read");
    if (!model)
        protectFromOutput(bufferFileFor(fileName), "the buffer file of the scene being read");
    // Models are read in a child process: a damaged one must not take the program down.
    return model ? importSceneIsolated(scene, fileName, error) : loadScene(scene, fileName, error);
}

int runConvert(const std::vector<std::string>& args) {
    Arguments parsed;
    std::string error;
    if (!parseArguments(args,
                        {{{"-o", "--output"}}, {{"--buffer-above"}}, {{"-h", "--help"}, false}},
                        parsed, error))
        return usageError("convert", error);
    if (parsed.has("help")) {
        std::cout << Help;
        return 0;
    }
    if (parsed.positionals.size() != 1) return usageError("convert", "give one model file");
    auto output = parsed.value("output");
    if (!output || output->empty())
        return usageError("convert", "give the scene file to write with -o SCENE");
    if (*output == "-") output = "/dev/stdout";
    // Sends the closing "wrote" line to standard error, so that it does not end up inside a scene
    // written to standard output. The swap stays for the rest of the run.
    if (namesStandardOutput(*output)) std::cout.rdbuf(std::cerr.rdbuf());
    SaveOptions save;
    if (const auto above = parsed.value("buffer-above")) {
        const char* end = above->data() + above->size();
        // The number goes straight into the save options, which keep their default without the
        // option. Parsing must reach the end of the text: "12k" reads as 12 but stops at 'k' and
        // is refused.
        const auto [stop, ec] = std::from_chars(above->data(), end, save.bufferAbove);
        if (above->empty() || ec != std::errc() || stop != end)
            return usageError(
                "convert",
                "--buffer-above takes a number of elements from 0, got \"" + *above + "\"");
    }
    Scene& scene = Scene::current();
    // A failed read skips the save, so no output is written from a half-read scene.
    if (!openScene(scene, parsed.positionals.front(), error) ||
        !saveScene(scene, *output, save, error)) {
        std::cerr << "orvane: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << *output << "\n";
    return 0;
}

}  // namespace orvane::app
