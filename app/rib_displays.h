// What a RIB file asks a renderer to write: the images of its Display requests and the frame
// number of its first FrameBegin, read from the text without a full RIB parser.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

struct RibDisplay {
    std::string name;  // as written, without the '+' of an added display
    std::string driver;
    std::string mode;
};

struct RibDisplays {
    bool text = false;  // a text RIB; compressed and binary files are not read
    std::optional<int> frame;
    std::vector<RibDisplay> displays;
};

// Reads the Display requests of a text RIB file, each named once in the order they first come.
// False with a message naming the file when it cannot be read.
[[nodiscard]] bool readRibDisplays(const std::string& path, RibDisplays& out, std::string& error);

// Reads the RIB string literal starting at text[at] (a '"'), undoing its escapes; nullopt when
// there is none there. `at` moves past the closing quote.
std::optional<std::string> readRibString(const std::string& text, std::size_t& at);

}  // namespace orvane::app
