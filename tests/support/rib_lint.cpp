/*
 * Reads RIB text strictly and turns it into a list of requests, or stops at the first error. The
 * tokenizer cuts the text into names, numbers, strings and brackets; the parser looks one token
 * ahead, finds the signature of each request, reads the arguments it asks for and checks that
 * blocks nest. Both write into one shared `Result`: the tokenizer adds the "##" comments and the
 * error, the parser the requests. A false return means that the error is set, and it is passed
 * straight up to `lint`.
 */
#include "tests/support/rib_lint.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace riblint {
namespace {

// One piece of the text. `text` holds a name or a string with its escapes already resolved, and
// `number` counts only for the kind Number. The default kind is End, so a freshly reset token
// already stands for the end of the text.
struct Token {
    enum Kind { Name, Number, String, Open, Close, End } kind = End;
    std::string text;
    double number = 0;
    bool isInteger = false;
    int line = 0;
};

// Hands out one token per call and keeps its place in `pos_` and `line_`. It holds references to
// the text and the result, so both must outlive it.
class Tokenizer {
public:
    Tokenizer(const std::string& text, Result& result) : text_(text), result_(result) {}

    // False with result.error set on a malformed token.
    bool next(Token& token) {
        // Blank space and comments can follow each other in any number, so the loop goes on until
        // neither is next.
        for (;;) {
            while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
                if (text_[pos_] == '\n') ++line_;
                ++pos_;
            }
            if (pos_ < text_.size() && text_[pos_] == '#') {
                size_t end = text_.find('\n', pos_);
                if (end == std::string::npos) end = text_.size();
                std::string comment = text_.substr(pos_, end - pos_);
                // Lines that begin with "##" are kept for the caller; other comments are dropped.
                if (comment.rfind("##", 0) == 0) result_.comments.push_back(comment);
                // This stops at the newline, not after it, so that the blank-space loop counts the
                // line.
                pos_ = end;
                continue;
            }
            break;
        }
        // The reset clears what the last token left behind. Reaching the end of the text is a
        // success that returns the kind End.
        token = Token();
        token.line = line_;
        if (pos_ >= text_.size()) return true;
        char c = text_[pos_];
        if (c == '[') {
            token.kind = Token::Open;
            ++pos_;
            return true;
        }
        if (c == ']') {
            token.kind = Token::Close;
            ++pos_;
            return true;
        }
        if (c == '"') return readString(token);
        if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c)))
            return readNumber(token);
        if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t start = pos_;
            while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            token.kind = Token::Name;
            token.text = text_.substr(start, pos_ - start);
            std::string lower;
            for (char ch : token.text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // `strtod` would read these words as numbers, so they are refused as numbers here
            // instead of passing as request names. A signed form such as "-inf" goes to
            // `readNumber`, which refuses it too.
            if (lower == "inf" || lower == "infinity" || lower == "nan")
                return fail("malformed number " + token.text);
            return true;
        }
        return fail("unexpected character '" + std::string(1, c) + "'");
    }

    // Keeps the first message, so an error found deeper down is not replaced on the way up. It
    // returns false so that callers can write `return fail(...)`. The line is the one the
    // tokenizer has reached, which after a look ahead can be that of the next token.
    bool fail(const std::string& message) {
        if (result_.error.empty()) result_.error = "line " + std::to_string(line_) + ": " + message;
        return false;
    }

private:
    bool readString(Token& token) {
        ++pos_;
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            // A bare newline ends the string with an error, which catches a missing quote near
            // where it happened; a newline after a backslash is dropped and the string goes on.
            if (c == '\n') return fail("newline inside a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character of the text falls through to the "string not
            // closed" error.
            if (pos_ >= text_.size()) break;
            char e = text_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                case '\n': ++line_; break;  // line continuation
                default:
                    if (e >= '0' && e <= '7') {
                        // An octal escape takes one to three digits. For \101 the value goes 1,
                        // then 1 * 8 + 0 = 8, then 8 * 8 + 1 = 65, which is "A".
                        int value = e - '0';
                        for (int i = 0; i < 2 && pos_ < text_.size() && text_[pos_] >= '0' &&
                                        text_[pos_] <= '7';
                             ++i)
                            value = value * 8 + (text_[pos_++] - '0');
                        out += static_cast<char>(value);
                    } else {
                        return fail(std::string("unknown escape \\") + e);
                    }
            }
        }
        if (pos_ >= text_.size()) return fail("string not closed");
        ++pos_;
        token.kind = Token::String;
        token.text = out;
        return true;
    }

    bool readNumber(Token& token) {
        const char* start = text_.c_str() + pos_;
        char* end = nullptr;
        double value = std::strtod(start, &end);
        if (end == start) return fail("malformed number");
        std::string raw(start, static_cast<size_t>(end - start));
        // `strtod` takes more than RIB allows: "0x10" would be read as 16. Any letter but the
        // exponent's e is refused, so "1e3" passes and "0x10" does not.
        for (char c : raw)
            if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E')
                return fail("malformed number " + raw);  // inf, nan, hex
        pos_ += static_cast<size_t>(end - start);
        token.kind = Token::Number;
        token.number = value;
        // The spelling decides, not the value: "2" is an integer, while "2.0" and "2e3" are not.
        token.isInteger = raw.find_first_of(".eE") == std::string::npos;
        return true;
    }

    const std::string& text_;
    Result& result_;
    size_t pos_ = 0;
    int line_ = 1;
};

// Positional argument signature letters: i integer, f number, s string, F number array,
// I integer array, S string array, c colour (3 numbers or an array of 3), m 16-number array;
// a trailing 'p' means a parameter list follows.
const std::map<std::string, std::string>& signatures() {
    // "LightSource" with "sip", for example, takes a string, an integer and then token/value
    // pairs. A 'p' has to be the last letter, because `readArguments` returns as soon as it meets
    // one.
    static const std::map<std::string, std::string> table = {
        {"version", "f"},
        {"Declare", "ss"},
        {"ErrorHandler", "s"},
        {"Format", "iif"},
        {"Orientation", "s"},
        {"Sides", "i"},
        {"PixelSamples", "ff"},
        {"FrameBegin", "i"},
        {"FrameEnd", ""},
        {"Display", "sssp"},
        {"Projection", "sp"},
        {"Clipping", "ff"},
        {"ScreenWindow", "ffff"},
        {"Shutter", "ff"},
        {"MotionBegin", "F"},
        {"MotionEnd", ""},
        {"Transform", "m"},
        {"ConcatTransform", "m"},
        {"WorldBegin", ""},
        {"WorldEnd", ""},
        {"AttributeBegin", ""},
        {"AttributeEnd", ""},
        {"Attribute", "sp"},
        {"Surface", "sp"},
        {"Color", "c"},
        {"LightSource", "sip"},
        {"Illuminate", "ii"},
        {"ObjectBegin", "i"},
        {"ObjectEnd", ""},
        {"ObjectInstance", "i"},
        {"NuPatch", "iiFffiiFffp"},
        {"TrimCurve", "IIFFFIFFF"},
        {"PointsGeneralPolygons", "IIIp"},
    };
    return table;
}

const std::map<std::string, std::string>& blockEnds() {
    // Each opening request is mapped to the one that closes it. The parser looks here by key for
    // an opening and by value for an end, so a new block type needs an entry here and both its
    // names in the signature table.
    static const std::map<std::string, std::string> table = {
        {"FrameBegin", "FrameEnd"},   {"WorldBegin", "WorldEnd"},
        {"AttributeBegin", "AttributeEnd"}, {"MotionBegin", "MotionEnd"},
        {"ObjectBegin", "ObjectEnd"},
    };
    return table;
}

// Checks the token stream against the signatures and the block pairs. Between steps `look_` is the
// first token not yet used, so each reading method starts with it and moves on past what it takes.
class Parser {
public:
    Parser(const std::string& text, Result& result) : tokens_(text, result), result_(result) {}

    bool run() {
        if (!advance()) return false;
        // The names of the blocks still open, the innermost last.
        std::vector<std::string> open;
        while (look_.kind != Token::End) {
            if (look_.kind != Token::Name) return tokens_.fail("expected a request name");
            Request request;
            request.name = look_.text;
            request.line = look_.line;
            auto sig = signatures().find(request.name);
            // Without a signature there is no telling which arguments belong to the request, so
            // reading stops here.
            if (sig == signatures().end()) return tokens_.fail("unknown request " + request.name);
            if (!advance()) return false;
            if (!readArguments(sig->second, request)) return false;

            auto begins = blockEnds().find(request.name);
            bool isEnd = false;
            for (const auto& [b, e] : blockEnds())
                if (e == request.name) isEnd = true;
            if (isEnd) {
                // Only the innermost block may be closed. In WorldBegin, AttributeBegin, WorldEnd
                // the last open name is AttributeBegin, which wants AttributeEnd, so the text is
                // refused.
                if (open.empty() || blockEnds().at(open.back()) != request.name)
                    return tokens_.fail(request.name + " without its begin");
                open.pop_back();
            }
            // The depth is taken after an end has left the stack and before a begin goes on it, so
            // both ends of a block get the same number: WorldBegin 0, Sides 1, WorldEnd 0.
            request.depth = static_cast<int>(open.size());
            if (begins != blockEnds().end()) open.push_back(request.name);
            result_.requests.push_back(std::move(request));
        }
        // When several blocks are open, the message names the innermost.
        if (!open.empty()) return tokens_.fail(open.back() + " not closed");
        return true;
    }

private:
    bool advance() { return tokens_.next(look_); }

    bool readArray(Value& value) {
        // look_ is '['
        if (!advance()) return false;
        // Both flags start true and each element clears the one for the other type, so both are
        // false as soon as the array is mixed.
        bool numbers = true, strings = true;
        Value out;
        // Holds until an element is spelled as a real number, so an empty array counts as integer.
        out.isInteger = true;
        while (look_.kind != Token::Close) {
            if (look_.kind == Token::Number) {
                strings = false;
                out.numbers.push_back(look_.number);
                if (!look_.isInteger) out.isInteger = false;
            } else if (look_.kind == Token::String) {
                numbers = false;
                out.strings.push_back(look_.text);
            } else {
                return tokens_.fail("array not closed");
            }
            if (!numbers && !strings) return tokens_.fail("array mixes numbers and strings");
            if (!advance()) return false;
        }
        // Steps past the closing bracket, so that `look_` is again the first unused token.
        if (!advance()) return false;
        // An empty array has no strings and becomes a number array, which lets "[]" stand for an
        // 'F' or 'I' argument.
        out.kind = (!out.strings.empty()) ? Value::StringArray : Value::NumberArray;
        value = out;
        return true;
    }

    bool readValue(Value& value) {
        if (look_.kind == Token::Open) return readArray(value);
        if (look_.kind == Token::Number) {
            value.kind = Value::Number;
            value.number = look_.number;
            value.isInteger = look_.isInteger;
            return advance();
        }
        if (look_.kind == Token::String) {
            value.kind = Value::String;
            value.text = look_.text;
            return advance();
        }
        return tokens_.fail("expected a value");
    }

    // Looks at values, not spelling: 2.0 is accepted in an 'I' array and 2.5 is not, since the
    // cast turns it into 2. A single 'i' argument is stricter and must be written without a point
    // or exponent.
    static bool allIntegers(const std::vector<double>& v) {
        for (double d : v)
            if (d != static_cast<double>(static_cast<long long>(d))) return false;
        return true;
    }

    // Reads one value for each signature letter and checks its type, adding it to the request only
    // when it fits. It starts with `look_` on the first token after the request name and ends with
    // it on the next name or the end of the text.
    bool readArguments(const std::string& signature, Request& request) {
        const std::string& name = request.name;
        for (char kind : signature) {
            if (kind == 'p') return readParameters(request);
            Value value;
            // A colour may come as three bare numbers or as an array. Both "Color 1 0 0" and
            // "Color [1 0 0]" end up as one array argument of three numbers, so callers need not
            // tell them apart.
            if (kind == 'c' && look_.kind == Token::Number) {
                value.kind = Value::NumberArray;
                for (int i = 0; i < 3; ++i) {
                    if (look_.kind != Token::Number) return tokens_.fail(name + ": colour needs 3 numbers");
                    value.numbers.push_back(look_.number);
                    if (!advance()) return false;
                }
                request.args.push_back(value);
                continue;
            }
            // A name here already belongs to the next request, so this one ended too soon. The
            // position in the message counts from 1.
            if (look_.kind == Token::Name || look_.kind == Token::End)
                return tokens_.fail(name + ": missing argument " +
                                    std::to_string(request.args.size() + 1));
            if (!readValue(value)) return false;
            bool good = true;
            switch (kind) {
                case 'i': good = value.kind == Value::Number && value.isInteger; break;
                case 'f': good = value.kind == Value::Number; break;
                case 's': good = value.kind == Value::String; break;
                case 'F': good = value.kind == Value::NumberArray; break;
                case 'I': good = value.kind == Value::NumberArray && allIntegers(value.numbers); break;
                case 'c': good = value.kind == Value::NumberArray && value.numbers.size() == 3; break;
                case 'm': good = value.kind == Value::NumberArray && value.numbers.size() == 16; break;
                // A letter that has no case above is refused, so a new one in the table must be
                // added here too.
                default: good = false;
            }
            if (!good) return tokens_.fail(name + ": argument " + std::to_string(request.args.size() + 1) +
                                           " has the wrong type");
            request.args.push_back(value);
        }
        // After the last letter only another request or the end may follow; "Sides 1 2" stops here
        // at the 2.
        if (look_.kind != Token::Name && look_.kind != Token::End)
            return tokens_.fail(name + ": too many arguments");
        return true;
    }

    // Adds the pairs to the same list as the positional arguments, each token directly followed by
    // its value. A Surface with a name and one parameter therefore has three arguments. The list
    // may be empty, and a value may be of any type, since the token is not checked against a
    // declaration.
    bool readParameters(Request& request) {
        while (look_.kind == Token::String) {
            Value token;
            if (!readValue(token)) return false;
            if (look_.kind == Token::Name || look_.kind == Token::End)
                return tokens_.fail(request.name + ": parameter \"" + token.text + "\" has no value");
            Value value;
            if (!readValue(value)) return false;
            // The pair is added only once both halves have been read, so a token never stands
            // without its value.
            request.args.push_back(token);
            request.args.push_back(value);
        }
        // The loop ends at the first token that is not a string, so a number or bracket here, such
        // as a second value after one token, is an error.
        if (look_.kind != Token::Name && look_.kind != Token::End)
            return tokens_.fail(request.name + ": parameter list must be token/value pairs");
        return true;
    }

    Tokenizer tokens_;
    Result& result_;
    Token look_;
};

}  // namespace

// After an error the result still holds the requests that were complete before it, so a caller has
// to look at `ok` before relying on the list.
Result lint(const std::string& text) {
    Result result;
    Parser parser(text, result);
    result.ok = parser.run();
    // Makes sure that a result that is not ok has a message to show.
    if (!result.ok && result.error.empty()) result.error = "unreadable RIB";
    return result;
}

Result lintFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Result result;
        // This error has no line in front, since no text was read.
        result.error = "cannot open " + path;
        return result;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return lint(buffer.str());
}

// Gives the names in the order of the text, which lets a test compare a whole stream with a short
// list.
std::vector<std::string> names(const Result& result) {
    std::vector<std::string> out;
    out.reserve(result.requests.size());
    for (const Request& r : result.requests) out.push_back(r.name);
    return out;
}

}  // namespace riblint
