// Command-line parsing for the orvane subcommands.
#include "app/arguments.h"

namespace orvane::app {

namespace {

// Sorts a list of words into options and positionals by looking up each option in the caller's
// rules. Values are stored under one key per rule, so "-o x" and "--output x" both land under
// "output"; a rule with just "-x" uses "x". Parsing stops at the first error and leaves what it
// has read so far in the result.
std::string keyOf(const OptionRule& rule) {
    for (const auto& name : rule.names) {
        if (name.rfind("--", 0) == 0) return name.substr(2);
    }
    return rule.names.front().substr(1);
}

}  // namespace

// The last value wins when there are several. A flag is stored as an empty string, so it gives
// that and not nullopt.
std::optional<std::string> Arguments::value(const std::string& key) const {
    auto it = options.find(key);
    if (it == options.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

// An absent key gives a shared empty list, so the returned reference is valid either way.
const std::vector<std::string>& Arguments::values(const std::string& key) const {
    static const std::vector<std::string> none;
    auto it = options.find(key);
    return it == options.end() ? none : it->second;
}

bool parseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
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
        // The first '=' splits the word: "--set=a.b=1" gives "--set" and "a.b=1".
        if (const auto eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = word.substr(0, eq);
            inlineValue = word.substr(eq + 1);
        }
        const OptionRule* rule = nullptr;
        for (const auto& s : rules) {
            for (const auto& n : s.names) {
                if (n == name) rule = &s;
            }
        }
        if (!rule) {
            error = "unknown option " + name;
            return false;
        }
        const std::string key = keyOf(*rule);
        if (!rule->repeatable && out.has(key)) {
            error = "option " + name + " is given more than once";
            return false;
        }
        std::string value;
        if (rule->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // The next word is taken even if it starts with '-', which lets "-o -" work.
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
