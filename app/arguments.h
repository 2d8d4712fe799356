// Command-line parsing for the orvane subcommands: "--name value", "--name=value", "-o value",
// repeatable options, positionals, and "--" to end the options.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

struct OptionRule {
    std::vector<std::string> names;  // "-o", "--output"; the first long name is the key
    bool takesValue = true;
    bool repeatable = false;
};

struct Arguments {
    std::map<std::string, std::vector<std::string>> options;  // key -> values in order
    std::vector<std::string> positionals;

    bool has(const std::string& key) const { return options.count(key) > 0; }
    std::optional<std::string> value(const std::string& key) const;
    const std::vector<std::string>& values(const std::string& key) const;
};

// Parses `args` (the words after the subcommand). False with a message for an unknown option, a
// missing value, or an option given twice that may be given once.
[[nodiscard]] bool parseArguments(const std::vector<std::string>& args,
                                  const std::vector<OptionRule>& rules, Arguments& out,
                                  std::string& error);

}  // namespace orvane::app
