// Command-line parsing for the orvane subcommands.
#include "app/arguments.h"

namespace orvane::app {

namespace {

std::string keyOf(const OptionSpec& spec) {
    for (const auto& name : spec.names) {
        if (name.rfind("--", 0) == 0) return name.substr(2);
    }
    return spec.names.front().substr(1);
}

}  // namespace

std::optional<std::string> Arguments::value(const std::string& key) const {
    auto it = options.find(key);
    if (it == options.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

const std::vector<std::string>& Arguments::values(const std::string& key) const {
    static const std::vector<std::string> none;
    auto it = options.find(key);
    return it == options.end() ? none : it->second;
}

bool parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                    Arguments& out, std::string& error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            out.positionals.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word;
        std::optional<std::string> inlineValue;
        if (const auto eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = word.substr(0, eq);
            inlineValue = word.substr(eq + 1);
        }
        const OptionSpec* spec = nullptr;
        for (const auto& s : specs) {
            for (const auto& n : s.names) {
                if (n == name) spec = &s;
            }
        }
        if (!spec) {
            error = "unknown option " + name;
            return false;
        }
        const std::string key = keyOf(*spec);
        if (!spec->repeatable && out.has(key)) {
            error = "option " + name + " is given more than once";
            return false;
        }
        std::string value;
        if (spec->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                error = "option " + name + " needs a value";
                return false;
            }
        } else if (inlineValue) {
            error = "option " + name + " takes no value";
            return false;
        }
        out.options[key].push_back(value);
    }
    return true;
}

}  // namespace orvane::app
