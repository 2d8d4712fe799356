// A strict RIB reader for tests: tokenizes a RIB text, checks every request's name and arguments,
// that strings are closed, brackets and blocks balanced, and hands back the requests.
#pragma once

#include <string>
#include <vector>

namespace riblint {

struct Value {
    enum Kind { Number, String, NumberArray, StringArray } kind = Number;
    double number = 0;
    bool isInteger = false;  // written without a point or an exponent
    std::string text;
    std::vector<double> numbers;
    std::vector<std::string> strings;
};

struct Request {
    std::string name;
    std::vector<Value> args;  // positional arguments, then the parameter list's token/value pairs
    int line = 0;
    int depth = 0;  // open blocks when the request starts
};

struct Result {
    bool ok = false;
    std::string error;  // "line 12: ..." for the first problem found
    std::vector<Request> requests;
    std::vector<std::string> comments;  // structure comments ("##...") in order
};

// Reads a whole RIB text. Known requests and their arguments are checked; parameter lists must
// come in token/value pairs; every block must close in the right order before the text ends.
Result lint(const std::string& text);
Result lintFile(const std::string& path);

// The request names in order, for compact assertions.
std::vector<std::string> names(const Result& result);

}  // namespace riblint
