// orvane render: export a shot one file per frame, render the frames with a RenderMan-compliant
// renderer side by side, and optionally make PNG previews and a contact sheet of them.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/arguments.h"
#include "app/commands.h"
#include "app/jobs.h"
#include "app/progress.h"
#include "app/rib_displays.h"
#include "app/scene_lookup.h"

namespace orvane::app {

namespace {

namespace fs = std::filesystem;

// Runs a render in stages, each feeding the next: check the arguments and look up the tools,
// export by running this same program as a child, read the Display requests of every exported
// file, run one renderer per file, then build previews and a contact sheet. The export child
// reports the file names it wrote, which become Frame records; renders, frames and the outcome
// callbacks share one index. A frame counts as good while its problems list is empty, and the
// summary, the previews and the exit status follow from that. A failed frame does not keep the
// good ones from being listed and previewed.
const char* const Help =
    "usage: orvane render SCENE -o FILE [options]\n"
    "\n"
    "Exports SCENE one RIB file per frame (as 'orvane export --options singleFile=0'), then\n"
    "renders every frame's file, several at a time, in the folder of the file, where the\n"
    "renderer writes the images. Each frame whose renderer fails, reports an error or writes no\n"
    "image is named with the renderer's messages.\n"
    "\n"
    "  -o, --output FILE         the RIB file name; frame numbers are put in front of '.rib'\n"
    "  --renderer CMD            the renderer: a command that takes a RIB file (default\n"
    "                            \"aqsis\" from PATH), such as \"prman -progress\"; words are\n"
    "                            split at blanks and grouped by quotes, no shell is run\n"
    "  --jobs N                  export and render N frames at a time (default: the number of\n"
    "                            processors)\n"
    "  --frames A-B[xSTEP]       only these frames of the render range\n"
    "  --preview                 also a PNG copy of each image (IMAGE.png) and a contact sheet\n"
    "                            of them all (FILE without .rib, then _contact.png); needs\n"
    "                            ImageMagick's convert and montage\n"
    "  --options, --camera, --set, --plugin   as for 'orvane export'\n"
    "  -h, --help                show this help\n"
    "\n"
    "Exit status: 0 when every frame rendered, 1 when the export or a frame failed, 2 for a\n"
    "usage error.\n";

// Renderer messages that mean the frame is wrong, whatever its exit status: Aqsis writes
// "ERROR: ...", PRMan "{ERROR}" and "{SEVERE}", others "error:" or "fatal".
bool isErrorLine(const std::string& line) {
    // Matching is done on a lower-case copy, so "ERROR:", "{SEVERE}" and "Fatal" are found with
    // three lower-case words. The cast to unsigned char is needed because tolower is undefined for
    // negative char values.
    std::string lower(line.size(), ' ');
    std::transform(line.begin(), line.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"error", "severe", "fatal"}) {
        // Tries each occurrence in turn, since an early one may sit inside a longer word. In
        // "terrors: error 5" the first "error" has a letter on both sides and is passed over,
        // while the second counts.
        for (auto at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
            const auto end = at + std::strlen(word);
            // Only letters join a word: "{error}" and "error:" match, but "errors" does not, so a
            // summary such as "0 errors" leaves the frame good.
            const bool startsWord =
                at == 0 || !std::isalpha(static_cast<unsigned char>(lower[at - 1]));
            const bool endsWord =
                end == lower.size() || !std::isalpha(static_cast<unsigned char>(lower[end]));
            if (startsWord && endsWord) return true;
        }
    }
    return false;
}

// Cuts the text at newlines and keeps the lines isErrorLine accepts, in their order. A last line
// without a newline is still looked at: its end becomes the text's size, and the following step
// past it ends the loop.
std::vector<std::string> errorLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (isErrorLine(line)) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// One exported RIB file with its render result. Everything but problems is set before the first
// renderer starts; problems is filled when that renderer ends, and stays empty for a frame that
// came out right.
struct Frame {
    std::string rib;       // as the export reported it
    fs::path directory;    // where the renderer runs
    RibDisplays displays;  // what the file asks the renderer to write
    std::string label;     // "frame 7 (out/shot.7.rib)"
    std::vector<std::string> problems;
};

// A relative image name is taken from the folder the renderer runs in, not from this program's
// own. With out/shot.7.rib, an image "shot.7.tif" is looked for in the absolute path of out.
fs::path imagePath(const Frame& frame, const std::string& name) {
    const fs::path image(name);
    return image.is_absolute() ? image : frame.directory / image;
}

}  // namespace

// Returns through usageError for a bad command line, 1 when a tool, the export, a frame or a
// preview fails, and 0 otherwise. The argument checks come first, so a mistake in them costs no
// export.
int runRender(const std::vector<std::string>& args) {
    Arguments parsed;
    std::string error;
    const std::vector<OptionRule> rules = {
        {{"-o", "--output"}},   {{"--options"}},           {{"--camera"}}, {{"--set"}, true, true},
        {{"--plugin"}},         {{"--renderer"}},          {{"--jobs"}},   {{"--frames"}},
        {{"--preview"}, false}, {{"-h", "--help"}, false},
    };
    if (!parseArguments(args, rules, parsed, error)) return usageError("render", error);
    if (parsed.has("help")) {
        std::cout << Help;
        return 0;
    }
    if (parsed.positionals.size() != 1)
        return usageError("render", "give one scene file to render");
    const auto output = parsed.value("output");
    if (!output || output->empty())
        return usageError("render", "give the RIB file name with -o FILE");
    int jobs = processorCount();
    if (const auto text = parsed.value("jobs")) {
        const auto count = parseCount("--jobs", *text, error);
        if (!count) return usageError("render", error);
        jobs = *count;
    }
    // Only the form of the range is checked here and the parsed result is dropped; the text itself
    // is handed to the export, which applies it.
    if (const auto text = parsed.value("frames"); text && !parseFrameRange(*text, error))
        return usageError("render", error);
    const std::string rendererText = parsed.value("renderer").value_or("aqsis");
    const auto rendererWords = splitCommandLine(rendererText);
    if (!rendererWords)
        return usageError("render", "--renderer " + rendererText + ": a quote is not closed");
    // Text made of blanks alone gives no words, and front() below needs at least one.
    if (rendererWords->empty()) return usageError("render", "--renderer: give a command");

    // Everything the render needs is looked for before anything is written.
    const auto renderer = findExecutable(rendererWords->front());
    if (!renderer) {
        std::cerr << "orvane render: the renderer \"" << rendererWords->front() << "\" is not found"
                  << (rendererWords->front().find('/') == std::string::npos
                          ? " on PATH; install one or give --renderer CMD\n"
                          : " or cannot be run\n");
        return 1;
    }
    std::optional<std::string> convert, montage;
    // convert and montage are set only in this branch, and the preview code dereferences both, so
    // it must stay behind the same "preview" test.
    if (parsed.has("preview")) {
        convert = findExecutable("convert");
        montage = findExecutable("montage");
        if (!convert || !montage) {
            std::cerr << "orvane render: --preview needs ImageMagick's convert and montage on "
                         "PATH (Debian: apt-get install imagemagick)\n";
            return 1;
        }
    }

    // The export, one file per frame, as processes of this program; its messages and progress
    // bar go straight to standard error.
    // Archives of the objects that do not change are written by one export process for the
    // whole range, so without a --jobs of the user's the export then runs as one.
    const std::string exportOptions = parsed.value("options").value_or("") + ";singleFile=0";
    // An option that is absent counts as 0. With "archives=1" the joined text is
    // "archives=1;singleFile=0" and gives 1; with no options it is ";singleFile=0", whose empty
    // first entry optionValue skips.
    const bool archives = optionValue(exportOptions, "archives").value_or(0) != 0;
    // With archives on and no --jobs the export gets one process, while the renders further down
    // still use the full jobs count. An explicit --jobs 4 gives 4 to both.
    const int exportJobs = archives && !parsed.value("jobs") ? 1 : jobs;
    ChildCommand exportCommand;
    exportCommand.argv = {SelfImage,   "export",      "-o",     *output,
                          "--options", exportOptions, "--jobs", std::to_string(exportJobs)};
    // Only options the user gave are passed on, so the export applies its own defaults for the
    // others.
    for (const char* key : {"camera", "plugin", "frames"}) {
        if (const auto value = parsed.value(key))
            exportCommand.argv.insert(exportCommand.argv.end(), {std::string("--") + key, *value});
    }
    for (const auto& set : parsed.values("set"))
        exportCommand.argv.insert(exportCommand.argv.end(), {"--set", set});
    // The "--" goes after the last option, so that a scene file whose name starts with a dash is
    // not taken for one.
    exportCommand.argv.insert(exportCommand.argv.end(), {"--", parsed.positionals.front()});
    // The file names to render arrive over this channel; without it ribs would stay empty.
    exportCommand.reportChannel = true;
    exportCommand.inheritStderr = true;
    std::vector<std::string> ribs;
    ChildEvents exportEvents;
    exportEvents.record = [&](std::size_t, char kind, const std::string& text) {
        // The channel also carries other kinds of record, such as the frame numbers Progress
        // sends, which must not end up among the file names.
        if (kind == FileRecord) ribs.push_back(text);
    };
    std::vector<ChildOutcome> exportOutcome;
    if (runChildren({exportCommand}, 1, true, exportEvents, exportOutcome)) {
        std::cerr << exportOutcome[0].err
                  << "orvane render: the export failed; nothing was rendered\n";
        return 1;
    }

    // All files are read before the first renderer starts, so one that cannot be read ends the
    // command with nothing rendered.
    std::vector<Frame> frames;
    for (const std::string& rib : ribs) {
        Frame frame;
        frame.rib = rib;
        // Made absolute first because the parent of a bare "shot.7.rib" is an empty path, which is
        // no folder to run in.
        frame.directory = fs::absolute(fs::path(rib)).parent_path();
        if (!readRibDisplays(rib, frame.displays, error)) {
            std::cerr << "orvane render: " << error << "\n";
            return 1;
        }
        // Said once, for the first file only, rather than for each frame. A file that is not text
        // has an empty display list, so the image check and the previews have nothing to go
        // through for it.
        if (!frame.displays.text && frames.empty()) {
            std::cerr << "orvane render: " << rib
                      << " is compressed or binary RIB: the frames' images are not checked"
                      << (parsed.has("preview") ? " or previewed" : "") << "\n";
        }
        // The number comes from the file's own FrameBegin, not from its name; without one the path
        // alone is the label.
        frame.label = (frame.displays.frame
                           ? "frame " + std::to_string(*frame.displays.frame) + " (" + rib + ")"
                           : rib);
        frames.push_back(std::move(frame));
    }

    std::vector<ChildCommand> renders;
    for (const Frame& frame : frames) {
        ChildCommand command;
        // The first word is replaced by the path findExecutable gave, the user's other words keep
        // their order, and the RIB file comes last. Only its file name is passed, because the
        // command runs in the file's folder: "prman -progress" becomes the found prman,
        // "-progress", "shot.7.rib".
        command.argv = *rendererWords;
        command.argv.front() = *renderer;
        command.argv.push_back(fs::path(frame.rib).filename().string());
        command.directory = frame.directory.string();
        renders.push_back(std::move(command));
    }
    // rendered counts the renderers that have ended, whether well or badly, and drives the bar;
    // failedFrames counts the bad ones among them.
    int rendered = 0, failedFrames = 0;
    FrameTally tally(static_cast<int>(frames.size()), "frames rendered");
    ChildEvents renderEvents;
    // An image older than the render is one a renderer left before, not this frame's.
    const auto startTime = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    // Judges one frame as its renderer ends. The index i is the command's place in renders, which
    // was filled in the order of frames, so neither list may be reordered or shortened in between.
    renderEvents.finished = [&](std::size_t i, const ChildOutcome& outcome) {
        Frame& frame = frames[i];
        if (!outcome.started) {
            frame.problems.push_back(outcome.err);
        } else if (!outcome.exited) {
            frame.problems.push_back("the renderer was ended by signal " +
                                     std::to_string(outcome.signal));
        } else if (outcome.exitCode != 0) {
            frame.problems.push_back("the renderer exited with status " +
                                     std::to_string(outcome.exitCode));
        }
        // Both streams are searched even after exit status 0, as some renderers report errors and
        // still exit normally. The newline between them keeps an unfinished last line of one from
        // joining the first line of the other.
        for (const auto& line : errorLines(outcome.err + "\n" + outcome.out))
            frame.problems.push_back(line);
        // Images are checked only when nothing else went wrong, so a renderer that crashed is not
        // also blamed for each image it did not reach.
        if (frame.problems.empty()) {
            for (const auto& display : frame.displays.displays) {
                const fs::path image = imagePath(frame, display.name);
                std::error_code ec;
                const auto written = fs::last_write_time(image, ec);
                // A missing file sets ec. The limit lies one second before the renders began to
                // allow for file systems that store whole seconds: with a start at 10.7 the limit
                // is 9.7, and an image stamped 10.0 passes.
                if (ec || written < startTime) {
                    frame.problems.push_back("the renderer wrote no image " + image.string());
                }
            }
        }
        ++rendered;
        tally.update(rendered);
        if (frame.problems.empty()) return true;
        ++failedFrames;
        // The bar and the messages share standard error, so the bar is removed before the first
        // line is printed.
        tally.clear();
        std::cerr << "orvane render: " << frame.label << " failed:\n";
        for (const auto& line : frame.problems) {
            // Some problems are a child's whole error text and may end in newlines; these are cut
            // so that the line below adds exactly one.
            std::string text = line;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            std::cerr << "  " << text << "\n";
        }
        return false;
    };
    std::vector<ChildOutcome> renderOutcomes;
    // The result is not needed: the callback has already counted and printed each failure it was
    // given.
    runChildren(renders, jobs, false, renderEvents, renderOutcomes);
    // Without this the bar would stay on the terminal through the previews, until tally is
    // destroyed at the end of the function.
    tally.clear();

    std::vector<fs::path> images;
    std::vector<std::string> labels;
    for (const Frame& frame : frames) {
        // Images of a failed frame are left out, even those it did write, as they may be
        // incomplete.
        if (!frame.problems.empty()) continue;
        for (const auto& display : frame.displays.displays) {
            // These drivers write depth data and shadow maps, not pictures. The render check above
            // still requires their files.
            if (display.driver == "zfile" || display.driver == "shadow") continue;
            images.push_back(imagePath(frame, display.name));
            labels.push_back(fs::path(display.name).filename().string());
        }
    }
    // Reached with good frames but no pictures to name, as with compressed RIB or depth output
    // alone. The count of frames is given instead: with 10 frames and 2 failures, "rendered 8 of
    // 10 frames".
    if (images.empty() && frames.size() > static_cast<std::size_t>(failedFrames)) {
        std::cout << "rendered " << frames.size() - failedFrames << " of " << frames.size()
                  << " frames\n";
    }
    if (!images.empty()) {
        std::cout << "rendered " << images.size() << (images.size() == 1 ? " image: " : " images: ")
                  << images.front().string();
        if (images.size() > 1) std::cout << " ... " << images.back().string();
        std::cout << "\n";
    }

    // Kept apart from failedFrames: a missing preview turns the exit status to 1 but does not make
    // a frame count as failed.
    bool previewFailed = false;
    // Previews are whole or absent like every file the program writes: ImageMagick writes a
    // hidden temporary beside each, renamed into place once it has succeeded.
    auto temporaryFor = [](const fs::path& file) {
        // The temporary lies in the folder of the final file, so the rename stays within one file
        // system. For out/a.tif.png and process 123 it is out/.a.tif.png.123.partial.
        return file.parent_path() /
               ("." + file.filename().string() + "." + std::to_string(::getpid()) + ".partial");
    };
    auto putInPlace = [&](const fs::path& file, bool succeeded) {
        std::error_code ec;
        if (succeeded) fs::rename(temporaryFor(file), file, ec);
        if (!succeeded || ec) fs::remove(temporaryFor(file), ec);
        return succeeded && !ec;
    };
    if (parsed.has("preview") && !images.empty()) {
        std::vector<ChildCommand> conversions;
        for (const fs::path& image : images) {
            ChildCommand command;
            // Transparent parts are laid over black and the alpha channel is dropped. The "png:"
            // prefix names the format, which ImageMagick could not tell from a name ending in
            // ".partial".
            command.argv = {
                *convert, image.string(), "-background",
                "black",  "-alpha",       "remove",
                "-alpha", "off",          "png:" + temporaryFor(image.string() + ".png").string()};
            conversions.push_back(std::move(command));
        }
        ChildEvents convertEvents;
        convertEvents.finished = [&](std::size_t i, const ChildOutcome& outcome) {
            if (outcome.succeeded()) return true;
            std::cerr << "orvane render: no preview of " << images[i].string() << ": "
                      << (outcome.err.empty() ? "convert failed\n" : outcome.err);
            previewFailed = true;
            return false;
        };
        std::vector<ChildOutcome> convertOutcomes;
        runChildren(conversions, jobs, false, convertEvents, convertOutcomes);
        for (std::size_t i = 0; i < images.size(); ++i) {
            // There may be fewer outcomes than images, and an image without one counts as not
            // converted. Those still go through putInPlace, which removes what a broken conversion
            // left behind.
            const bool converted = i < convertOutcomes.size() && convertOutcomes[i].succeeded();
            if (!putInPlace(images[i].string() + ".png", converted) && converted) {
                std::cerr << "orvane render: no preview of " << images[i].string()
                          << ": it could not be renamed into place\n";
                previewFailed = true;
            }
        }
        // The sheet is made from the PNG copies of all images, so it is tried only when none of
        // them failed.
        if (!previewFailed) {
            std::string sheet = *output;
            for (const std::string ext : {".rib.gz", ".rib"}) {
                // The size test leaves a name that is nothing but the extension whole. Otherwise
                // one ending is cut: out/shot.rib.gz gives out/shot_contact.png.
                if (sheet.size() > ext.size() &&
                    sheet.compare(sheet.size() - ext.size(), ext.size(), ext) == 0) {
                    sheet.resize(sheet.size() - ext.size());
                    break;
                }
            }
            sheet += "_contact.png";
            ChildCommand command;
            command.argv = {*montage};
            for (std::size_t i = 0; i < images.size(); ++i) {
                // montage applies a label to the images read after it, so each label must come
                // before its own image.
                command.argv.insert(command.argv.end(),
                                    {"-label", labels[i], images[i].string() + ".png"});
            }
            // At most eight columns, and fewer for a short shot: 3 images make one row of 3, 20
            // images make rows of 8, 8 and 4.
            const int columns = std::max(1, std::min<int>(8, static_cast<int>(images.size())));
            // Nothing after the "x" leaves the number of rows open. The ">" shrinks larger images
            // and leaves smaller ones as they are; it needs no quoting, since no shell reads it.
            command.argv.insert(command.argv.end(),
                                {"-tile", std::to_string(columns) + "x", "-thumbnail", "200x200>",
                                 "-geometry", "+4+4", "-background", "#303030", "-fill", "white",
                                 "png:" + temporaryFor(sheet).string()});
            std::vector<ChildOutcome> sheetOutcome;
            const bool sheetFailed = runChildren({command}, 1, true, {}, sheetOutcome).has_value();
            if (!putInPlace(sheet, !sheetFailed) || sheetFailed) {
                std::cerr << "orvane render: no contact sheet: "
                          << (sheetFailed ? sheetOutcome[0].err
                                          : "it could not be renamed into place\n");
                previewFailed = true;
            } else {
                std::cout << "previews: " << images.front().string() << ".png";
                if (images.size() > 1) std::cout << " ... " << images.back().string() << ".png";
                std::cout << "; contact sheet: " << sheet << "\n";
            }
        }
    }
    // Comes after the previews, so the good frames get theirs even when others failed.
    if (failedFrames > 0) {
        std::cerr << "orvane render: " << failedFrames << " of " << frames.size()
                  << " frames failed\n";
        return 1;
    }
    return previewFailed ? 1 : 0;
}

}  // namespace orvane::app
