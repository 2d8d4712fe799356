// A strict RIB reader for the tests and the fuzzers: tokenizes a RIB text, checks every request's
// name and arguments, that strings are closed, brackets and blocks balanced, and hands back the
// requests.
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

// Reads a whole RIB stream: ASCII, binary RIB (RenderMan Interface 3.2) or a
// mix of the two, plain or gzip-compressed. Known requests and their arguments are checked;
// parameter lists must come in token/value pairs; every block must close in the right order
// before the stream ends. Binary integers shorter than four bytes must have their top bit clear
// (readers differ on their sign), and codes must be defined before they are used.
Result lint(const std::string& data);
Result lintFile(const std::string& path);

// Where two readings differ in their requests (names, nesting, argument kinds, strings, and
// numbers as single-precision values, whether written as integers or not); empty when they are
// the same.
std::string firstDifference(const Result& a, const Result& b);

// The request names in order, for compact assertions.
std::vector<std::string> names(const Result& result);

}  // namespace riblint
