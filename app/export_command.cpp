// orvane export: load the plug-ins and the scene, apply the command line's changes, and run a
// translator's writer.
#include <iostream>
#include <memory>

#include "app/arguments.h"
#include "app/commands.h"
#include "app/export_frames.h"
#include "app/plugins.h"
#include "app/progress.h"
#include "app/scene_lookup.h"
#include "host/limits.h"
#include "host/scene_file.h"

namespace orvane::app {

namespace {

// Takes one export from the command line to the written files. The words are checked before the
// plug-ins are loaded, the translator is looked up before the scene is opened, and the scene is
// changed before the options are joined and the frames planned. The frames then go either to
// several child processes or to the translator's writer in this one. The steps share the current
// scene, which also collects the names of the written files for the report.
constexpr const char* DefaultTranslator = "Quillet";

const char* const Help =
    "usage: orvane export SCENE -o FILE [options]\n"
    "\n"
    "Loads SCENE (a scene file, or a model file that 'orvane convert' reads), runs the\n"
    "translator's writer on it and prints each file the translator wrote.\n"
    "\n"
    "  -o, --output FILE         the file to write (the translator may add frame numbers);\n"
    "                            - or /dev/stdout: standard output, and messages go to\n"
    "                            standard error\n"
    "  --options \"k=v;...\"       translator options, after its defaults (later keys win)\n"
    "  --camera NAME             export through this camera (a camera shape or its transform,\n"
    "                            by name or |path)\n"
    "  --set node.attr=value     change an attribute before exporting (repeatable); the value\n"
    "                            is read by the attribute's type: 1.5, true, \"0 2 10\", [1, 2]\n"
    "  --plugin PATH             load only this plug-in library (a name without a slash is a\n"
    "                            file in the current folder)\n"
    "  --translator NAME         the translator to run (default \"Quillet\")\n"
    "  --frames A-B[xSTEP]       export only frames A to B of the render range (stepping by\n"
    "                            STEP, else by the render settings' step); one file per frame\n"
    "  --jobs N                  split the frames over N processes (with --frames the default\n"
    "                            is the number of processors, at most one per frame)\n"
    "  -h, --help                show this help\n"
    "\n"
    "Exit status: 0 when the export succeeded, 1 when it failed, 2 for a usage error.\n";

// Prints nothing for an empty list, both names for two files, and just the first and last for
// more, so a long sequence stays on one line.
void reportFiles(const std::vector<std::string>& files) {
    if (files.size() == 1) {
        std::cout << "wrote " << files.front() << "\n";
    } else if (files.size() == 2) {
        std::cout << "wrote 2 files: " << files[0] << " " << files[1] << "\n";
    } else if (files.size() > 2) {
        std::cout << "wrote " << files.size() << " files: " << files.front() << " ... "
                  << files.back() << "\n";
    }
}

}  // namespace

int runExport(const std::vector<std::string>& args) {
    Arguments parsed;
    std::string error;
    // The first flag after the names says whether the option takes a value, the second whether it
    // may be repeated. --set needs both because each use changes another attribute.
    const std::vector<OptionRule> rules = {
        {{"-o", "--output"}},    {{"--options"}}, {{"--camera"}},
        {{"--set"}, true, true}, {{"--plugin"}},  {{"--translator"}},
        {{"--frames"}},          {{"--jobs"}},    {{"-h", "--help"}, false},
    };
    if (!parseArguments(args, rules, parsed, error)) return usageError("export", error);
    if (parsed.has("help")) {
        std::cout << Help;
        return 0;
    }
    if (parsed.positionals.size() != 1) {
        return usageError("export", parsed.positionals.empty()
                                        ? "give the scene file to export"
                                        : "give one scene file, not " +
                                              std::to_string(parsed.positionals.size()));
    }
    FrameRequest frameRequest;
    if (!readFrameRequest(parsed, frameRequest, error)) return usageError("export", error);
    auto output = parsed.value("output");
    if (!output || output->empty())
        return usageError("export", "give the output file with -o FILE");
    // The RIB goes to standard output: every message goes to standard error, not into it.
    if (*output == "-") output = "/dev/stdout";
    // This comes before the plug-ins and the scene are loaded, so what is printed through
    // std::cout from here on stays out of the exported data.
    if (namesStandardOutput(*output)) std::cout.rdbuf(std::cerr.rdbuf());
    std::vector<std::pair<std::string, std::string>> overrides;
    for (const std::string& set : parsed.values("set")) {
        const auto eq = set.find('=');
        // The first '=' splits target and value, so the value may hold more of them. A word that
        // starts with '=' has no target and is refused.
        if (eq == std::string::npos || eq == 0) {
            return usageError("export",
                              "--set " + quoteCut(set) + ": expected node.attribute=value");
        }
        overrides.emplace_back(set.substr(0, eq), set.substr(eq + 1));
    }

    LoadedPlugins plugins;
    if (!loadPlugins(parsed.value("plugin"), plugins, error)) {
        std::cerr << "orvane: " << error << "\n";
        return 1;
    }
    const std::string translatorName = parsed.value("translator").value_or(DefaultTranslator);
    const TranslatorInfo* info = TranslatorRegistry::find(String(translatorName));
    if (!info) {
        std::cerr << "orvane: no translator \"" << translatorName << "\" is registered";
        // An empty search list means there was no library to try, which calls for other advice
        // than libraries that were tried and did not register this name.
        if (plugins.searched.empty()) {
            std::cerr << " (no plug-ins found: build quillet.so beside the program, set "
                         "ORVANE_PLUGIN_PATH or give --plugin PATH)";
        } else {
            std::cerr << " by the plug-ins tried:";
            for (const auto& path : plugins.searched) std::cerr << " " << path;
        }
        std::cerr << "\n";
        return 1;
    }

    Scene& scene = Scene::current();
    if (!openScene(scene, parsed.positionals.front(), error)) {
        std::cerr << "orvane: " << error << "\n";
        return 1;
    }
    // Changes are applied in command-line order, so a later one for the same attribute comes last.
    // They come before the frames are planned because they may change the render settings, as
    // defaultRenderGlobals.animation=true does.
    for (const auto& [target, text] : overrides) {
        if (!setAttributeFromText(scene, target, text, error)) {
            // The value may be long; the message quotes its start.
            std::cerr << "orvane: --set " << quoteCut(target + "=" + text) << ": " << error << "\n";
            return 1;
        }
    }
    if (const auto camera = parsed.value("camera")) {
        const auto path = findCamera(scene, *camera);
        if (!path) {
            std::cerr << "orvane: --camera " << *camera << ": no camera of that name\n";
            return 1;
        }
        scene.setActiveCamera(*path);
    }

    // The translator's defaults, then what the scene asks for, then the command line: a key
    // given later wins.
    std::string options = info->defaultOptions.str();
    // Adds a ';' only where one is needed: "a=1" and "b=2" give "a=1;b=2", while "a=1;" gets no
    // second one.
    auto addOptions = [&options](const std::string& more) {
        if (more.empty()) return;
        if (!options.empty() && options.back() != ';') options += ';';
        options += more;
    };
    addOptions(scene.exportOptions());
    if (const auto extra = parsed.value("options")) addOptions(*extra);
    std::optional<FramePlan> plan;
    // Planning needs the joined options, since singleFile and archives may come from the
    // translator, the scene or the command line.
    if (!planFrames(frameRequest, scene, options, plan, error)) {
        std::cerr << "orvane export: " << error << "\n";
        return 1;
    }
    // Each child opens the scene file and applies the options again by itself, so this process
    // does not create a translator.
    if (plan && plan->jobs > 1) {
        std::vector<std::string> written;
        const int status = runExportJobs(parsed, parsed.positionals.front(), *plan, written);
        if (status == 0) reportFiles(written);
        return status;
    }
    // With one job the scene's render settings are narrowed to the planned range and the export
    // goes on here. The children of a split export take this path too, as they are given --frames
    // and --jobs 1.
    if (plan &&
        !setRenderFrames(scene, plan->range.first, plan->range.last, plan->range.step, error)) {
        std::cerr << "orvane: " << error << "\n";
        return 1;
    }
    std::unique_ptr<FileTranslator> translator(info->creator ? info->creator() : nullptr);
    if (!translator) {
        std::cerr << "orvane: translator \"" << translatorName << "\" could not be created\n";
        return 1;
    }
    if (!translator->canWrite()) {
        std::cerr << "orvane: translator \"" << translatorName << "\" cannot write files\n";
        return 1;
    }
    // Without this, files recorded earlier would be reported as written by this export.
    scene.clearFilesWritten();
    // Starting from failure means that an exception, which skips the assignment below, ends like
    // an error the writer returned.
    Status status = Status::Failure;
    std::optional<int> failedFrame;
    {
        double start = 0, end = 0;
        renderRange(scene, start, end);
        Progress progress(scene, start, end);
        try {
            status = translator->writer(FileObject(String(*output)), String(options),
                                        FileAccessMode::Export);
        } catch (const std::exception& e) {
            std::cerr << "orvane: the translator threw: " << e.what() << "\n";
        } catch (...) {
            std::cerr << "orvane: the translator threw an exception\n";
        }
        // This must be read before the block ends, because the progress object ends with it.
        if (plan) failedFrame = progress.lastFrame();
    }
    // The translator is destroyed before the status and the file list are looked at, so whatever
    // its destructor does is over by then.
    translator.reset();
    if (!ok(status)) {
        // Other code reads this line back: withoutClosingLine in the parent process and
        // readTaskLog in the farm command match "orvane: export failed" and " at frame ". A change
        // of wording has to be made in all three places.
        std::cerr << "orvane: export failed";
        if (failedFrame) std::cerr << " at frame " << *failedFrame;
        std::cerr << "\n";
        return 1;
    }
    // This is a notice and not a failure: the exit status stays 0.
    if (scene.filesWritten().empty()) {
        std::cerr << "orvane: the translator finished but reported no files written\n";
    }
    // In a child of a split export these records tell the parent which files this part wrote; the
    // parent collects them per job.
    for (const auto& file : scene.filesWritten()) sendRecord(FileRecord, file);
    reportFiles(scene.filesWritten());
    return 0;
}

}  // namespace orvane::app
