// Faults end to end through the orvane program: each one gives a clear message on standard
// error and exit status 1, without a crash, without reporting a file as written, and leaves no
// RIB file that a renderer could not read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "host/scene_file.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scenes.h"
#include "tests/support/scratch_dir.h"
#include "tools/rib_lint/rib_lint.h"

namespace faults {
namespace {

using namespace testkit;

using ::testing::HasSubstr;
using ::testing::Not;

// One fault: `prepare` sets up the scratch folder and returns the program's arguments; a
// program copied into the folder's "bin" runs instead of the build's.
struct Fault {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Called inside the test, because the scratch folder and the paths in it do not exist yet when
    // the table is built.
    std::function<std::vector<std::string>(const ScratchDir&)> prepare;
    // Looked for as a part of the output, so a row can leave out what changes from run to run,
    // such as the path of the scratch folder.
    std::string message;        // expected on standard error
    // Rows fill these fields in order. One that sets a later field has to spell out those before
    // it, which is why many rows say "false, false" ahead of `unchanged`.
    bool unprivileged = false;  // needs the program to run without root's rights
    bool inDir = false;         // run with the scratch folder as the working directory
    // A file of the folder (or the program's copy) that must be the same after the run.
    const char* unchanged = nullptr;
    long long fileSizeLimit = -1;  // bytes the program may write to one file
};

// The name is the same in each call, so a second call in one folder overwrites the first scene.
std::string saveScene(const ScratchDir& dir, const std::string& text = threeFrameScene) {
    const fs::path scene = dir / "scene.json";
    writeFile(scene, text);
    return scene.string();
}

// The arguments come back as a plain list, so that a row can append --set or --plugin to them.
std::vector<std::string> exportTo(const ScratchDir& dir, const std::string& output,
                                  const std::string& options = "",
                                  const std::string& scene = threeFrameScene) {
    std::vector<std::string> args{"export", saveScene(dir, scene), "-o", output};
    // Without option text the flag is left out altogether, so the program runs with its defaults
    // and is not handed an empty value.
    if (!options.empty()) args.insert(args.end(), {"--options", options});
    return args;
}

// A copy of the plug-in cut to `bytes`, or `bytes` of text when it is negative.
std::string brokenPlugin(const ScratchDir& dir, long long bytes, const std::string& name) {
    // For example, -100 gives a file of 100 letters x, and 64 gives the first 64 bytes of the real
    // library, the size of a 64-bit ELF header. A positive count must stay below the library's
    // size: substr stops at the end, and the copy would then be whole.
    const std::string whole = readFile(QUILLET_MODULE_PATH);
    const std::string text = bytes < 0 ? std::string(static_cast<std::size_t>(-bytes), 'x')
                                       : whole.substr(0, static_cast<std::size_t>(bytes));
    writeFile(dir / name, text);
    return (dir / name).string();
}

// The plug-in is passed on exactly as given, so a bare file name reaches the program without a
// folder.
std::vector<std::string> exportWithPlugin(const ScratchDir& dir, const std::string& plugin) {
    auto args = exportTo(dir, (dir / "out.rib").string());
    args.insert(args.end(), {"--plugin", plugin});
    return args;
}

// A copy of the program and its host library, alone in a folder: no quillet.so beside it.
fs::path lonelyProgram(const ScratchDir& dir) {
    // The name matters: FailsWithAClearMessage runs the copy whenever the scratch folder has a
    // "bin".
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::copy_file(ORVANE_PROGRAM, bin / fs::path(ORVANE_PROGRAM).filename());
    fs::copy_file(ORVANE_HOST_LIBRARY, bin / fs::path(ORVANE_HOST_LIBRARY).filename());
    // Callers that need the folder itself, to put a quillet.so there, take the parent of this
    // path.
    return bin / fs::path(ORVANE_PROGRAM).filename();
}

// Each row becomes a test of its own, run by FailsWithAClearMessage. To add a fault, add a row;
// the exit status, the output and the files left behind are checked the same way for all of them.
const Fault faultTable[] = {
    {"OutputDirectoryMissing",
     [](const ScratchDir& d) {
         // The folder "gone" is never made. The program must report that and not create it.
         return std::vector<std::string>{"export", saveScene(d), "-o",
                                         (d / "gone/out.rib").string()};
     },
     "cannot open the file for writing: No such file or directory"},
    {"OutputDirectoryMissingPerFrame",
     [](const ScratchDir& d) {
         // The same fault by the other route: with numbered files the failing name is made from
         // the given one, and the message has to be just as clear.
         return std::vector<std::string>{"export",    saveScene(d),
                                         "-o",        (d / "gone/out.rib").string(),
                                         "--options", "singleFile=0"};
     },
     "cannot open the file for writing: No such file or directory"},
    {"OutputIsADirectory",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export", saveScene(d), "-o", d.path().string()};
     },
     "cannot open the file for writing: Is a directory"},
    {"OutputNameTooLong",
     [](const ScratchDir& d) {
         // The name is 304 characters long with its ending, above the 255 that common Linux file
         // systems allow for one name.
         return std::vector<std::string>{"export", saveScene(d), "-o",
                                         (d / (std::string(300, 'n') + ".rib")).string()};
     },
     "cannot open the file for writing: File name too long"},
    {"NoWritePermission",
     [](const ScratchDir& d) {
         fs::create_directories(d / "locked");
         // Mode 0555: the folder can be entered and listed, but no file can be made in it.
         fs::permissions(d / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
         return std::vector<std::string>{"export", saveScene(d), "-o",
                                         (d / "locked/out.rib").string()};
     },
     "cannot open the file for writing: Permission denied", true},
    {"WritableFileInALockedFolder",
     [](const ScratchDir& d) {
         fs::create_directories(d / "locked");
         // The file has to be written before the folder's permissions are set.
         writeFile(d / "locked/out.rib", "##RenderMan RIB-Structure 1.0\n");
         // Mode 0666, so everybody may write to the file itself. What fails is making the
         // temporary beside it, and the program must not fall back on writing over the file in
         // place.
         fs::permissions(d / "locked/out.rib", fs::perms::all & ~fs::perms::owner_exec &
                                                   ~fs::perms::group_exec &
                                                   ~fs::perms::others_exec);
         fs::permissions(d / "locked", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
         return exportTo(d, (d / "locked/out.rib").string());
     },
     "cannot make a temporary file in its folder to replace it whole: Permission denied", true,
     false, "locked/out.rib"},
    {"DiskFull",
     [](const ScratchDir& d) {
         // /dev/full opens like any device but fails each write with "no space left", so the fault
         // shows up only when data is written out.
         return std::vector<std::string>{"export", saveScene(d), "-o", "/dev/full"};
     },
     "No space left on device"},
    {"SceneFileMissing",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export", (d / "none.json").string(), "-o",
                                         (d / "out.rib").string()};
     },
     "none.json: cannot open: No such file or directory"},
    {"SceneFileUnreadable",
     [](const ScratchDir& d) {
         const std::string scene = saveScene(d);
         // Taken away after the scene is saved. Root could still read the file, hence the `true`
         // at the end of the row.
         fs::permissions(scene, fs::perms::none);
         return std::vector<std::string>{"export", scene, "-o", (d / "out.rib").string()};
     },
     "scene.json: cannot open: Permission denied", true},
    {"SceneFileIsADirectory",
     [](const ScratchDir& d) {
         fs::create_directories(d / "folder.json");
         return std::vector<std::string>{"export", (d / "folder.json").string(), "-o",
                                         (d / "out.rib").string()};
     },
     "folder.json: is a directory, not a scene file"},
    {"SceneFileEmpty",
     [](const ScratchDir& d) {
         // Even with no text at all the message gives a position, the very first one.
         return std::vector<std::string>{"export", saveScene(d, ""), "-o",
                                         (d / "out.rib").string()};
     },
     "scene.json: line 1, column 1: invalid JSON"},
    {"SceneFileNestedTooDeep",
     [](const ScratchDir& d) {
         // The text before the first bracket takes 11 columns, and the outer object is level 1, so
         // the bracket in column 12 opens level 2. Level 513, the first one too deep, is opened in
         // column 523, where the message points. A parser that recursed without a limit could run
         // out of stack on 100000 levels.
         const std::string deep = std::string(100000, '[') + std::string(100000, ']');
         const std::string text = "{\"format\": " + deep + ", \"version\": 1}";
         return std::vector<std::string>{"export", saveScene(d, text), "-o",
                                         (d / "out.rib").string()};
     },
     "scene.json: line 1, column 523: invalid JSON: nested deeper than 512 levels"},
    {"NulInANodeName",
     [](const ScratchDir& d) {
         std::string text = threeFrameScene;
         // 13 is the length of the text being replaced. The doubled backslash leaves a JSON escape
         // in the file, so the NUL appears only once the string is decoded. If the scene no longer
         // held this text, replace would throw and the test would fail visibly.
         text.replace(text.find("\"name\": \"box\""), 13, "\"name\": \"b\\u0000x\"");
         return std::vector<std::string>{"export", saveScene(d, text), "-o",
                                         (d / "out.rib").string()};
     },
     "a node name cannot contain a NUL character"},
    {"NulInTheImageName",
     [](const ScratchDir& d) {
         std::string text = threeFrameScene;
         const std::string camera = "\"parents\": [\"persp\"]";
         // The parents entry is put back with an attributes entry after it, so the node stays as
         // it was apart from the image name.
         text.replace(text.find(camera), camera.size(),
                      camera + ", \"attributes\": {\"imageName\": \"shot\\u0000.exr\"}");
         return std::vector<std::string>{"export", saveScene(d, text), "-o",
                                         (d / "out.rib").string()};
     },
     "attribute \"imageName\": a string cannot contain a NUL character"},
    {"PluginMissing",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"export",   saveScene(d),
                                         "-o",       (d / "out.rib").string(),
                                         "--plugin", (d / "none/quillet.so").string()};
     },
     "cannot load plug-in"},
    {"NoPluginBesideTheProgram",
     [](const ScratchDir& d) {
         // Called for the folder it makes; the test finds the program there by itself. The build's
         // own folder is kept out of the search this way.
         lonelyProgram(d);
         return std::vector<std::string>{"export", saveScene(d), "-o", (d / "out.rib").string()};
     },
     "no translator \"Quillet\" is registered (no plug-ins found"},
    {"PluginOfAnotherInterfaceVersion",
     [](const ScratchDir& d) {
         // Both entry points of this library abort. A host that called either would die by a
         // signal and fail the test's first assertion.
         return std::vector<std::string>{"export",   saveScene(d),
                                         "-o",       (d / "out.rib").string(),
                                         "--plugin", OTHER_VERSION_PLUGIN};
     },
     "was built for interface version 201; this host speaks 200"},
    {"PluginOfAnotherInterfaceVersionBesideTheProgram",
     [](const ScratchDir& d) {
         // Under the name quillet.so the library is found without --plugin, so the version check
         // is tried on that path too.
         fs::copy_file(OTHER_VERSION_PLUGIN, lonelyProgram(d).parent_path() / "quillet.so");
         return std::vector<std::string>{"export", saveScene(d), "-o", (d / "out.rib").string()};
     },
     "was built for interface version 201; this host speaks 200"},
    {"IllDefinedSurfaceAtFrame5",
     [](const ScratchDir& d) {
         // The message ends with a line break, so nothing may follow the object's name on its
         // line.
         return std::vector<std::string>{"export", saveScene(d, illDefinedAtFrame5Scene), "-o",
                                         (d / "out.rib").string()};
     },
     "Ill-defined nurbs object: sheetShape\n"},
    // Option values and render settings that the RIB cannot hold are refused, not changed.
    {"OptionNotAWholeNumber",
     [](const ScratchDir& d) { return exportTo(d, (d / "out.rib").string(), "singleFile=abc"); },
     "the option singleFile takes a whole number, not \"abc\""},
    {"OptionWithTextAfterTheNumber",
     [](const ScratchDir& d) { return exportTo(d, (d / "out.rib").string(), "geometryMotion=1x"); },
     "the option geometryMotion takes a whole number, not \"1x\""},
    {"OptionBeyondTheWholeNumbers",
     [](const ScratchDir& d) {
         // A 32-bit int ends at 2147483647. The message must repeat the number as it was typed,
         // not one that was clamped or wrapped.
         return exportTo(d, (d / "out.rib").string(), "pixelSamples=99999999999");
     },
     "the option pixelSamples is 99999999999, beyond the whole numbers it can take"},
    {"PixelSamplesOfZero",
     [](const ScratchDir& d) { return exportTo(d, (d / "out.rib").string(), "pixelSamples=0"); },
     "the option pixelSamples is 0; it takes 1 to 1024 samples a side"},
    {"ResolutionBeyondAShort",
     [](const ScratchDir& d) {
         auto args = exportTo(d, (d / "out.rib").string());
         // Forced into a signed 16-bit number, 100000 would become -31072, so it has to be refused
         // before any such conversion.
         args.insert(args.end(), {"--set", "defaultResolution.width=100000"});
         return args;
     },
     "defaultResolution.width is 100000; an image takes 0 to 32767 pixels a side"},
    {"StartFrameAfterEndFrame",
     [](const ScratchDir& d) {
         auto args = exportTo(d, (d / "out.rib").string());
         // From 3 to 1 there is no frame to export. That counts as an error and not as a
         // successful run that wrote nothing.
         args.insert(args.end(), {"--set", "defaultRenderGlobals.startFrame=3", "--set",
                                  "defaultRenderGlobals.endFrame=1"});
         return args;
     },
     "the frame range is empty: the start frame 3 is after the end frame 1; nothing was written"},
    {"PerFrameIntoAFolderName",
     [](const ScratchDir& d) {
         fs::create_directories(d / "sub");
         // The slash at the end leaves no file name to put a frame number into, even though the
         // folder exists.
         return exportTo(d, (d / "sub").string() + "/", "singleFile=0");
     },
     "one file per frame (singleFile=0) needs a file name to number, and "},
    {"PerFrameToStandardOutput",
     [](const ScratchDir& d) { return exportTo(d, "-", "singleFile=0"); },
     "/dev/stdout is standard output or a device"},
    // Outputs that must not be written: refused, and the file is as it was.
    {"OutputIsTheSceneBeingRead",
     [](const ScratchDir& d) { return exportTo(d, (d / "scene.json").string()); },
     "scene.json: it is the scene file being read", false, false, "scene.json"},
    {"OutputIsTheProgram",
     [](const ScratchDir& d) {
         const fs::path program = lonelyProgram(d);
         // The plug-in must be beside the copy, or the run would stop at the missing translator
         // and not get to the check of the output. Aiming at a copy keeps the build's own program
         // out of reach.
         fs::copy_file(QUILLET_MODULE_PATH, program.parent_path() / "quillet.so");
         return exportTo(d, program.string());
     },
     "it is the running program", false, false, "bin/orvane"},
    {"OutputIsALoadedPlugin",
     [](const ScratchDir& d) {
         // The plug-in loaded from beside the program is itself the output. Writing into a library
         // that is mapped into the running process could crash it.
         const fs::path plugin = lonelyProgram(d).parent_path() / "quillet.so";
         fs::copy_file(QUILLET_MODULE_PATH, plugin);
         return exportTo(d, plugin.string());
     },
     "it is the plug-in library", false, false, "bin/quillet.so"},
    {"PerFrameNameLandsOnTheScene",
     [](const ScratchDir& d) {
         // The clash is not visible in the arguments: the output "shot" has no ending, so frame 2
         // becomes "shot.2", which is the scene. The check has to be made on the numbered names.
         writeFile(d / "shot.2", threeFrameScene);
         return std::vector<std::string>{"export",    (d / "shot.2").string(),
                                         "-o",        (d / "shot").string(),
                                         "--options", "singleFile=0"};
     },
     "shot.2: it is the scene file being read", false, false, "shot.2"},
    {"ConvertOverTheModel",
     [](const ScratchDir& d) {
         // A single valid triangle, so the model gives no reason of its own for the refusal.
         writeFile(d / "tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
         return std::vector<std::string>{"convert", (d / "tri.obj").string(), "-o",
                                         (d / "tri.obj").string()};
     },
     "tri.obj: will not write: it is the model being read", false, false, "tri.obj"},
    {"FifoWithoutAReader",
     [](const ScratchDir& d) {
         // Not named .rib: the check of what is left reads every .rib file, and would wait.
         ::mkfifo((d / "pipe").c_str(), 0644);
         // Opening a FIFO for writing normally blocks until somebody reads it. The program has to
         // report this and not hang.
         return exportTo(d, (d / "pipe").string());
     },
     "it is a FIFO that no process is reading"},
    {"DanglingSymbolicLink",
     [](const ScratchDir& d) {
         // The folder "elsewhere" does not exist either. Although the link ends in .rib, the check
         // of what is left passes over it, since it leads to no regular file.
         fs::create_symlink(d / "elsewhere" / "out.rib", d / "link.rib");
         return exportTo(d, (d / "link.rib").string());
     },
     "it is a symbolic link to a file that does not exist"},
    {"FileSizeLimit",
     [](const ScratchDir& d) {
         // The old file is 30 bytes, well under the limit of 600, so it is the new export that
         // runs into it. Going over such a limit raises SIGXFSZ, which kills a process by default;
         // the program has to end with a message and an exit status instead.
         writeFile(d / "out.rib", "##RenderMan RIB-Structure 1.0\n");
         return exportTo(d, (d / "out.rib").string());
     },
     "File too large", false, false, "out.rib", 600},
    // Plug-in libraries are checked before they are loaded.
    {"PluginCutShort",
     [](const ScratchDir& d) { return exportWithPlugin(d, brokenPlugin(d, 200000, "cut.so")); },
     "cut.so: it is cut short: its headers describe"},
    {"PluginOfText",
     [](const ScratchDir& d) { return exportWithPlugin(d, brokenPlugin(d, -100, "text.so")); },
     "text.so: it is not a shared library (no ELF header; 100 bytes)"},
    {"PluginHeaderOnly",
     [](const ScratchDir& d) { return exportWithPlugin(d, brokenPlugin(d, 64, "header.so")); },
     "header.so: it is cut short"},
    {"BrokenPluginBesideTheProgram",
     [](const ScratchDir& d) {
         const fs::path bin = lonelyProgram(d).parent_path();
         // A broken library is not fatal by its nature: listing translators goes on past one. This
         // export fails because no other library here offers the translator it needs.
         writeFile(bin / "quillet.so", readFile(QUILLET_MODULE_PATH).substr(0, 4096));
         return exportTo(d, (d / "out.rib").string());
     },
     "quillet.so: it is cut short"},
    {"BarePluginNameIsInTheWorkingDirectory",
     [](const ScratchDir& d) {
         // The returned path is dropped on purpose: the program is given the bare name, with the
         // scratch folder as its working directory. The dynamic loader would search the system's
         // library folders for a name without a slash, so the message must show "./" before it.
         brokenPlugin(d, -10, "quillet.so");
         return exportWithPlugin(d, "quillet.so");
     },
     "cannot load plug-in ./quillet.so: it is not a shared library", false, true},
    {"IllDefinedSurfaceAtFrame5PerFrame",
     [](const ScratchDir& d) {
         // Here the frames before the failing one have files of their own, and the test reads each
         // that is left to see that it is whole.
         return std::vector<std::string>{"export",    saveScene(d, illDefinedAtFrame5Scene),
                                         "-o",        (d / "out.rib").string(),
                                         "--options", "singleFile=0"};
     },
     "Ill-defined nurbs object: sheetShape\n"},
};

// GoogleTest finds this through the namespace of Fault, so it has to stay beside it. Without it a
// failing case would be printed as the raw bytes of the struct.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class ProgramFault : public ::testing::TestWithParam<Fault> {};

TEST_P(ProgramFault, FailsWithAClearMessage) {
    const Fault& fault = GetParam();
    ScratchDir dir;
    RunOptions options;
    // Root passes permission checks, so these faults would not occur. The program is then run as
    // another user, while the test itself keeps its rights and can still set up and inspect the
    // folder.
    if (fault.unprivileged && ::geteuid() == 0) {
        options.user = unprivilegedUser();
        if (!options.user)
            GTEST_SKIP() << "root ignores file permissions and there is no user nobody";
    }
    // This has to come before the lines below: it makes the "bin" folder they look for and the
    // file whose contents they record.
    const std::vector<std::string> args = fault.prepare(dir);
    if (fs::exists(dir / "bin"))
        options.program = (dir / "bin" / fs::path(ORVANE_PROGRAM).filename()).string();
    if (fault.inDir) options.workingDirectory = dir.path().string();
    options.fileSizeLimit = fault.fileSizeLimit;
    // Read after the setup and before the run. Rows that name no file get an empty string, which
    // is not looked at again.
    const std::string before = fault.unchanged ? readFile(dir / fault.unchanged) : "";

    const ProgramRun run = runProgram(args, options);
    // A crash is told apart from a refusal here. The exit status below means something only if the
    // program ended by itself.
    ASSERT_TRUE(run.exited) << "killed by signal " << run.signal << "\n" << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(fault.message));
    // The message that reports a written file must not appear on standard output after a failure.
    EXPECT_THAT(run.out, Not(HasSubstr("wrote")));
    if (fault.unchanged) {
        EXPECT_EQ(readFile(dir / fault.unchanged), before) << fault.unchanged;
    }
    // A failed export leaves no temporary behind.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
    // Whatever was left behind is still RIB a renderer can read, never a cut-off file.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        // The type is asked for as well as the ending, because a folder or a link that leads
        // nowhere can also end in .rib, and neither can be read as a file. With no RIB left the
        // loop has nothing to check and the test passes.
        if (entry.path().extension() != ".rib" || !entry.is_regular_file()) continue;
        const riblint::Result read = riblint::lintFile(entry.path().string());
        EXPECT_TRUE(read.ok) << entry.path() << ": " << read.error;
    }
}

// The rows are copied into the test parameters when the suite is registered.
INSTANTIATE_TEST_SUITE_P(Faults, ProgramFault, ::testing::ValuesIn(faultTable),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });

// Every cut of a scene file short of its end is refused with the file's name and the line and
// column where the text stops making sense.
TEST(TruncatedSceneFile, IsRefusedWhereverItEnds) {
    ScratchDir dir;
    const std::string whole = threeFrameScene;
    // The last closing brace. Cutting just before it drops the smallest part that still makes the
    // text incomplete; a cut after it could leave valid JSON.
    const std::size_t end = whole.rfind('}');
    // The cuts go from the first character alone to everything but the last brace, so the text
    // ends at different depths and in different kinds of token.
    for (std::size_t cut : {std::size_t{1}, std::size_t{40}, whole.size() / 2, end - 20, end}) {
        // Each round overwrites the same scene.json, so no earlier cut can be read by mistake.
        const std::string scene = saveScene(dir, whole.substr(0, cut));
        const ProgramRun run = runProgram({"export", scene, "-o", (dir / "out.rib").string()});
        ASSERT_TRUE(run.exited) << "cut at " << cut << ": killed by signal " << run.signal;
        EXPECT_EQ(run.exitCode, 1) << "cut at " << cut;
        // The program's name, the scene's full path and the line have to come in this order. The
        // column is not checked, as it depends on the cut.
        EXPECT_THAT(run.err, HasSubstr("orvane: " + scene + ": line ")) << "cut at " << cut;
        EXPECT_THAT(run.err, HasSubstr("invalid JSON")) << "cut at " << cut;
        // The folder is shared by all rounds, so an output written in one of them would also show
        // in those that follow. The first cut reported is the one to look at.
        EXPECT_FALSE(fs::exists(dir / "out.rib")) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace faults
