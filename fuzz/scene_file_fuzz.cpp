// The scene-file reader on arbitrary bytes. A text either loads or is refused with a message. A
// scene that loads either is refused by saveScene with a message (a name that no reference
// could find again) or saves to a file that loads again and saves the same, so nothing read is
// lost or changed on the way through the scene.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/scene.h"
#include "host/scene_file.h"

namespace {

[[noreturn]] void failWith(const char* what, const std::string& detail) {
    std::fprintf(stderr, "scene_file_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    orvane::Scene& scene = orvane::Scene::current();
    std::string error;
    if (!orvane::loadSceneFromText(scene, text, "input.json", error)) {
        if (error.empty()) failWith("a refused file without a message", text);
        return 0;
    }
    static const std::string file = "/tmp/scene_file_fuzz_" + std::to_string(::getpid()) + ".json";
    if (!orvane::saveScene(scene, file, error)) {
        if (error.empty()) failWith("a refused save without a message", text);
        return 0;
    }
    const std::string saved = orvane::sceneToText(scene);
    if (!orvane::loadScene(scene, file, error)) {
        failWith("a loaded scene saved to a file that does not load", error + "\n" + saved);
    }
    if (const std::string again = orvane::sceneToText(scene); again != saved) {
        failWith("a scene saved, loaded and saved again changed", saved + "\n----\n" + again);
    }
    return 0;
}
