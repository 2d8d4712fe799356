/*
 * Moves whole files to and from strings in binary mode, so no line ending is translated.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace testkit {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a late write error still reaches the check below.
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

}  // namespace testkit
