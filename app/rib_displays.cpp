// The Display requests of a RIB file.
#include "app/rib_displays.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace orvane::app {

// Picks the Display requests and the first frame number out of a text RIB, line by line. The file
// reader finds a request by the word that starts its line, then calls the string reader once per
// argument; the shared position moves past each closing quote, so the calls must follow the order
// of the arguments. A string that is missing or not closed gives nullopt and moves the position
// over leading blanks at most.
std::optional<std::string> readRibString(const std::string& text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            at = i + 1;
            return out;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char e = text[++i];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    // Up to two more octal digits are taken: "\101" goes 1, 8, 65 and gives 'A'.
                    for (int k = 0;
                         k < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
                         ++k)
                        value = value * 8 + (text[++i] - '0');
                    out += static_cast<char>(value);
                } else {
                    // Other characters stand for themselves, which covers an escaped quote and an
                    // escaped backslash.
                    out += e;
                }
        }
    }
    return std::nullopt;
}

bool readRibDisplays(const std::string& path, RibDisplays& out, std::string& error) {
    out = {};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read the RIB file: " + std::strerror(errno);
        return false;
    }
    std::string line;
    // Not an error: out.text stays false, which tells the caller that the file was not searched.
    if (!std::getline(in, line) || line.rfind("##RenderMan", 0) != 0) return true;
    out.text = true;
    while (std::getline(in, line)) {
        std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos) continue;
        if (!out.frame && line.compare(at, 11, "FrameBegin ") == 0) {
            try {
                // A number that cannot be read leaves frame empty, so a later FrameBegin may still
                // set it.
                out.frame = std::stoi(line.substr(at + 11));
            } catch (const std::exception&) {
            }
        } else if (line.compare(at, 8, "Display ") == 0) {
            at += 8;
            auto name = readRibString(line, at);
            auto driver = readRibString(line, at);
            auto mode = readRibString(line, at);
            // A request needs a name and a driver; the mode may be missing.
            if (!name || !driver) continue;
            if (!name->empty() && name->front() == '+') name->erase(0, 1);
            bool seen = false;
            // Compared after the '+' is gone, so "+a.tif" repeats "a.tif", and the first request's
            // driver and mode are kept.
            for (const auto& d : out.displays) seen = seen || d.name == *name;
            if (!seen) out.displays.push_back({*name, *driver, mode.value_or("")});
        }
    }
    // The end of the file also stops the loop; only bad() means that reading failed.
    if (in.bad()) {
        error = path + ": reading the RIB file failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace orvane::app
