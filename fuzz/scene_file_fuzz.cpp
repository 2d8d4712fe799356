// The scene-file reader on arbitrary bytes. A text either loads or is refused with a message; a
// text that loads must save to a text that loads again and saves the same, so nothing read is
// lost or changed on the way through the scene.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/scene.h"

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
    const std::string saved = orvane::sceneToText(scene);
    if (!orvane::loadSceneFromText(scene, saved, "saved.json", error)) {
        failWith("a loaded scene saved to a file that does not load", error + "\n" + saved);
    }
    if (const std::string again = orvane::sceneToText(scene); again != saved) {
        failWith("a scene saved, loaded and saved again changed", saved + "\n----\n" + again);
    }
    return 0;
}
