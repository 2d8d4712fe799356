// Exports the benchmark scenes through the real orvane program and prints one table: median wall
// and processor time, RIB bytes, MB/s and median peak resident memory per case, then the targets.
//
//   bench_run [--scenes DIR] [--out DIR] [--runs N] [--quick] [CASE...]
//
// Scenes come from --scenes (default /tmp/quillet-bench); missing ones are made with
// bench_generate. CASE is a case name of the table (dense, floor, load, objects2000, ...,
// files1000); none means all. --quick leaves out the 200,000 objects. The programs are found
// beside this one. Each run writes its RIB into the empty folder --out (default
// /dev/shm/quillet-bench, in memory, so that the disk's write-back does not time the runs),
// which is emptied again afterwards.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/scenes/dense_mesh.h"

namespace {

// Sets the mesh's file names, the SIDE given to bench_mesh_floor and the arrays in the memory
// budget. At 1000 that is 1000 x 1000 = 1,000,000 quads. The generator's "mesh" argument carries
// no size, so a change here does not reach bench_generate by itself.
constexpr int meshSide = 1000;

// One row of the table. main fills these by position in braces, so the order of the fields
// matters: a new one belongs at the end, with a default, as convertFrom has.
struct Case {
    std::string name;
    std::string what;
    std::string scene;                  // scene file name in the scenes folder; empty for the floor
    std::vector<std::string> generate;  // bench_generate arguments after DIR
    // Picks the command measure runs: Export is `orvane export`, Load is `orvane info` and Floor
    // is bench_mesh_floor.
    enum Kind { Export, Floor, Load } kind = Export;
    // Passed after --options for Export cases only, and left off the command line when empty.
    std::string options;
    long objects = 0;  // spheres in the scene (0: not an objects case)
    // Multiplied by objects in perObjectFrame to give the number of object-frames.
    int frames = 0;
    // With buffers: `orvane convert` of this scene (made first as `generate` says) writes `scene`
    // with every array above 1,000 elements in a buffer beside it.
    std::string convertFrom = {};
};

// The figures of one child process. execute fills the times and the peak; measure adds the bytes
// and, for the floor, replaces both times.
struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // user + system
    // Total size of the files the run left in the output folder; 0 for a load case, whose command
    // is given no output file.
    long long bytes = 0;
    long peakKiB = 0;
};

struct Result {
    // Points into main's vector of cases and does not own it, so that vector must neither grow nor
    // go away while results are in use.
    const Case* c = nullptr;
    // Each field is a median of its own, so the four figures may come from different runs.
    Run median;
    long long sceneBytes = 0;  // the scene file and its buffer
};

// A missing file counts as 0 bytes, which lets measure add the buffer's size without asking
// whether the scene has one.
long long fileBytes(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// The folder of the running executable, read from Linux's /proc, so the sibling programs are found
// whatever the working directory; "." when the link can't be read.
std::string programDir() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the string is built from the length it returned.
    std::string path(buffer, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Sums the sizes of the regular files in `dir` and deletes them.
long long collectAndEmpty(const std::string& dir) {
    long long total = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        struct stat info {};
        // The entries "." and ".." and any subfolder fail the regular-file test, so they are
        // neither counted nor removed.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            total += info.st_size;
            unlink(path.c_str());
        }
    }
    closedir(d);
    return total;
}

// Gives an empty string when the file can't be opened; the floor's parsing then finds no figures
// and keeps those of execute.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs argv with standard output and error in files, waits for it with wait4 and returns its wall
// time and peak resident memory; nothing when it could not run or failed.
std::optional<Run> execute(const std::vector<std::string>& argv, const std::string& log) {
    // exec wants a null-terminated array of char pointers. These point into the strings of argv,
    // which outlive the call, and are built before the fork so the child has little left to do.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Taken before the fork, so the wall time covers starting the program and its exit as well as
    // its work.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            // Both streams share one open file and so one offset, which keeps the messages in
            // order instead of overwriting each other. If the log could not be opened, the child
            // keeps the parent's streams.
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        execv(args[0], args.data());
        std::perror(args[0]);
        // Reached only when execv fails. _exit skips the parent's exit handlers and the copied
        // stdio buffers, which would otherwise be flushed a second time; the parent sees 127 as a
        // failure.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child alone, where getrusage(RUSAGE_CHILDREN) would mix in
    // the earlier runs and the generator.
    if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in KiB, so no conversion is needed.
    run.peakKiB = usage.ru_maxrss;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    // A child ended by a signal has not exited in the sense of WIFEXITED, so it counts as failed
    // too. The log is printed because the child's messages went there and not to the terminal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_run: %s failed:\n%s\n", argv[0].c_str(), readFile(log).c_str());
        return std::nullopt;
    }
    return run;
}

// Takes the runs by value, so the sort leaves the caller's order alone. The index is size / 2: the
// middle for 3 runs (index 1), the upper of the two middle values for 4 (index 2). There must be
// at least one run, which main ensures by raising --runs to 1.
template <typename T, typename F>
T medianOf(std::vector<Run> runs, F field) {
    std::sort(runs.begin(), runs.end(),
              [&](const Run& a, const Run& b) { return field(a) < field(b); });
    return field(runs[runs.size() / 2]);
}

// Prepares the scene if needed, runs the case `runs` times and reduces the runs to medians. Any
// failed step gives nothing, and main then stops.
std::optional<Result> measure(const Case& c, const std::string& scenes, const std::string& out,
                              const std::string& bin, int runs) {
    mkdir(out.c_str(), 0755);
    // Files left from before would be added to the first run's byte count, so the folder is
    // emptied first.
    collectAndEmpty(out);
    const std::string scene = scenes + "/" + c.scene;
    // The file bench_generate makes. For denseBuffers it is dense_mesh_1000000.json, while scene
    // is dense_mesh_1000000_buffers.json, converted from it below; for cases without convertFrom
    // the two are the same.
    const std::string text = scenes + "/" + (c.convertFrom.empty() ? c.scene : c.convertFrom);
    // Only the file's existence is checked: a scene from an earlier session is reused as it is, so
    // delete it after changing the generator. The floor has no scene and skips this.
    if (!c.scene.empty() && !exists(text)) {
        std::vector<std::string> argv = {bin + "/bench_generate", scenes};
        argv.insert(argv.end(), c.generate.begin(), c.generate.end());
        std::fprintf(stderr, "bench_run: generating %s\n", text.c_str());
        if (!execute(argv, scenes + "/generate.log")) return std::nullopt;
    }
    // Must follow the generating step, since the conversion reads the file made there.
    if (!c.convertFrom.empty() && !exists(scene)) {
        std::fprintf(stderr, "bench_run: converting %s\n", scene.c_str());
        if (!execute({bin + "/orvane", "convert", text, "-o", scene, "--buffer-above", "1000"},
                     scenes + "/generate.log"))
            return std::nullopt;
    }

    std::vector<Run> measured;
    for (int i = 0; i < runs; ++i) {
        const std::string log = scenes + "/run.log";
        std::vector<std::string> argv;
        if (c.kind == Case::Export) {
            // The file name stem "bench" has as many letters as the floor's "floor". printTargets
            // compares the two byte counts exactly, so renaming either file must keep the lengths
            // equal.
            argv = {bin + "/orvane", "export", scene, "-o", out + "/bench.rib"};
            if (!c.options.empty()) argv.insert(argv.end(), {"--options", c.options});
        } else if (c.kind == Case::Load) {
            argv = {bin + "/orvane", "info", scene};
        } else {
            argv = {bin + "/bench_mesh_floor", out + "/floor.rib", std::to_string(meshSide)};
        }
        std::optional<Run> run = execute(argv, log);
        if (!run) return std::nullopt;
        // Sums every file of the run, so an export with a file per frame is counted whole, and
        // leaves the folder empty for the next run.
        run->bytes = collectAndEmpty(out);
        if (c.kind == Case::Floor) {
            // The floor times its writing alone, without preparing the arrays.
            const std::string text = readFile(log);
            const char* at = std::strstr(text.c_str(), "seconds=");
            // Skips the 8 characters of "seconds=": from "seconds=0.500000 cpu=0.490000" atof
            // reads 0.5 and stops at the space. The peak memory stays that of the whole process,
            // prepared arrays included.
            if (at) run->seconds = std::atof(at + 8);
            if (const char* cpu = std::strstr(text.c_str(), "cpu="))
                run->cpuSeconds = std::atof(cpu + 4);
        }
        std::fprintf(stderr, "bench_run: %-13s run %d: %.3f s (%.3f s CPU), %lld bytes, %ld KiB\n",
                     c.name.c_str(), i + 1, run->seconds, run->cpuSeconds, run->bytes,
                     run->peakKiB);
        measured.push_back(*run);
    }
    Result result;
    result.c = &c;
    if (!c.scene.empty()) {
        const std::string base = scene.substr(0, scene.size() - 5);  // without ".json"
        // For dense_mesh_1000000_buffers.json this adds dense_mesh_1000000_buffers.bin.
        result.sceneBytes = fileBytes(scene) + fileBytes(base + ".bin");
    }
    result.median.seconds = medianOf<double>(measured, [](const Run& r) { return r.seconds; });
    result.median.cpuSeconds =
        medianOf<double>(measured, [](const Run& r) { return r.cpuSeconds; });
    result.median.bytes = medianOf<long long>(measured, [](const Run& r) { return r.bytes; });
    result.median.peakKiB = medianOf<long>(measured, [](const Run& r) { return r.peakKiB; });
    return result;
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Takes the first processor's entry and skips the colon and the space after it.
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown CPU";
}

// Returns a pointer into results, valid while the vector is unchanged, or null when the case was
// not run; printTargets leaves out the lines that lack a row.
const Result* find(const std::vector<Result>& results, const std::string& name) {
    for (const Result& r : results)
        if (r.c->name == name) return &r;
    return nullptr;
}

const char* verdict(bool holds) { return holds ? "holds" : "does not hold"; }

// The object cases' time per object-frame without the scene's load: the export's time less the
// load case's of the same scene.
double perObjectFrame(const Result& exported, const Result& load, bool cpu) {
    // With 20,000 objects and 24 frames the divisor is 480,000, so 0.48 s left after the load
    // gives 1 microsecond. Objects and frames come from the export's case; the load cases hold 0
    // for both.
    const double seconds = cpu ? exported.median.cpuSeconds - load.median.cpuSeconds
                               : exported.median.seconds - load.median.seconds;
    return seconds / (static_cast<double>(exported.c->objects) * exported.c->frames);
}

void printTargets(const std::vector<Result>& results) {
    std::printf("\n");
    const Result* dense = find(results, "dense");
    const Result* buffered = find(results, "denseBuffers");
    const Result* floor = find(results, "floor");
    const Result* load = find(results, "load");
    const Result* loadBuffered = find(results, "loadBuffers");
    if (floor) {
        // Each row has its own limit: 1.5 s against a floor of 1.0 s is 1.50x, which holds for
        // dense (2.0) but not for denseBuffers (1.3). Only the wall ratio decides; the CPU ratio
        // is printed for information.
        for (const auto& [row, target] : {std::pair{dense, 2.0}, std::pair{buffered, 1.3}}) {
            if (!row) continue;
            // Both name their images with five letters ("bench", "floor"), so the same requests
            // give the same byte count; anything else means the floor no longer mirrors the
            // export.
            if (row->median.bytes != floor->median.bytes) {
                std::printf(
                    "- WARNING: the floor wrote %lld bytes, %s %lld: the floor no longer writes "
                    "the export's requests\n",
                    floor->median.bytes, row->c->name.c_str(), row->median.bytes);
            }
            const double ratio = row->median.seconds / floor->median.seconds;
            const double cpuRatio = row->median.cpuSeconds / floor->median.cpuSeconds;
            std::printf("- %s / floor: %.2fx wall, %.2fx CPU (target at most %.1fx): %s\n",
                        row->c->name.c_str(), ratio, cpuRatio, target, verdict(ratio <= target));
        }
    }
    for (const Result* row : {load, loadBuffered}) {
        if (!row) continue;
        // MB here means 10^6 bytes: 300,000,000 bytes in 1.5 s is 200 MB/s. The target is tested
        // on the unrounded rate, so 149.6 prints as 150 and still does not hold.
        const double rate = static_cast<double>(row->sceneBytes) / 1e6 / row->median.seconds;
        std::printf("- %s: %lld bytes of scene read in %.3f s, %.0f MB/s%s\n", row->c->name.c_str(),
                    row->sceneBytes, row->median.seconds, rate,
                    row == load ? (rate >= 150 ? " (target at least 150): holds"
                                               : " (target at least 150): does not hold")
                                : "");
    }
    const double captured = static_cast<double>(densemesh::capturedPairBytes(meshSide));
    const double host = static_cast<double>(densemesh::hostSceneBytes(meshSide));
    // In MiB, twice the arrays. The ratio printed below divides by half of this, the arrays once:
    // with 500 MiB of arrays the budget is 1000, and a peak of 750 prints as 1.50x. The target
    // holds up to 2.00x.
    const double budget = 2 * (captured + host) / 1048576.0;
    for (const Result* row : {dense, buffered}) {
        if (!row) continue;
        const double peak = static_cast<double>(row->median.peakKiB) / 1024.0;
        std::printf(
            "- %s peak memory: %.0f MiB; budget 2 x (two samples %.0f MiB + host scene %.0f MiB) "
            "= %.0f MiB: %.2fx of the arrays, %s\n",
            row->c->name.c_str(), peak, captured / 1048576.0, host / 1048576.0, budget,
            peak / (budget / 2), verdict(peak <= budget));
    }
    const Result* small = find(results, "objects20000");
    const Result* smallLoad = find(results, "load20000");
    const Result* large = find(results, "objects200000");
    const Result* largeLoad = find(results, "load200000");
    // Needs all four rows, so --quick or a choice of cases that lacks one drops both lines below.
    if (small && smallLoad && large && largeLoad) {
        const double a = perObjectFrame(*small, *smallLoad, false);
        const double b = perObjectFrame(*large, *largeLoad, false);
        const double ca = perObjectFrame(*small, *smallLoad, true);
        const double cb = perObjectFrame(*large, *largeLoad, true);
        std::printf(
            "- cost per object-frame without the load: %.2f us at 20,000, %.2f us at 200,000: "
            "%.2fx (target at most 1.1x): %s; in CPU time %.2f us and %.2f us: %.2fx\n",
            1e6 * a, 1e6 * b, b / a, verdict(b / a <= 1.1), 1e6 * ca, 1e6 * cb, cb / ca);
        // Subtracting the two peaks cancels the memory that does not depend on the scene's size:
        // 180,000 KiB more for 180,000 more objects is 1.00 KiB each.
        const double kibPerObject =
            static_cast<double>(large->median.peakKiB - small->median.peakKiB) /
            static_cast<double>(large->c->objects - small->c->objects);
        std::printf("- memory per extra object from 20,000 to 200,000: %.2f KiB\n", kibPerObject);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenes = "/tmp/quillet-bench";
    std::string out = exists("/dev/shm") ? "/dev/shm/quillet-bench" : "";
    int runs = 3;
    bool quick = false;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that takes a value but comes last fails this test and falls through to the
        // usage message.
        if (a == "--scenes" && i + 1 < argc) {
            scenes = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--quick") {
            quick = true;
        } else if (a == "--help" || a[0] == '-') {
            std::fprintf(
                stderr,
                "usage: bench_run [--scenes DIR] [--out DIR] [--runs N] [--quick] [CASE...]\n");
            return a == "--help" ? 0 : 2;
        } else {
            // Names only filter: the cases still run in the order of the table.
            only.push_back(a);
        }
    }
    // atoi gives 0 for text that is not a number, so this also covers a mistyped count.
    if (runs < 1) runs = 1;
    mkdir(scenes.c_str(), 0755);
    // Done after the arguments are read, so that without /dev/shm the default follows a --scenes
    // given anywhere on the command line.
    if (out.empty()) out = scenes + "/out";
    const std::string bin = programDir();

    const std::string mesh = "dense_mesh_" + std::to_string(meshSide * meshSide) + ".json";
    const std::string meshBuffers =
        "dense_mesh_" + std::to_string(meshSide * meshSide) + "_buffers.json";
    // printTargets looks rows up by these names, so renaming a case here without changing it there
    // silently drops its target.
    std::vector<Case> cases = {
        {"dense",
         "dense mesh, 1M quads, 3 frames, deforming",
         mesh,
         {"mesh"},
         Case::Export,
         "geometryMotion=1",
         0,
         0},
        {"denseBuffers",
         "the same from a scene with buffers",
         meshBuffers,
         {"mesh"},
         Case::Export,
         "geometryMotion=1",
         0,
         0,
         mesh},
        {"floor", "dense mesh floor: ribout alone", "", {}, Case::Floor, "", 0, 0},
        {"load", "dense mesh scene load only (orvane info)", mesh, {"mesh"}, Case::Load, "", 0, 0},
        {"loadBuffers",
         "the same from the scene with buffers",
         meshBuffers,
         {"mesh"},
         Case::Load,
         "",
         0,
         0,
         mesh},
    };
    for (long n : {2000L, 20000L, 200000L}) {
        if (quick && n > 20000) continue;
        const std::string scene = "objects_" + std::to_string(n) + ".json";
        cases.push_back({"objects" + std::to_string(n),
                         std::to_string(n) + " NURBS spheres, 24 frames, one file",
                         scene,
                         {"objects", std::to_string(n)},
                         Case::Export,
                         "singleFile=1",
                         n,
                         24});
        // Only the two sizes compared in printTargets need a load time to subtract; objects2000
        // stands in the table alone.
        if (n >= 20000) {
            cases.push_back({"load" + std::to_string(n),
                             std::to_string(n) + " spheres scene load only (orvane info)",
                             scene,
                             {"objects", std::to_string(n)},
                             Case::Load,
                             "",
                             0,
                             0});
        }
    }
    cases.push_back({"files1000",
                     "1,000 NURBS spheres, 240 frames, a file per frame",
                     "files_1000.json",
                     {"files", "1000"},
                     Case::Export,
                     "singleFile=0",
                     1000,
                     240});

    // Instancing at scale: the export's cost must follow the number of paths.
    cases.push_back({"instances20000",
                     "one cube under 20,000 transforms (20,000 instances), 1 frame",
                     "instances_20000.json",
                     {"instances", "20000"},
                     Case::Export,
                     "singleFile=1",
                     0,
                     1,
                     ""});
    for (int levels : {16, 18, 20}) {
        // --quick also drops the two deeper trees, of 262,144 and 1,048,576 paths, and keeps the
        // one of 65,536.
        if (quick && levels > 16) continue;
        cases.push_back({"tree" + std::to_string(levels),
                         "binary tree of instances, " + std::to_string(levels) + " levels (" +
                             std::to_string(1L << levels) + " paths), 1 frame",
                         "tree_" + std::to_string(levels) + ".json",
                         {"tree", std::to_string(levels)},
                         Case::Export,
                         "singleFile=1",
                         0,
                         1,
                         ""});
    }

    // Measuring starts only once the list of cases is complete, because each result keeps a
    // pointer into it.
    std::vector<Result> results;
    for (const Case& c : cases) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
        std::optional<Result> r = measure(c, scenes, out, bin, runs);
        // One failed case ends the program before the table is printed, so the results gathered so
        // far are not shown.
        if (!r) return 1;
        results.push_back(*r);
    }

    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    std::printf("%s, %ld cores (%s), median of %d runs\n\n", date, sysconf(_SC_NPROCESSORS_ONLN),
                cpuModel().c_str(), runs);
    std::printf("| case | what | seconds | CPU seconds | RIB bytes | MB/s | peak RSS MiB |\n");
    std::printf("| --- | --- | ---: | ---: | ---: | ---: | ---: |\n");
    for (const Result& r : results) {
        // Output rate in 10^6 bytes per second, rounded to the nearest whole number when printed;
        // a row that wrote no bytes shows "-" instead.
        const double mbs = r.median.bytes / 1e6 / r.median.seconds;
        std::printf("| %s | %s | %.3f | %.3f | %lld | %s | %.1f |\n", r.c->name.c_str(),
                    r.c->what.c_str(), r.median.seconds, r.median.cpuSeconds, r.median.bytes,
                    r.median.bytes ? std::to_string(static_cast<int>(mbs + 0.5)).c_str() : "-",
                    static_cast<double>(r.median.peakKiB) / 1024.0);
    }
    printTargets(results);
    return 0;
}
