// orvane farm: a shot exported (and rendered) on a Slurm cluster as a job array, one task per
// chunk of frames, and a last job that checks every frame's file is there.
//
// `submit` writes a folder beside the output, DIR/NAME.farm, that the tasks and `status` share:
//   task.sh    the array task: picks its chunk by SLURM_ARRAY_TASK_ID and runs orvane on it
//   check.sh   the last job: `orvane farm check` on this folder
//   chunks     one line per task: its frames ("5-8", "5-20x5")
//   frames     for each frame: its number and the RIB file it must leave, NUL-separated
//   job        the job ids of the array and of the check
//   task-N.log, check.log   what each task and the check printed
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "app/arguments.h"
#include "app/commands.h"
#include "app/jobs.h"
#include "app/rib_displays.h"
#include "app/scene_lookup.h"
#include "host/scene_file.h"
#include "io/replacing_file.h"

namespace orvane::app {

namespace {

namespace fs = std::filesystem;

// Cuts a frame range into chunks, hands them to Slurm as an array job and reports later how they
// went. Submitting opens the scene to learn its frames and file names, writes the scripts and two
// lists to a folder, then submits the array and after it the check, which depends on the array's
// id. Status and check do not open the scene: they compare the lists with the files on disk.
// Status finds the folder through the working directory Slurm keeps for the job, so the job number
// is enough.
const char* const Help =
    "usage: orvane farm submit SCENE -o DIR/NAME.rib --chunk K [options]\n"
    "       orvane farm status JOB\n"
    "\n"
    "submit: writes a batch script to DIR/NAME.farm/ and submits it with sbatch as a job array,\n"
    "one task per chunk of K frames, each exporting its chunk one file per frame (and with\n"
    "--render rendering it) on whatever node runs it, and a last job that runs when they have\n"
    "all ended and fails unless every frame's file is there. The program, the scene and the\n"
    "output are named by their absolute paths: they must be in a folder every node shares.\n"
    "\n"
    "  -o, --output FILE         the RIB file name; frame numbers are put in front of '.rib'\n"
    "  --chunk K                 frames per task\n"
    "  --frames A-B[xSTEP]       only these frames of the render range\n"
    "  --render                  render each frame too ('orvane render' in the task)\n"
    "  --renderer CMD            with --render: the renderer on the nodes (default aqsis)\n"
    "  --partition P             the Slurm partition to run in\n"
    "  --dry-run                 print the scripts and the sbatch commands; submit nothing\n"
    "  --options, --camera, --set, --plugin   as for 'orvane export'\n"
    "\n"
    "status: the frames of job JOB done, running, waiting and failed, from squeue (or sacct\n"
    "once squeue has forgotten the job) and the files on disk; a failed task is named with its\n"
    "frames, the frame it failed at and its message. Exit status 1 when a frame failed.\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 for a usage error.\n";

// A list of frames as "1-4, 9, 12-13".
std::string frameList(std::vector<int> frames) {
    // Runs are found by comparing neighbours, so the list must be in order. It is a copy, and the
    // caller's list stays as it was.
    std::sort(frames.begin(), frames.end());
    std::string out;
    for (std::size_t i = 0; i < frames.size();) {
        std::size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(frames[i]);
        // A frame that stands alone has j equal to i and gets no dash.
        if (j > i) out += "-" + std::to_string(frames[j]);
        i = j + 1;
    }
    return out;
}

// A file that cannot be opened gives an empty text. The status command relies on this for logs and
// for the job file, which may not exist.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whole or not at all, like every file the program writes: a job reading the farm folder never
// sees half a script.
[[nodiscard]] bool writeText(const fs::path& path, const std::string& text, std::string& error) {
    fileio::ReplacingFile out;
    // From here on, why holds the first error number, and 0 means that all went well so far. Each
    // later step runs only while it is 0.
    int why = out.open(path.string());
    for (std::size_t done = 0; why == 0 && done < text.size();) {
        // One call may write just a part of the text, so the loop goes on from the bytes already
        // done.
        const ssize_t n = ::write(out.fd(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is turned into an I/O error, as repeating it could loop forever.
        if (n <= 0)
            why = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    // The commit comes only after the last byte, so a failed write does not put a partial file in
    // place.
    if (why == 0) why = out.commit();
    if (why != 0) {
        error = "cannot write " + path.string() + ": " +
                (out.problem().empty() ? std::strerror(why) : out.problem());
        return false;
    }
    return true;
}

// Line breaks are dropped, and one at the very end does not add an empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The chunks and frames a farm folder records.
struct FarmRecord {
    // The position in this list is the array task id: entry 0 is what task 0 exports.
    std::vector<FrameRange> chunks;
    std::vector<std::pair<int, std::string>> frames;  // frame, its RIB file
};

[[nodiscard]] bool readFarmRecord(const fs::path& farm, FarmRecord& record, std::string& error) {
    // Both lists are asked for first, because a missing file would otherwise read as an empty list
    // and look like a job without frames.
    if (!fs::exists(farm / "chunks") || !fs::exists(farm / "frames")) {
        error = farm.string() + " is not a folder that orvane farm submit wrote";
        return false;
    }
    for (const std::string& line : lines(readText(farm / "chunks"))) {
        const auto range = parseFrameRange(line, error);
        if (!range) {
            error = (farm / "chunks").string() + ": " + error;
            return false;
        }
        record.chunks.push_back(*range);
    }
    const std::string frames = readText(farm / "frames");
    std::size_t at = 0;
    while (at < frames.size()) {
        // One entry is a number, a NUL, a path and a NUL. A path cannot contain a NUL but may
        // contain a line break, so names of any kind survive.
        const auto numberEnd = frames.find('\0', at);
        const auto pathEnd =
            numberEnd == std::string::npos ? numberEnd : frames.find('\0', numberEnd + 1);
        // This catches a missing end of the number as well as of the path, since the first leads
        // to the second.
        if (pathEnd == std::string::npos) {
            error = (farm / "frames").string() + ": the list of frames is cut short";
            return false;
        }
        record.frames.emplace_back(String(frames.substr(at, numberEnd - at)).asInt(),
                                   frames.substr(numberEnd + 1, pathEnd - numberEnd - 1));
        at = pathEnd + 1;
    }
    return true;
}

// A frame's RIB file is there when it is whole: a text RIB ends its last frame with FrameEnd (an
// export that failed leaves at most the header; a task killed while writing, a cut-off file).
// Compressed and binary RIB are taken when they are not empty.
bool fileThere(const std::string& path) {
    std::error_code ec;
    // The error code form makes a missing file an ordinary "no" and not an exception.
    const auto size = fs::file_size(path, ec);
    if (ec || size == 0 || !fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    // Eleven characters is the length of "##RenderMan". A shorter file leaves zero bytes at the
    // end of the buffer and so does not match.
    std::string head(11, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Without the text header, not being empty is enough. The check command depends on this when
    // it passes image files through here.
    if (head != "##RenderMan") return true;
    // FrameEnd is looked for in the last 256 bytes, so a large file need not be read whole; a
    // smaller one is read from its start.
    const std::uintmax_t tailSize = std::min<std::uintmax_t>(size, 256);
    std::string tail(tailSize, '\0');
    in.seekg(static_cast<std::streamoff>(size - tailSize));
    in.read(tail.data(), static_cast<std::streamsize>(tailSize));
    // The stream is tested too: a read that came up short counts as a file that is not there.
    return in && tail.find("FrameEnd") != std::string::npos;
}

// Runs a Slurm command and gives its standard output; false with its message when it fails.
bool runSlurm(const std::string& program, const std::vector<std::string>& args, std::string& out,
              std::string& error) {
    const auto path = findExecutable(program);
    if (!path) {
        error = program + " is not found on PATH: is Slurm installed on this machine?";
        return false;
    }
    ChildCommand command;
    command.argv = {*path};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    std::vector<ChildOutcome> outcome;
    // The result is read from the single outcome below, so the return value is not needed.
    runChildren({command}, 1, true, {}, outcome);
    // The output is handed over on failure too. Callers go by the return value and not by whether
    // there is text.
    out = outcome[0].out;
    if (!outcome[0].succeeded()) {
        // The message is what the command wrote to standard error, else its standard output, else
        // just the exit status.
        std::string message = outcome[0].err.empty() ? outcome[0].out : outcome[0].err;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        error = program + " failed: " +
                (message.empty() ? "exit status " + std::to_string(outcome[0].exitCode) : message);
        return false;
    }
    return true;
}

// The job id sbatch --parsable prints ("12" or "12;cluster").
std::optional<std::string> jobId(const std::string& out) {
    std::string id;
    for (char c : out) {
        if (c < '0' || c > '9') break;
        id += c;
    }
    // Text that does not start with a digit gives no id, so a message printed in place of a number
    // is not taken for a job.
    if (id.empty()) return std::nullopt;
    return id;
}

// Each word is quoted by itself, so a space within a path does not split it when the shell reads
// the line.
std::string shellLine(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + shellQuote(w);
    return out;
}

// Checks the words, the scene, the changes, the camera and the range before it writes or submits
// anything, so that a mistake shows up here and not in every task. Then it builds the scripts in
// memory, prints them for --dry-run, or else writes the folder and submits the two jobs. When
// Slurm refuses either job, the steps already taken are undone as far as possible.
int submit(const std::vector<std::string>& args) {
    Arguments parsed;
    std::string error;
    const std::vector<OptionRule> rules = {
        {{"-o", "--output"}},    {{"--chunk"}},    {{"--frames"}},
        {{"--render"}, false},   {{"--renderer"}}, {{"--partition"}},
        {{"--dry-run"}, false},  {{"--options"}},  {{"--camera"}},
        {{"--set"}, true, true}, {{"--plugin"}},   {{"-h", "--help"}, false},
    };
    if (!parseArguments(args, rules, parsed, error)) return usageError("farm submit", error);
    if (parsed.has("help")) {
        std::cout << Help;
        return 0;
    }
    if (parsed.positionals.size() != 1) return usageError("farm submit", "give one scene file");
    const auto output = parsed.value("output");
    if (!output || output->empty())
        return usageError("farm submit", "give the RIB file name with -o FILE");
    const auto chunkText = parsed.value("chunk");
    if (!chunkText) return usageError("farm submit", "give the frames per task with --chunk K");
    const auto chunk = parseCount("--chunk", *chunkText, error);
    if (!chunk) return usageError("farm submit", error);
    std::optional<FrameRange> requested;
    if (const auto text = parsed.value("frames")) {
        requested = parseFrameRange(*text, error);
        if (!requested) return usageError("farm submit", error);
    }
    if (parsed.has("renderer") && !parsed.has("render"))
        return usageError("farm submit", "--renderer goes with --render");
    if (parsed.value("partition") && parsed.value("partition")->empty())
        return usageError("farm submit", "--partition: give a partition name");

    const fs::path program = selfExecutable();
    // The jobs run with the farm folder as their working directory, where a relative name would
    // point to something else. The path is tidied as text, so the file need not exist and links
    // are not followed.
    const fs::path scenePath = fs::absolute(parsed.positionals.front()).lexically_normal();
    const fs::path outputPath = fs::absolute(*output).lexically_normal();
    // A name such as "out/" ends in a slash and has no file part.
    if (outputPath.filename().empty())
        return usageError("farm submit", "-o " + *output + ": give a file name, not a folder");
    std::optional<fs::path> pluginPath;
    if (const auto plugin = parsed.value("plugin"))
        pluginPath = fs::absolute(*plugin).lexically_normal();

    // The scene as the tasks will see it, to know its frames and file names.
    Scene& scene = Scene::current();
    if (!openScene(scene, scenePath.string(), error)) {
        std::cerr << "orvane: " << error << "\n";
        return 1;
    }
    // The changes are made here because they can alter the frames and the file names. The tasks
    // open the scene afresh and get the same --set words again.
    for (const std::string& set : parsed.values("set")) {
        const auto eq = set.find('=');
        if (eq == std::string::npos || eq == 0)
            return usageError("farm submit", "--set " + set + ": expected node.attribute=value");
        if (!setAttributeFromText(scene, set.substr(0, eq), set.substr(eq + 1), error)) {
            std::cerr << "orvane: --set " << set << ": " << error << "\n";
            return 1;
        }
    }
    // The camera is only looked up here; the task's own command selects it.
    if (const auto camera = parsed.value("camera"); camera && !findCamera(scene, *camera)) {
        std::cerr << "orvane: --camera " << *camera << ": no camera of that name\n";
        return 1;
    }
    const RenderFrames render = renderFrames(scene);
    if (!render.animation) {
        std::cerr
            << "orvane farm submit: the render settings export the current frame only "
               "(animation is off); turn it on with --set defaultRenderGlobals.animation=true\n";
        return 1;
    }
    FrameRange range{render.first, render.last, render.step};
    if (requested) {
        if (requested->first < render.first || requested->last > render.last) {
            std::cerr << "orvane farm submit: --frames " << requested->text()
                      << ": outside the render range " << range.text() << "\n";
            return 1;
        }
        range.first = requested->first;
        range.last = requested->last;
        // As in the export command, a range without its own step keeps that of the render
        // settings. With a render step of 2, "1-9" means 1, 3, 5, 7, 9.
        if (parsed.value("frames")->find('x') != std::string::npos) range.step = requested->step;
    }
    // This joined text is only asked for settings here; the tasks get the user's options and
    // singleFile=0 in their command. Putting singleFile=0 last makes it win over an earlier value.
    std::string exportOptions = scene.exportOptions();
    if (const auto extra = parsed.value("options")) exportOptions += ";" + *extra;
    exportOptions += ";singleFile=0";
    if (optionValue(exportOptions, "archives").value_or(0) != 0) {
        std::cerr << "orvane farm submit: the frames would share one archive of the objects that "
                     "do not change over the whole range (archives=1), which chunks cannot "
                     "write; submit without archives\n";
        return 1;
    }
    // The file names listed below must be the ones the translator will use, because the check
    // looks for exactly those. That is why its padding option is read here.
    const bool pad = optionValue(exportOptions, "extensionPadding").value_or(0) != 0;

    std::vector<FrameRange> chunks;
    const std::vector<int> frames = range.frames();
    // Chunks count frames, not frame numbers. Frames 1 to 10 with a chunk of 4 start at index 0, 4
    // and 8 and give 1-4, 5-8 and 9-10, the last one being cut at the end of the list.
    for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(*chunk)) {
        const std::size_t end = std::min(frames.size(), i + static_cast<std::size_t>(*chunk)) - 1;
        // The step goes with each chunk, so that it expands to the same frames again in the task
        // and in the status command.
        chunks.push_back({frames[i], frames[end], range.step});
    }
    std::string manifest;
    for (int f : frames) {
        // The separator has to be a char: as a string literal "\0" would add nothing.
        manifest += std::to_string(f) + '\0' +
                    perFrameFileName(outputPath.string(), f, pad, render.padding) + '\0';
    }
    std::string stem = outputPath.filename().string();
    for (const std::string ext : {".rib.gz", ".rib"}) {
        // The name must be longer than the ending, so a file called just ".rib" keeps its name.
        // "shot.rib.gz" and "shot.rib" both become "shot", which makes the folder "shot.farm".
        if (stem.size() > ext.size() &&
            stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0) {
            stem.resize(stem.size() - ext.size());
            break;
        }
    }
    const fs::path farm = outputPath.parent_path() / (stem + ".farm");

    // The task: everything of the user's is one quoted word; the chunk comes from a fixed table.
    // The task's export reads the scene's own options itself.
    std::vector<std::string> command = {program.string(),
                                        parsed.has("render") ? "render" : "export",
                                        "-o",
                                        outputPath.string(),
                                        "--options",
                                        parsed.value("options").value_or("") + ";singleFile=0"};
    if (const auto camera = parsed.value("camera"))
        command.insert(command.end(), {"--camera", *camera});
    // Each change is passed on in its original order, since a later one for the same attribute
    // must still come last.
    for (const auto& set : parsed.values("set")) command.insert(command.end(), {"--set", set});
    if (pluginPath) command.insert(command.end(), {"--plugin", pluginPath->string()});
    if (const auto renderer = parsed.value("renderer"))
        command.insert(command.end(), {"--renderer", *renderer});
    // The script opens its own log, named by the task id, before it does anything else, so later
    // messages and errors land where the status command looks for them. Its last line replaces the
    // shell with orvane, whose exit status therefore becomes that of the task.
    std::ostringstream task;
    task << "#!/bin/sh\n"
         << "# orvane farm: frames " << range.text() << " in " << chunks.size() << " chunks of "
         << *chunk << ", one Slurm array task each; the task exports"
         << (parsed.has("render") ? " and renders" : "") << " its chunk.\n"
         << "log=" << shellQuote((farm / "task-").string())
         << "\"${SLURM_ARRAY_TASK_ID:-none}.log\"\n"
         << "exec >\"$log\" 2>&1\n"
         << "case \"${SLURM_ARRAY_TASK_ID:-}\" in\n";
    // The number before each bracket is the task id and matches the line number in the chunks
    // file, counted from 0.
    for (std::size_t i = 0; i < chunks.size(); ++i)
        task << "    " << i << ") frames=" << shellQuote(chunks[i].text()) << " ;;\n";
    // This branch takes a run without a task id or with one outside the table, and stops it before
    // anything is exported. In the last line, --jobs 1 keeps the task to one export process, and
    // "--" allows a scene name that starts with '-'.
    task << "    *) echo \"orvane farm: no chunk of frames for task "
            "${SLURM_ARRAY_TASK_ID:-(none)}\"; exit 1 ;;\n"
         << "esac\n"
         << "echo \"frames $frames on $(hostname)\"\n"
         << "exec " << shellLine(command) << " --frames \"$frames\" --jobs 1 -- "
         << shellQuote(scenePath.string()) << "\n";
    // The check gets the farm folder and reads the frames from there, so its script does not name
    // them. --render is passed on because images are looked for just in that case.
    std::ostringstream check;
    check << "#!/bin/sh\n"
          << "# orvane farm: after every task, checks that each frame's file is there.\n"
          << "exec >" << shellQuote((farm / "check.log").string()) << " 2>&1\n"
          << "exec " << shellLine({program.string(), "farm", "check"})
          << (parsed.has("render") ? " --render" : "") << " -- " << shellQuote(farm.string())
          << "\n";

    // Three chunks become --array=0-2, the same ids as in the script's table. The working
    // directory is set to the farm folder because the status command finds the folder that way.
    // Slurm's own output file is dropped since the script writes its log itself.
    std::vector<std::string> arrayArgs = {
        "--parsable", "--array=0-" + std::to_string(chunks.size() - 1), "--job-name=orvane-" + stem,
        "--chdir=" + farm.string(), "--output=/dev/null"};
    // If the dependency can never be met, Slurm removes the check job; without this setting it
    // could stay in the queue.
    std::vector<std::string> checkArgs = {"--parsable", "--job-name=orvane-" + stem + "-check",
                                          "--chdir=" + farm.string(), "--output=/dev/null",
                                          "--kill-on-invalid-dep=yes"};
    if (const auto partition = parsed.value("partition")) {
        arrayArgs.push_back("--partition=" + *partition);
        checkArgs.push_back("--partition=" + *partition);
    }
    // This returns before sbatch is looked for and before the folder is made, so it works on a
    // machine without Slurm and leaves nothing behind.
    if (parsed.has("dry-run")) {
        std::cout << "# " << (farm / "task.sh").string() << "\n"
                  << task.str() << "\n# " << (farm / "check.sh").string() << "\n"
                  << check.str() << "\n# submitted as\n"
                  << shellLine([&] {
                         std::vector<std::string> w = {"sbatch"};
                         w.insert(w.end(), arrayArgs.begin(), arrayArgs.end());
                         w.push_back((farm / "task.sh").string());
                         return w;
                     }())
                  << "\n"
                  << shellLine([&] {
                         std::vector<std::string> w = {"sbatch"};
                         w.insert(w.end(), checkArgs.begin(), checkArgs.end());
                         // The id of the array is known only after it is submitted, so a word
                         // stands in for it here.
                         w.push_back("--dependency=afterany:ARRAY_JOB");
                         w.push_back((farm / "check.sh").string());
                         return w;
                     }())
                  << "\n";
        return 0;
    }
    // Asked before the folder is made, so a machine without Slurm does not end up with an unused
    // one.
    if (!findExecutable("sbatch")) {
        std::cerr << "orvane farm submit: sbatch is not found on PATH: is Slurm installed on this "
                     "machine?\n";
        return 1;
    }
    std::error_code ec;
    // True only when the folder is new. The clean-up below depends on it.
    const bool made = fs::create_directories(farm, ec);
    if (ec) {
        std::cerr << "orvane farm submit: cannot make " << farm.string() << ": " << ec.message()
                  << "\n";
        return 1;
    }
    // What a previous submission left must not be taken for this one's.
    for (const auto& entry : fs::directory_iterator(farm, ec)) {
        const std::string name = entry.path().filename().string();
        // The scripts and lists are written anew below, but logs are not: after a submission with
        // fewer tasks, an old task-9.log would remain. An old job file would name the wrong check
        // job.
        if ((name.rfind("task-", 0) == 0 && entry.path().extension() == ".log") ||
            name == "check.log" || name == "job")
            fs::remove(entry.path(), ec);
    }
    std::string chunkLines;
    for (const auto& c : chunks) chunkLines += c.text() + "\n";
    // A folder that was there before is kept, because it may hold files of an earlier submission
    // or of the user.
    const auto cleanUp = [&] {
        std::error_code ignored;
        if (made) fs::remove_all(farm, ignored);
    };
    // The first failure stops the chain and leaves its message in error. All four files are in
    // place before anything is submitted, so a job that starts at once finds them.
    if (!writeText(farm / "task.sh", task.str(), error) ||
        !writeText(farm / "check.sh", check.str(), error) ||
        !writeText(farm / "chunks", chunkLines, error) ||
        !writeText(farm / "frames", manifest, error)) {
        std::cerr << "orvane farm submit: " << error << "\n";
        cleanUp();
        return 1;
    }
    ::chmod((farm / "task.sh").c_str(), 0755);
    ::chmod((farm / "check.sh").c_str(), 0755);

    std::string out;
    // The script comes after the options, because sbatch passes words that follow the script on to
    // it.
    arrayArgs.push_back((farm / "task.sh").string());
    if (!runSlurm("sbatch", arrayArgs, out, error)) {
        std::cerr << "orvane farm submit: Slurm refused the job: " << error
                  << "\nnothing was submitted\n";
        cleanUp();
        return 1;
    }
    const auto arrayJob = jobId(out);
    if (!arrayJob) {
        std::cerr << "orvane farm submit: sbatch printed no job id: " << out << "\n";
        cleanUp();
        return 1;
    }
    // With "afterany" the check starts when all tasks have ended, whether they succeeded or not.
    // It has to run after failures too, as its purpose is to name the missing frames.
    checkArgs.push_back("--dependency=afterany:" + *arrayJob);
    checkArgs.push_back((farm / "check.sh").string());
    std::optional<std::string> checkJob;
    // The id stays empty when sbatch fails and also when it prints no number; both are handled as
    // a refusal.
    if (runSlurm("sbatch", checkArgs, out, error)) checkJob = jobId(out);
    if (!checkJob) {
        std::string cancelOut, cancelError;
        // The array is already queued at this point, so it is cancelled before its folder is
        // removed. The message tells the user whether the cancelling worked, since otherwise tasks
        // may still run.
        const bool cancelled = runSlurm("scancel", {*arrayJob}, cancelOut, cancelError);
        std::cerr << "orvane farm submit: Slurm refused the job that checks the frames: " << error
                  << "\n"
                  << (cancelled ? "the tasks (job " + *arrayJob +
                                      ") were cancelled: nothing was submitted\n"
                                : "cancelling the tasks (job " + *arrayJob +
                                      ") failed too: " + cancelError + "\n");
        cleanUp();
        return 1;
    }
    // Not fatal: without this file the status command still finds the folder through Slurm and
    // merely leaves out the line about the check job.
    if (!writeText(farm / "job", *arrayJob + " " + *checkJob + "\n", error))
        std::cerr << "orvane farm submit: " << error << " (orvane farm status " << *arrayJob
                  << " still works)\n";
    std::cout << "submitted job " << *arrayJob << ": " << chunks.size() << " tasks for frames "
              << range.text() << " (" << *chunk << " frames each), and job " << *checkJob
              << " to check them; follow it with: orvane farm status " << *arrayJob << "\n";
    return 0;
}

// The states of a job that has not ended yet.
bool stillGoing(const std::string& state) {
    // A state that is not in this list counts as ended, and so does the "UNKNOWN" that the status
    // command uses for a task Slurm did not list.
    for (const char* s : {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "REQUEUED",
                          "REQUEUE_HOLD", "REQUEUE_FED", "RESIZING", "SUSPENDED", "STOPPED",
                          "SIGNALING", "STAGE_OUT", "RESV_DEL_HOLD"}) {
        if (state == s) return true;
    }
    return false;
}

// What Slurm says of each task of a job, by task id; "" when it does not know the job.
struct JobStates {
    std::map<int, std::string> tasks;  // task id -> state
    std::string state;                 // of a job that is not an array
    std::string workDir;
};

// Splits "a|b|c" into `count` fields, the last one taking the rest (a folder may hold '|').
std::vector<std::string> fields(const std::string& line, std::size_t count) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // The loop stops one field early and leaves the rest for the last. With a count of 4,
    // "8_0|RUNNING|0|/a|b" ends in "/a|b". A line with too few bars gives fewer fields, which
    // callers check.
    while (out.size() + 1 < count) {
        const auto bar = line.find('|', at);
        if (bar == std::string::npos) break;
        out.push_back(line.substr(at, bar - at));
        at = bar + 1;
    }
    out.push_back(line.substr(at));
    return out;
}

// Asks squeue first and sacct second, both for the same three facts: task, state and working
// directory. A working directory marks the job as found, so an answer without usable lines moves
// on to the next source.
bool queryJob(const std::string& job, JobStates& states, std::string& error) {
    std::string out, squeueError;
    // -r prints one line per array task. The fields are job id, state, array index and working
    // directory; the directory comes last because it may contain the separator.
    if (runSlurm("squeue", {"-h", "-r", "-t", "all", "-j", job, "-o", "%i|%T|%K|%Z"}, out,
                 squeueError)) {
        for (const std::string& line : lines(out)) {
            const std::vector<std::string> f = fields(line, 4);
            if (f.size() < 4) continue;
            states.workDir = f[3];
            // A job that is not an array has no number in this field, and its state is kept for
            // the job as a whole. The check job is read this way.
            if (String(f[2]).isInt())
                states.tasks[String(f[2]).asInt()] = f[1];
            else
                states.state = f[1];
        }
        if (!states.workDir.empty()) return true;
    }
    // squeue forgets jobs that ended a while ago; accounting remembers them.
    std::string sacctError;
    // -X leaves out the job steps, which would otherwise add lines with states of their own.
    if (runSlurm("sacct", {"-n", "-P", "-X", "-j", job, "-o", "JobID,State,WorkDir"}, out,
                 sacctError)) {
        for (const std::string& line : lines(out)) {
            const std::vector<std::string> f = fields(line, 3);
            if (f.size() < 3) continue;
            states.workDir = f[2];
            // Keeps the first word, so "CANCELLED by 1000" becomes "CANCELLED".
            const std::string state = f[1].substr(0, f[1].find(' '));
            const auto underscore = f[0].find('_');
            // "812_3" sets the state of task 3, while a plain "813" sets that of the whole job.
            if (underscore != std::string::npos && String(f[0].substr(underscore + 1)).isInt())
                states.tasks[String(f[0].substr(underscore + 1)).asInt()] = state;
            else
                states.state = state;
        }
        if (!states.workDir.empty()) return true;
    }
    error = "job " + job + " is not known to Slurm" +
            (squeueError.empty() && sacctError.empty()
                 ? std::string()
                 : " (" + (squeueError.empty() ? sacctError : squeueError) + ")");
    return false;
}

// The frame a task's log says it failed at, and its messages.
void readTaskLog(const fs::path& log, std::optional<int>& frame,
                 std::vector<std::string>& messages) {
    for (const std::string& line : lines(readText(log))) {
        const auto at = line.find(" at frame ");
        if (line.rfind("orvane: export failed", 0) == 0 && at != std::string::npos) {
            std::string number;
            // Ten is the length of " at frame ". The number may start with a minus sign, so "at
            // frame -3" gives -3.
            for (std::size_t i = at + 10;
                 i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) ||
                                     (i == at + 10 && line[i] == '-'));
                 ++i)
                number += line[i];
            if (String(number).isInt()) frame = String(number).asInt();
            // This line is not kept as a message, because the report states the frame itself. A
            // closing line that names no frame is kept.
            continue;
        }
        // Skips the line the task script prints at its start, such as "frames 5-8 on node3", which
        // says nothing about a failure.
        if (line.rfind("frames ", 0) == 0 && line.find(" on ") != std::string::npos) continue;
        if (line.rfind("orvane render: frame ", 0) == 0 && !frame) {
            // The prefix is 21 characters long and the number runs to the next space. Only the
            // first such line sets the frame, and it also stays among the messages.
            const String number(line.substr(21, line.find(' ', 21) - 21));
            if (number.isInt()) frame = number.asInt();
        }
        messages.push_back(line);
    }
}

int status(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << Help;
        return 0;
    }
    // The id must be the entire word: "12" passes, while "12_3" yields "12", differs from what was
    // typed and is refused.
    if (args.size() != 1 || !jobId(args[0]) || *jobId(args[0]) != args[0])
        return usageError("farm status", "give the job number that orvane farm submit printed");
    const std::string& job = args[0];
    std::string error;
    JobStates states;
    if (!queryJob(job, states, error)) {
        std::cerr << "orvane farm status: " << error << "\n";
        return 1;
    }
    // This is the folder that submit set as the job's working directory.
    const fs::path farm = states.workDir;
    FarmRecord record;
    if (!readFarmRecord(farm, record, error)) {
        std::cerr << "orvane farm status: job " << job << ": " << error << "\n";
        return 1;
    }
    std::map<int, std::string> fileOf(record.frames.begin(), record.frames.end());
    std::vector<int> done, running, waiting, failed;
    std::vector<std::string> failures;
    for (std::size_t t = 0; t < record.chunks.size(); ++t) {
        const auto found = states.tasks.find(static_cast<int>(t));
        // Array task ids are the chunk positions, so they can be looked up directly.
        const std::string state = found == states.tasks.end() ? "UNKNOWN" : found->second;
        std::vector<int> missing;
        for (int f : record.chunks[t].frames()) {
            // The files decide what is done; the task's state only sorts the frames that are
            // missing. A frame that is not in the list gives an empty path and counts as missing.
            if (fileThere(fileOf[f]))
                done.push_back(f);
            else
                missing.push_back(f);
        }
        // A task whose files are all there is not reported, even if Slurm says that it failed.
        if (missing.empty()) continue;
        // This has to come before the test for running tasks, which accepts the same states. The
        // prefix covers REQUEUED, REQUEUE_HOLD and REQUEUE_FED.
        if (state == "PENDING" || state.rfind("REQUEUE", 0) == 0 || state == "RESV_DEL_HOLD") {
            waiting.insert(waiting.end(), missing.begin(), missing.end());
        } else if (stillGoing(state)) {
            running.insert(running.end(), missing.begin(), missing.end());
        } else {
            failed.insert(failed.end(), missing.begin(), missing.end());
            std::optional<int> frame;
            std::vector<std::string> messages;
            const fs::path log = farm / ("task-" + std::to_string(t) + ".log");
            readTaskLog(log, frame, messages);
            // A task that Slurm calls completed has its missing frames listed, as the state alone
            // would read like a success; otherwise the state itself is the explanation.
            std::string text =
                "task " + std::to_string(t) + " (frames " + record.chunks[t].text() + ") " +
                (state == "COMPLETED" ? "completed without writing frames " + frameList(missing)
                                      : state);
            if (frame) text += " at frame " + std::to_string(*frame);
            // Four lines of messages at most keep the report short; the path of the log follows
            // for the rest.
            for (std::size_t m = 0; m < messages.size() && m < 4; ++m)
                text += "\n    " + messages[m];
            text += "\n    log: " + log.string();
            failures.push_back(text);
        }
    }
    std::cout << "job " << job << ": " << record.frames.size() << " frames in "
              << record.chunks.size() << " tasks\n"
              << "  done:    " << done.size() << (done.empty() ? "" : " (" + frameList(done) + ")")
              << "\n"
              << "  running: " << running.size()
              << (running.empty() ? "" : " (" + frameList(running) + ")") << "\n"
              << "  waiting: " << waiting.size()
              << (waiting.empty() ? "" : " (" + frameList(waiting) + ")") << "\n"
              << "  failed:  " << failed.size()
              << (failed.empty() ? "" : " (" + frameList(failed) + ")") << "\n";
    for (const auto& f : failures) std::cout << "  " << f << "\n";
    bool checkFailed = false;
    const std::vector<std::string> ids = lines(readText(farm / "job"));
    std::stringstream idWords(ids.empty() ? std::string() : ids.front());
    std::string arrayId, checkId;
    idWords >> arrayId >> checkId;
    // The folder may have been used again by a later submission. Its job file then names another
    // array, and that one's check says nothing about this job.
    if (arrayId == job && !checkId.empty()) {
        JobStates check;
        std::string checkError;
        // If Slurm does not know the check job, the line is left out and the exit status depends
        // on the frames alone.
        if (queryJob(checkId, check, checkError)) {
            const bool ended = !stillGoing(check.state);
            std::cout << "  check (job " << checkId << "): " << check.state
                      << (ended ? "" : " (not ended)");
            if (ended) {
                const auto log = lines(readText(farm / "check.log"));
                // The last line of the log is the check's own summary, such as "all 10 frames are
                // there".
                if (!log.empty()) std::cout << ": " << log.back();
            }
            std::cout << "\n";
            // A check that is still waiting or running is not a failure.
            checkFailed = ended && check.state != "COMPLETED";
        }
    }
    // Frames that are running or waiting do not count against the job either, so 0 does not mean
    // that it has finished.
    return failed.empty() && !checkFailed ? 0 : 1;
}

// The last job of a submission: every frame's RIB file there, and with --render its images.
int check(const std::vector<std::string>& args) {
    Arguments parsed;
    std::string error;
    if (!parseArguments(args, {{{"--render"}, false}}, parsed, error) ||
        parsed.positionals.size() != 1)
        return usageError("farm check", error.empty() ? "give the farm folder" : error);
    FarmRecord record;
    if (!readFarmRecord(parsed.positionals.front(), record, error)) {
        std::cerr << "orvane farm check: " << error << "\n";
        return 1;
    }
    std::vector<int> missing;
    std::vector<std::string> notes;
    for (const auto& [frame, rib] : record.frames) {
        // Without a whole RIB file there is no list of images to read, so the frame is counted and
        // the next one is tried.
        if (!fileThere(rib)) {
            missing.push_back(frame);
            continue;
        }
        if (!parsed.has("render")) continue;
        RibDisplays displays;
        if (!readRibDisplays(rib, displays, error)) {
            missing.push_back(frame);
            notes.push_back(error);
            continue;
        }
        for (const auto& d : displays.displays) {
            // A relative image name is looked up in the folder of its RIB file, not in the folder
            // this job runs in.
            const fs::path image = fs::path(d.name).is_absolute()
                                       ? fs::path(d.name)
                                       : fs::path(rib).parent_path() / d.name;
            if (!fileThere(image.string())) {
                missing.push_back(frame);
                notes.push_back("frame " + std::to_string(frame) + ": no image " + image.string());
                // One missing image is enough; going on would count the same frame more than once.
                break;
            }
        }
    }
    // The notes come before the summary because the status command shows the last line of this
    // log.
    for (const auto& n : notes) std::cout << n << "\n";
    if (!missing.empty()) {
        std::cout << "orvane farm check: " << missing.size() << " of " << record.frames.size()
                  << " frames missing: " << frameList(missing) << "\n";
        return 1;
    }
    std::cout << "orvane farm check: all " << record.frames.size() << " frames are there\n";
    return 0;
}

}  // namespace

// The first word selects the command and the others are passed on without it. "check" is left out
// of the usage messages because it is the generated check script that calls it.
int runFarm(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("farm", "give a farm command: submit or status");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "submit") return submit(rest);
    if (args[0] == "status") return status(rest);
    if (args[0] == "check") return check(rest);
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << Help;
        return 0;
    }
    return usageError("farm", "unknown farm command \"" + args[0] + "\" (submit or status)");
}

}  // namespace orvane::app
