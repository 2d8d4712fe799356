// Damaged models through the orvane program: takes the package's sample models, cuts them short
// or flips bytes in them, and converts each through the program for a bounded time. Whatever the
// importer does with a damaged file, the program must end by itself with status 0 (and the scene
// written) or 1 (and a message), and a sanitizer report that names this project's sources is a
// fault of ours. Inputs that show a fault are kept in the artifacts folder.
// Usage: import_sweep PROGRAM MODELS_DIR ARTIFACTS_DIR SECONDS [SHUFFLE]
// SHUFFLE is the number the damage is drawn from: the same number repeats a sweep.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Formats the package's models come in that the importer is most often given, small enough that
// each run takes a fraction of a second.
const char* const Extensions[] = {".gltf", ".glb", ".dae", ".zae", ".fbx", ".obj",  ".3ds", ".ply",
                                  ".3mf",  ".stl", ".off", ".x",   ".ac",  ".ms3d", ".md2"};
constexpr std::uintmax_t MostBytes = 256 * 1024;
constexpr int RunSeconds = 60;  // past this one conversion is a hang of the program itself

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    bool signalled = false;
    int code = -1;
    bool hung = false;
    std::string err;
};

// Whether the sanitizers reported a fault whose innermost frame with a known place is in this
// project's sources. A fault inside assimp (a double free in its FBX reader, an allocation its
// reader asks of the sanitizer's allocator that cannot be mapped) has the project's import
// further down the stack; it ends the import child, and the parent's report of the failed
// import is what is asked of the program.
bool reportInOurCode(const std::string& err, const std::string& ourSources) {
    std::istringstream lines(err);
    std::string line;
    bool inReport = false;
    while (std::getline(lines, line)) {
        if (line.find("runtime error:") != std::string::npos) {
            if (line.rfind(ourSources, 0) == 0) return true;
            continue;
        }
        if (line.find("ERROR: AddressSanitizer") != std::string::npos ||
            line.find("ERROR: LeakSanitizer") != std::string::npos) {
            if (line.find("out of memory") != std::string::npos ||
                line.find("allocation-size-too-big") != std::string::npos)
                continue;
            inReport = true;
            continue;
        }
        if (!inReport) continue;
        const std::size_t frame = line.find_first_not_of(' ');
        if (frame == std::string::npos || line[frame] != '#') continue;
        // A frame in the project's sources names its file; one in the program's binary
        // without debug information names the build folder, which says nothing of whose it is.
        if (line.find(ourSources) != std::string::npos &&
            line.find(ourSources + "/build") == std::string::npos)
            return true;
        // A library's frame (assimp, the C++ runtime) decides: the fault is not ours. The
        // sanitizer's own interceptors have no place of their own and are passed over.
        if (line.find(".so") != std::string::npos) {
            inReport = false;
            continue;
        }
    }
    return false;
}

Outcome convert(const std::string& program, const fs::path& model, const fs::path& scene,
                const fs::path& errFile) {
    Outcome out;
    const pid_t child = ::fork();
    if (child == 0) {
        std::FILE* err = std::freopen(errFile.c_str(), "w", stderr);
        std::FILE* devnull = std::freopen("/dev/null", "w", stdout);
        (void)err;
        (void)devnull;
        ::setenv("ORVANE_IMPORT_SECONDS", "10", 1);
        ::setenv("ORVANE_MEMORY_LIMIT", "1G", 1);
        // A model that declares billions of elements makes the importer ask for more than the
        // sanitizer's allocator gives; as in a plain build, the allocation must fail with
        // std::bad_alloc (which the program reports) rather than end the process.
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        ::setenv("ASAN_OPTIONS",
                 (asan + (asan.empty() ? "" : ":") + "allocator_may_return_null=1").c_str(), 1);
        ::execl(program.c_str(), program.c_str(), "convert", model.c_str(), "-o", scene.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RunSeconds);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            out.hung = true;
            break;
        }
        ::usleep(2000);
    }
    out.signalled = !out.hung && WIFSIGNALED(status);
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.err = readAll(errFile);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: import_sweep PROGRAM MODELS_DIR ARTIFACTS_DIR SECONDS [SHUFFLE]\n";
        return 2;
    }
    const std::string program = argv[1];
    const fs::path models = argv[2], artifacts = argv[3];
    const int seconds = std::atoi(argv[4]);
    const unsigned shuffle = argc > 5 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10))
                                      : static_cast<unsigned>(std::random_device()());
    const std::string ourSources = PROJECT_SOURCE_DIR;

    std::vector<fs::path> samples;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(models, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->file_size(ec) > MostBytes) continue;
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (std::find(std::begin(Extensions), std::end(Extensions), extension) !=
            std::end(Extensions))
            samples.push_back(it->path());
    }
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) {
        std::cerr << "import_sweep: no sample models under " << models << "\n";
        return 2;
    }
    fs::create_directories(artifacts);
    const fs::path work =
        fs::temp_directory_path() / ("import_sweep." + std::to_string(::getpid()));
    fs::create_directories(work);

    std::mt19937 random(shuffle);
    std::cerr << "import_sweep: " << samples.size() << " models, " << seconds << " s, shuffle "
              << shuffle << "\n";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int runs = 0, faults = 0;
    while (std::chrono::steady_clock::now() < end) {
        const fs::path& sample = samples[random() % samples.size()];
        std::string bytes = readAll(sample);
        if (bytes.empty()) continue;
        const unsigned kind = random() % 3;
        if (kind != 1) bytes.resize(random() % bytes.size());  // cut short
        if (kind != 0) {                                       // bytes flipped
            const unsigned flips = 1 + random() % 16;
            for (unsigned i = 0; i < flips && !bytes.empty(); ++i)
                bytes[random() % bytes.size()] ^= static_cast<char>(1u << (random() % 8));
        }
        const fs::path model = work / ("model" + sample.extension().string());
        const fs::path scene = work / "scene.json";
        fs::remove(scene, ec);
        std::ofstream(model, std::ios::binary) << bytes;
        const Outcome o = convert(program, model, scene, work / "err.txt");
        ++runs;

        std::string fault;
        if (o.hung)
            fault = "the program did not end within " + std::to_string(RunSeconds) + " s";
        else if (o.signalled)
            fault = "the program died by a signal";
        else if (o.code != 0 && o.code != 1)
            fault = "exit status " + std::to_string(o.code);
        else if (o.code == 1 && o.err.find("orvane: ") == std::string::npos)
            fault = "exit status 1 without a message";
        else if (o.code == 0 && !fs::exists(scene))
            fault = "exit status 0 without the scene";
        else if (reportInOurCode(o.err, ourSources))
            fault = "a sanitizer report in this project's code";
        if (fault.empty()) continue;
        ++faults;
        const fs::path kept =
            artifacts / ("import-" + std::to_string(runs) + sample.extension().string());
        fs::copy_file(model, kept, fs::copy_options::overwrite_existing, ec);
        std::cerr << "import_sweep: " << fault << " on " << kept << " (from " << sample << ")\n"
                  << o.err.substr(0, 4000) << "\n";
    }
    fs::remove_all(work, ec);
    std::cerr << "import_sweep: " << runs << " damaged models converted, " << faults << " faults\n";
    return faults == 0 ? 0 : 1;
}
