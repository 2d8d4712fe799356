// Whole files read and written in one call, byte for byte.
#pragma once

#include <filesystem>
#include <string>

namespace testkit {

namespace fs = std::filesystem;

// The whole of a file; empty when it can't be read.
std::string readFile(const fs::path& path);
// Replaces the file with `text`; a write that fails fails the test.
void writeFile(const fs::path& path, const std::string& text);

}  // namespace testkit
