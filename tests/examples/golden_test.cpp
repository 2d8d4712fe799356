// Every example scene exported through the real program, compared byte for byte with the RIB and
// the messages checked in under golden/. Set QUILLET_UPDATE_GOLDEN=1 to rewrite them instead
// (scripts/update-golden does that).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"
#include "tools/rib_lint/rib_lint.h"

namespace fs = std::filesystem;

namespace {

// Each case is one scene exported by the real program into a scratch folder of its own. The files
// it leaves there, together with its messages and exit status, form a map from file name to text,
// and everything in it but .txt is linted as RIB first. That map is then either written over the
// case's golden folder or compared with it, so an update run lints its output but compares
// nothing.
struct Case {
    std::string name;
    std::string scene;
    std::string output;
    std::vector<std::string> arguments;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Blank lines and lines starting with # are skipped. The first three words are the name, the scene
// and the output, and the rest are extra arguments; words split at white space, so no argument can
// hold a space.
std::vector<Case> readCases() {
    std::vector<Case> cases;
    std::ifstream in(fs::path(SOURCE_DIR) / "tests/examples/cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Case c;
        words >> c.name >> c.scene >> c.output;
        for (std::string w; words >> w;) c.arguments.push_back(w);
        cases.push_back(c);
    }
    return cases;
}

using testkit::readFile;

// Runs the export inside `dir` so that the messages name files relative to it, and returns what
// the program printed on both streams followed by its exit status.
std::string runExport(const Case& c, const fs::path& dir) {
    std::vector<std::string> args{"export", (fs::path(SOURCE_DIR) / c.scene).string(), "-o",
                                  c.output};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    testkit::RunOptions options;
    // The output name from the case is given as it stands, so a relative one lands in this folder,
    // where filesIn finds it.
    options.workingDirectory = dir;
    options.errorsIntoOutput = true;
    const testkit::ProgramRun run = testkit::runProgram(args, options);
    return run.out + "exit " + std::to_string(run.exitCode) + "\n";
}

std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

class Golden : public testing::TestWithParam<Case> {};

TEST_P(Golden, ExportMatchesTheCheckedInFiles) {
    const Case& c = GetParam();
    const testkit::ScratchDir dir;
    const std::string messages = runExport(c, dir.path());
    std::map<std::string, std::string> produced = filesIn(dir.path());
    // The messages join the files under a name of their own, so the code below rewrites or
    // compares them like any other file.
    produced["messages.txt"] = messages;

    for (const auto& [name, text] : produced) {
        if (fs::path(name).extension() == ".txt") continue;
        riblint::Result lint = riblint::lint(text);
        EXPECT_TRUE(lint.ok) << name << ": " << lint.error;
        // This must stop the test, because front() on an empty list is undefined.
        ASSERT_FALSE(lint.comments.empty()) << name;
        EXPECT_EQ(lint.comments.front(), "##RenderMan RIB-Structure 1.0") << name;
    }

    const fs::path golden = fs::path(SOURCE_DIR) / "tests/examples/golden" / c.name;
    if (std::getenv("QUILLET_UPDATE_GOLDEN") != nullptr) {
        // Emptying the folder first keeps a file that the export no longer produces from staying
        // among the expected ones.
        fs::remove_all(golden);
        fs::create_directories(golden);
        for (const auto& [name, text] : produced) {
            testkit::writeFile(golden / name, text);
        }
    } else {
        ASSERT_TRUE(fs::exists(golden)) << golden << " is missing: run scripts/update-golden";
        std::map<std::string, std::string> expected = filesIn(golden);
        std::vector<std::string> producedNames, expectedNames;
        for (const auto& f : produced) producedNames.push_back(f.first);
        for (const auto& f : expected) expectedNames.push_back(f.first);
        // Both lists come from sorted maps, so the order of the folder listing plays no part. A
        // file missing on either side is reported here, which is why the loop below may skip it.
        EXPECT_EQ(producedNames, expectedNames);
        for (const auto& [name, text] : expected) {
            auto it = produced.find(name);
            if (it == produced.end()) continue;
            // A byte-for-byte comparison; on a difference name the first line that differs.
            if (it->second != text) {
                std::istringstream a(it->second), b(text);
                std::string la, lb;
                int line = 1;
                while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++line;
                ADD_FAILURE() << c.name << "/" << name << " differs at line " << line
                              << "\n  got:      " << la.substr(0, 200)
                              << "\n  expected: " << lb.substr(0, 200);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, Golden, testing::ValuesIn(readCases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
