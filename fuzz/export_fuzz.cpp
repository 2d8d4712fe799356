// Whole exports of arbitrary scene files: every text the reader accepts goes through the
// translator's writer (single-file mode, or per-frame mode for inputs of odd length). The export
// may fail, but must not crash or leak and must put the host's time back; every file it reports
// written, and after a success every file it left, must read back with the strict reader. The frame
// range is cut to a few frames so that a long animation is not mistaken for a hang. The
// translator's messages are expected; scripts/fuzz closes standard error (-close_fd_mask=2) so they
// don't drown the fuzzer's reports.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/scene.h"
#include "host/scene_file.h"
#include "plugin/translator.h"
#include "tools/rib_lint/rib_lint.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void failWith(const std::string& what) {
    std::fprintf(stderr, "export_fuzz: %s\n", what.c_str());
    std::abort();
}

void shortenRange(orvane::Scene& scene) {
    const orvane::Node globals = scene.findNode("defaultRenderGlobals");
    if (globals.isNull() || !globals.hasFn(orvane::Fn::RenderGlobals)) return;
    orvane::DependNodeFn fn(globals);
    orvane::Time start, end;
    if (!ok(fn.findPlug("startFrame").getValue(start)) ||
        !ok(fn.findPlug("endFrame").getValue(end))) {
        return;
    }
    const double first = start.as(orvane::Time::uiUnit());
    const double last = std::clamp(end.as(orvane::Time::uiUnit()), first - 1, first + 3);
    try {
        scene.set(globals, "endFrame", orvane::Time(last, orvane::Time::uiUnit()));
    } catch (const orvane::SceneError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path dir =
        fs::temp_directory_path() / ("export_fuzz_" + std::to_string(::getpid()));
    const std::string text(reinterpret_cast<const char*>(data), size);
    orvane::Scene& scene = orvane::Scene::current();
    std::string error;
    if (!orvane::loadSceneFromText(scene, text, "input.json", error)) return 0;
    shortenRange(scene);

    fs::remove_all(dir);
    fs::create_directories(dir);
    const orvane::Time before = orvane::AnimControl::currentTime();
    const bool perFrame = size % 2 == 1;
    scene.clearFilesWritten();
    orvane::Status status;
    {
        RibTranslator translator;
        status =
            translator.writer(orvane::FileObject((dir / "out.rib").string()),
                              std::string(QuilletDefaultOptions) + (perFrame ? "singleFile=0" : ""),
                              orvane::FileAccessMode::Export);
        if (translator.objectTable != nullptr) failWith("the object table outlived the run");
    }
    if (orvane::AnimControl::currentTime() != before) failWith("the host's time was not put back");
    auto readable = [](const std::string& file) {
        const riblint::Result read = riblint::lintFile(file);
        if (!read.ok) failWith(file + ": " + read.error);
    };
    // A failed run may leave its last file as far as it got; a file reported written is whole.
    for (const std::string& file : scene.filesWritten()) readable(file);
    if (ok(status)) {
        for (const auto& entry : fs::directory_iterator(dir)) readable(entry.path().string());
    }
    return 0;
}
