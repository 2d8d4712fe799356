// The orvane command-line host: loads scenes and plug-ins and runs their translators.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/commands.h"

namespace {

// Picks a command by the first argument and turns its outcome into the exit status. main looks the
// name up in a constant table, passes the remaining arguments to the matching function and returns
// that function's result; the same table feeds the help text, so a new entry shows up in both.
// Usage mistakes give 2, and exceptions that escape a command are printed and give 1.
struct Command {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>&);
};

constexpr Command Commands[] = {
    {"export", "export a scene through a translator (\"Quillet\": RenderMan RIB)",
     orvane::app::runExport},
    {"info", "describe a scene: cameras, lights, shapes, shading groups, render settings",
     orvane::app::runInfo},
    {"translators", "list the translators the plug-ins register", orvane::app::runTranslators},
    {"render", "export a shot one file per frame and render the frames (aqsis, prman ...)",
     orvane::app::runRender},
    {"farm", "export or render a shot on a Slurm cluster: submit, status", orvane::app::runFarm},
    {"convert", "turn a model file (glTF, FBX, Collada, OBJ, 3DS, PLY ...) into a scene file",
     orvane::app::runConvert},
};

void printHelp(std::ostream& out) {
    out << "usage: orvane <command> [arguments]\n\ncommands:\n";
    for (const Command& c : Commands) {
        // Names are padded to 14 columns, so "translators" gets 3 spaces. A name longer than 14
        // would make the unsigned subtraction wrap to a huge count.
        out << "  " << c.name << std::string(14 - std::strlen(c.name), ' ') << c.summary << "\n";
    }
    out << "\n'orvane <command> --help' describes a command.\n"
           "Plug-ins: quillet.so beside the program, every *.so in the folders of\n"
           "ORVANE_PLUGIN_PATH (':'-separated), or only the one given with --plugin PATH\n"
           "(a PATH without a slash names a file in the current folder).\n";
}

}  // namespace

namespace orvane::app {

// Compares device and inode, not names, so /dev/stdout or the file that output is redirected to is
// recognised under any path. When either lookup fails, as for a file that does not exist yet, the
// answer is false.
bool namesStandardOutput(const std::string& path) {
    struct stat out {};
    struct stat named {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

// Returns the exit status for wrong usage, so a command can report and leave in one statement.
int usageError(const std::string& command, const std::string& message) {
    std::cerr << "orvane " << command << ": " << message << "\n"
              << "Try 'orvane " << command << " --help'.\n";
    return 2;
}

}  // namespace orvane::app

int main(int argc, char** argv) {
    // A file grown past the size limit, or a pipe whose reader went away, fails the write with a
    // message instead of ending the program without a word.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printHelp(std::cerr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(std::cout);
        return 0;
    }
    for (const Command& c : Commands) {
        if (args[0] == c.name) {
            try {
                return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
            } catch (const std::bad_alloc&) {
                std::cerr << "orvane " << c.name
                          << ": out of memory: the machine (or the process's own limit) has no "
                             "more to give; ORVANE_MEMORY_LIMIT bounds what a scene may declare\n";
                return 1;
            } catch (const std::exception& e) {
                std::cerr << "orvane " << c.name << ": " << e.what() << "\n";
                return 1;
            }
        }
    }
    std::cerr << "orvane: unknown command \"" << args[0] << "\"\n\n";
    // Help that was not asked for goes to the error stream, which keeps it out of redirected
    // output.
    printHelp(std::cerr);
    return 2;
}
