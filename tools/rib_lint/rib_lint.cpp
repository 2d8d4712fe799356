/*
 * Turns ASCII or binary RIB, plain or gzipped, into a list of checked requests, and compares two
 * such lists. lint() unpacks gzip data, then runs a Parser, which pulls tokens from its Tokenizer
 * and looks one token ahead. Each request name is looked up in a signature table that says which
 * arguments to expect, and a stack of open blocks checks that ends match begins. Tokenizer and
 * Parser write to one shared Result, so the requests read before a fault stay available beside the
 * error.
 */
#include "tools/rib_lint/rib_lint.h"

#include <zlib.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace riblint {
namespace {

// End is the default kind, so a freshly reset token that nothing fills in stands for the end of
// the text.
struct Token {
    enum Kind { Name, Number, String, Open, Close, End } kind = End;
    std::string text;
    double number = 0;
    bool isInteger = false;
    int line = 0;
};

// Splits ASCII and binary RIB, which may be mixed, with one cursor, pos_. It keeps references to
// the text and the result, so both must outlive it. The code tables fill up as definitions are
// met, so tokens have to be read in order.
class Tokenizer {
  public:
    Tokenizer(const std::string& text, Result& result) : text_(text), result_(result) {}

    // False with result.error set on a malformed token.
    bool next(Token& token) {
        // Definitions of codes are consumed here without the parser noticing; the loop goes on
        // until a real token or a fault.
        for (;;) {
            bool isToken = true;
            if (!scan(token, isToken)) return false;
            if (isToken) return true;
        }
    }

    bool fail(const std::string& message) {
        if (result_.error.empty()) result_.error = "line " + std::to_string(line_) + ": " + message;
        return false;
    }

  private:
    // One token, or a definition of a binary code (isToken false).
    bool scan(Token& token, bool& isToken) {
        for (;;) {
            while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
                if (text_[pos_] == '\n') ++line_;
                ++pos_;
            }
            if (pos_ < text_.size() && text_[pos_] == '#') {
                size_t end = text_.find('\n', pos_);
                if (end == std::string::npos) end = text_.size();
                std::string comment = text_.substr(pos_, end - pos_);
                // Only structure comments are kept; a comment with a single '#' is dropped.
                if (comment.rfind("##", 0) == 0) result_.comments.push_back(comment);
                // Stops on the newline rather than after it, so that the whitespace loop counts
                // the line.
                pos_ = end;
                continue;
            }
            break;
        }
        token = Token();
        token.line = line_;
        if (arrayLeft_ > 0) {
            --arrayLeft_;
            token.kind = Token::Number;
            return readBinaryFloat(token);
        }
        // A binary array has no closing byte, so its Close token is made up here and -1 ends array
        // mode. After 0310 3 and the floats 1, 0 and 0.5 the parser sees Open, three Numbers and
        // Close, just as for "[1 0 0.5]".
        if (arrayLeft_ == 0) {
            arrayLeft_ = -1;
            token.kind = Token::Close;
            return true;
        }
        // The reset token already has kind End, so reaching the end is a success here; whether it
        // comes too early is for the parser to decide.
        if (pos_ >= text_.size()) return true;
        char c = text_[pos_];
        // ASCII characters lie below 0200, so a set top bit marks a binary token. High bytes
        // inside a quoted string do not get here, because readString consumes them.
        if (static_cast<unsigned char>(c) >= 0200) return readBinary(token, isToken);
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
            for (char ch : token.text)
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // These words begin with a letter and would otherwise pass as request names. Signed
            // forms such as "-inf" go to readNumber, which refuses them itself.
            if (lower == "inf" || lower == "infinity" || lower == "nan")
                return fail("malformed number " + token.text);
            return true;
        }
        return fail("unexpected character '" + std::string(1, c) + "'");
    }

    // Binary data may hold few newlines, so a byte offset locates the fault better than the line
    // alone. For gzipped input it counts in the unpacked text.
    bool failAt(std::size_t at, const std::string& message) {
        return fail("byte " + std::to_string(at) + ": " + message);
    }

    // `n` bytes from pos_ as an unsigned big-endian number.
    bool readUnsigned(unsigned n, std::uint64_t& value) {
        // Compares with what is left instead of adding to pos_; pos_ does not pass the end, so the
        // subtraction cannot wrap.
        if (text_.size() - pos_ < n) return failAt(pos_, "binary token cut short");
        value = 0;
        // The first byte ends up highest: 01 02 gives 1 * 256 + 2 = 258, whatever the byte order
        // of the machine.
        for (unsigned i = 0; i < n; ++i)
            value = value << 8 | static_cast<unsigned char>(text_[pos_++]);
        return true;
    }

    // Reads four raw bytes with no code byte before them, which suits both a single float (0244,
    // already consumed) and the elements of an array. The bits 3f 80 00 00 become 1.0.
    bool readBinaryFloat(Token& token) {
        std::uint64_t bits = 0;
        if (!readUnsigned(4, bits)) return false;
        auto word = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &word, 4);
        if (!std::isfinite(value)) return failAt(pos_ - 4, "float is not finite");
        token.kind = Token::Number;
        token.number = value;
        // Even a whole value such as 1.0 does not count as an integer here, so a binary float is
        // refused where the signature asks for 'i'.
        token.isInteger = false;
        return true;
    }

    bool readBinaryString(std::size_t length, std::string& text) {
        if (text_.size() - pos_ < length) return failAt(pos_, "string cut short");
        text = text_.substr(pos_, length);
        pos_ += length;
        return true;
    }

    // The string token of a definition: literal bytes in either encoding.
    bool readDefinedString(std::string& text) {
        Token inner;
        // Goes through next(), so the string may be quoted, in a binary form, or called up by a
        // string code defined earlier.
        if (!next(inner)) return false;
        if (inner.kind != Token::String) return failAt(pos_, "definition without its string");
        text = inner.text;
        return true;
    }

    // One binary token (RenderMan Interface Specification 3.2, Appendix C). Definitions of
    // request and string codes are not tokens: `isToken` stays false for them.
    bool readBinary(Token& token, bool& isToken) {
        // Offset of the code byte, kept for messages because pos_ moves on as the operands are
        // read.
        const std::size_t at = pos_;
        const unsigned code = static_cast<unsigned char>(text_[pos_++]);
        std::uint64_t value = 0;
        isToken = true;
        // 0200 to 0203 are integers of one to four bytes: 0201 01 00 is 256.
        if (code <= 0203) {
            const unsigned bytes = code - 0200 + 1;
            if (!readUnsigned(bytes, value)) return false;
            // A reader may take a short integer as signed or as unsigned: only a clear top bit
            // reads the same in both.
            if (bytes < 4 && (value >> (8 * bytes - 1)) != 0)
                return failAt(at, "integer of " + std::to_string(bytes) +
                                      " bytes with its top bit set: readers differ on its sign");
            token.kind = Token::Number;
            // Going through 32 signed bits matters for the four-byte form, where ff ff ff ff is
            // -1. Shorter values have a clear top bit by now and stay as they are.
            token.number =
                static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
            token.isInteger = true;
            return true;
        }
        if (code <= 0217) {
            // 0204 to 0217 are fixed-point numbers. The two low bits of the code give the byte
            // count less one, the next two the number of bytes after the point. For 0205 that is
            // two bytes, one of them fraction, so 01 80 is 384 / 256 = 1.5.
            const unsigned bytes = ((code - 0200) & 3) + 1;
            const unsigned fraction = ((code - 0200) >> 2) & 3;
            if (!readUnsigned(bytes, value)) return false;
            token.kind = Token::Number;
            token.number =
                static_cast<double>(value) / std::ldexp(1.0, 8 * static_cast<int>(fraction));
            return true;
        }
        // 0220 to 0237 carry the length, 0 to 15, in the code itself: 0225 is followed by five
        // bytes.
        if (code <= 0237) {
            token.kind = Token::String;
            return readBinaryString(code - 0220, token.text);
        }
        // 0240 to 0243 put the length in the next one to four bytes, for longer strings.
        if (code <= 0243) {
            if (!readUnsigned(code - 0240 + 1, value)) return false;
            token.kind = Token::String;
            return readBinaryString(static_cast<std::size_t>(value), token.text);
        }
        if (code == 0244) return readBinaryFloat(token);
        if (code == 0245) {
            if (!readUnsigned(8, value)) return false;
            double d;
            std::memcpy(&d, &value, 8);
            if (!std::isfinite(d)) return failAt(at, "double is not finite");
            token.kind = Token::Number;
            token.number = d;
            return true;
        }
        if (code == 0246) {
            // The name found here takes the same path as one spelled out, so an unknown name is
            // refused when its code is used, not when it is defined.
            if (!readUnsigned(1, value)) return false;
            auto found = requestCodes_.find(static_cast<unsigned>(value));
            if (found == requestCodes_.end())
                return failAt(
                    at, "request code " + std::to_string(value) + " used before it is defined");
            token.kind = Token::Name;
            token.text = found->second;
            return true;
        }
        if (code >= 0310 && code <= 0313) {
            if (!readUnsigned(code - 0310 + 1, value)) return false;
            // Checks the announced count before the array starts: with a count of 3 and four bytes
            // left, 4 / 4 = 1 is less than 3 and the array is refused.
            if ((text_.size() - pos_) / 4 < value) return failAt(at, "float array cut short");
            // From here on scan() hands out this many floats and then a Close. A count of 0 gives
            // an Open followed directly by a Close, an empty array.
            arrayLeft_ = static_cast<long long>(value);
            token.kind = Token::Open;
            return true;
        }
        if (code == 0314) {
            if (!readUnsigned(1, value)) return false;
            std::string name;
            if (!readDefinedString(name)) return false;
            if (name.empty()) return failAt(at, "request code defined as an empty name");
            // Defining a code again replaces its name for the requests that follow.
            requestCodes_[static_cast<unsigned>(value)] = name;
            isToken = false;
            return true;
        }
        if (code == 0315 || code == 0316) {
            // 0315 has a one-byte code and 0316 a two-byte one. Both fill the same table, so 0315
            // 4 and 0316 0 4 set the same entry, and either width can call it up later.
            if (!readUnsigned(code - 0315 + 1, value)) return false;
            std::string text;
            if (!readDefinedString(text)) return false;
            stringCodes_[static_cast<unsigned>(value)] = text;
            isToken = false;
            return true;
        }
        if (code == 0317 || code == 0320) {
            if (!readUnsigned(code - 0317 + 1, value)) return false;
            auto found = stringCodes_.find(static_cast<unsigned>(value));
            if (found == stringCodes_.end())
                return failAt(
                    at, "string code " + std::to_string(value) + " used before it is defined");
            token.kind = Token::String;
            token.text = found->second;
            return true;
        }
        // Reached for 0247 to 0307 and from 0321 up. The longest text is "0377" with its
        // terminator, five characters.
        char hex[8];
        std::snprintf(hex, sizeof hex, "0%o", code);
        return failAt(at, std::string("reserved byte ") + hex);
    }

    // Starts on the opening quote and leaves pos_ after the closing one. The token gets the
    // decoded bytes, not the spelling in the file.
    bool readString(Token& token) {
        ++pos_;
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            // line_ has not been raised yet, so the message names the line that the string breaks
            // off on.
            if (c == '\n') return fail("newline inside a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the very last character falls through to the "string not closed"
            // failure below.
            if (pos_ >= text_.size()) break;
            char e = text_[pos_++];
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
                case '\\':
                    out += '\\';
                    break;
                case '"':
                    out += '"';
                    break;
                case '\n':
                    // The newline is left out of the string but still counted, so later messages
                    // keep the right line.
                    ++line_;
                    break;  // line continuation
                default:
                    if (e >= '0' && e <= '7') {
                        int value = e - '0';
                        // Takes up to two more octal digits after the first: \033 goes 0, then 0 *
                        // 8 + 3 = 3, then 3 * 8 + 3 = 27. A shorter escape ends at the first
                        // character that is not an octal digit.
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
        // The loop ends at a closing quote or at the end of the text; only the second is a fault.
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
        // A lone sign or point gives strtod nothing to convert, and it then leaves `end` at the
        // start.
        if (end == start) return fail("malformed number");
        std::string raw(start, static_cast<size_t>(end - start));
        // strtod takes more than RIB does here. "-inf" and "0x10" convert without complaint, so
        // the characters it used are searched for letters other than the exponent's.
        for (char c : raw)
            if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E')
                return fail("malformed number " + raw);  // inf, nan, hex
        pos_ += static_cast<size_t>(end - start);
        token.kind = Token::Number;
        token.number = value;
        // Decided by spelling, not by value: "640" is an integer, while "640.0" and "64e1" are
        // not.
        token.isInteger = raw.find_first_of(".eE") == std::string::npos;
        return true;
    }

    const std::string& text_;
    Result& result_;
    size_t pos_ = 0;
    int line_ = 1;
    long long arrayLeft_ = -1;  // floats still to come of a binary float array
    std::map<unsigned, std::string> requestCodes_;
    std::map<unsigned, std::string> stringCodes_;
};

// Positional argument signature letters: i integer, f number, s string, F number array,
// I integer array, S string array, c colour (3 numbers or an array of 3), m 16-number array;
// a trailing 'p' means a parameter list follows.
const std::map<std::string, std::string>& signatures() {
    // Each letter stands for one argument, left to right: "sip" for LightSource takes a string, an
    // integer and then token/value pairs. A 'p' has to be the last letter, since readArguments
    // stops there. A request missing from this table is refused as unknown.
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
        {"ReadArchive", "sp"},
        {"Option", "sp"},
    };
    return table;
}

const std::map<std::string, std::string>& blockEnds() {
    // Keyed by the begin request. Both names of a pair also need an entry in signatures(), because
    // that lookup comes first.
    static const std::map<std::string, std::string> table = {
        {"FrameBegin", "FrameEnd"},         {"WorldBegin", "WorldEnd"},
        {"AttributeBegin", "AttributeEnd"}, {"MotionBegin", "MotionEnd"},
        {"ObjectBegin", "ObjectEnd"},
    };
    return table;
}

// Checks the grammar with one token of lookahead. Each reading method starts with look_ on its
// first token and, when it succeeds, leaves look_ on the first token it did not use; new methods
// must keep to this.
class Parser {
  public:
    Parser(const std::string& text, Result& result) : tokens_(text, result), result_(result) {}

    bool run() {
        // Fills look_ for the first time. A text with no tokens gives End at once and counts as
        // well formed, with no requests.
        if (!advance()) return false;
        std::vector<std::string> open;
        while (look_.kind != Token::End) {
            if (look_.kind != Token::Name) return tokens_.fail("expected a request name");
            Request request;
            request.name = look_.text;
            request.line = look_.line;
            auto sig = signatures().find(request.name);
            if (sig == signatures().end()) return tokens_.fail("unknown request " + request.name);
            if (!advance()) return false;
            if (!readArguments(sig->second, request)) return false;

            auto begins = blockEnds().find(request.name);
            bool isEnd = false;
            // The table is keyed by begins, so an end has to be looked for among the values.
            for (const auto& [b, e] : blockEnds())
                if (e == request.name) isEnd = true;
            if (isEnd) {
                // An end must match the innermost open block. In "WorldBegin AttributeBegin
                // WorldEnd" the top of the stack is AttributeBegin, which wants AttributeEnd, so
                // WorldEnd is refused.
                if (open.empty() || blockEnds().at(open.back()) != request.name)
                    return tokens_.fail(request.name + " without its begin");
                open.pop_back();
            }
            // Taken after an end has left the stack and before a begin goes on it, so both ends of
            // a block get the same depth: FrameBegin 0, WorldBegin 1, WorldEnd 1, FrameEnd 0.
            request.depth = static_cast<int>(open.size());
            if (begins != blockEnds().end()) open.push_back(request.name);
            // Added only once its arguments and blocks have passed, so a faulty request is not in
            // the list. It comes last because the move empties `request`.
            result_.requests.push_back(std::move(request));
        }
        // With several blocks open, the innermost one is named.
        if (!open.empty()) return tokens_.fail(open.back() + " not closed");
        return true;
    }

  private:
    bool advance() { return tokens_.next(look_); }

    bool readArray(Value& value) {
        // look_ is '['
        if (!advance()) return false;
        bool numbers = true, strings = true;
        Value out;
        // Starts true and is cleared by the first element that is not an integer, so an empty
        // array keeps it.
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
                // A request name, the end of the text or a nested '[' all end up here.
                return tokens_.fail("array not closed");
            }
            // The first element clears one of the flags; both are clear only when the two kinds
            // have met.
            if (!numbers && !strings) return tokens_.fail("array mixes numbers and strings");
            if (!advance()) return false;
        }
        // Steps past the ']' so that look_ is on the next unread token.
        if (!advance()) return false;
        // An empty array has no strings and so becomes a NumberArray. It passes for 'F' and 'I',
        // but not for 'c' or 'm', which need 3 and 16 numbers.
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

    // Goes by value, unlike the 'i' check: the elements of a binary float array are not marked as
    // integers, yet 2.0 must do for a whole number there.
    static bool allIntegers(const std::vector<double>& v) {
        for (double d : v)
            if (d != static_cast<double>(static_cast<long long>(d))) return false;
        return true;
    }

    bool readArguments(const std::string& signature, Request& request) {
        const std::string& name = request.name;
        for (char kind : signature) {
            // The parameter list runs to the end of the request and does its own check for
            // leftovers.
            if (kind == 'p') return readParameters(request);
            Value value;
            // Three loose numbers are gathered into one array argument, so "Color 1 0.5 0" and
            // "Color [1 0.5 0]" yield the same argument. The bracketed form takes the ordinary
            // path below.
            if (kind == 'c' && look_.kind == Token::Number) {
                value.kind = Value::NumberArray;
                for (int i = 0; i < 3; ++i) {
                    if (look_.kind != Token::Number)
                        return tokens_.fail(name + ": colour needs 3 numbers");
                    value.numbers.push_back(look_.number);
                    if (!advance()) return false;
                }
                request.args.push_back(value);
                continue;
            }
            // A name or the end here means the request stopped early. After "Format 640 480" two
            // arguments are stored, so the message says argument 3.
            if (look_.kind == Token::Name || look_.kind == Token::End)
                return tokens_.fail(name + ": missing argument " +
                                    std::to_string(request.args.size() + 1));
            if (!readValue(value)) return false;
            bool good = true;
            switch (kind) {
                case 'i':
                    good = value.kind == Value::Number && value.isInteger;
                    break;
                case 'f':
                    good = value.kind == Value::Number;
                    break;
                case 's':
                    good = value.kind == Value::String;
                    break;
                case 'F':
                    good = value.kind == Value::NumberArray;
                    break;
                case 'I':
                    good = value.kind == Value::NumberArray && allIntegers(value.numbers);
                    break;
                case 'c':
                    good = value.kind == Value::NumberArray && value.numbers.size() == 3;
                    break;
                case 'm':
                    good = value.kind == Value::NumberArray && value.numbers.size() == 16;
                    break;
                default:
                    good = false;
            }
            if (!good)
                return tokens_.fail(name + ": argument " + std::to_string(request.args.size() + 1) +
                                    " has the wrong type");
            request.args.push_back(value);
        }
        // After the last letter only a new request or the end may follow; in "Sides 2 3" the 3 is
        // left over.
        if (look_.kind != Token::Name && look_.kind != Token::End)
            return tokens_.fail(name + ": too many arguments");
        return true;
    }

    // Appends pairs behind the positional arguments, so from there on tokens and values alternate
    // in args.
    bool readParameters(Request& request) {
        while (look_.kind == Token::String) {
            Value token;
            if (!readValue(token)) return false;
            // Tested before the value is read, so the message can name the parameter; readValue
            // would only say that it expected a value.
            if (look_.kind == Token::Name || look_.kind == Token::End)
                return tokens_.fail(request.name + ": parameter \"" + token.text +
                                    "\" has no value");
            Value value;
            if (!readValue(value)) return false;
            request.args.push_back(token);
            request.args.push_back(value);
        }
        // The loop stops at the first token that is not a string, so a number or bracket where a
        // parameter name belongs is caught here.
        if (look_.kind != Token::Name && look_.kind != Token::End)
            return tokens_.fail(request.name + ": parameter list must be token/value pairs");
        return true;
    }

    Tokenizer tokens_;
    Result& result_;
    Token look_;
};

}  // namespace

namespace {

// The whole content of a gzip file (all its members); false when it is not whole.
bool gunzip(const std::string& data, std::string& text, std::string& error) {
    z_stream z{};
    // 15 asks zlib for its largest window, and adding 16 makes it expect a gzip header and
    // trailer.
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        error = "cannot set up the gzip reader";
        return false;
    }
    // zlib declares its input pointer without const, but inflate only reads from it, so `data` is
    // left unchanged.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string chunk(1 << 16, '\0');
    int status = Z_OK;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&z, Z_NO_FLUSH);
        // Only the part of the chunk that inflate filled is taken; avail_out is what it left
        // unused.
        text.append(chunk.data(), chunk.size() - z.avail_out);
        if (status == Z_STREAM_END) {
            // Input left over after a finished member is taken as the start of another.
            // inflateReset keeps the input position, so its text is appended to the same string.
            if (z.avail_in == 0) break;
            inflateReset(&z);  // another member follows
            continue;
        }
        if (status != Z_OK) break;
        // With the input used up and room left in the chunk nothing more can come, so the member
        // is cut short; status is still Z_OK and becomes an error below. A full chunk may hide
        // more output, so then the loop goes on.
        if (z.avail_in == 0 && z.avail_out != 0) break;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) {
        error = "gzip data cut short or damaged";
        return false;
    }
    return true;
}

}  // namespace

Result lint(const std::string& data) {
    // 1f 8b opens a gzip file. No RIB token can begin with 1f, so plain input is not mistaken for
    // one.
    if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
        static_cast<unsigned char>(data[1]) == 0x8b) {
        std::string text, error;
        if (!gunzip(data, text, error)) {
            // Whatever was unpacked before the damage is dropped, so this result carries an error
            // and no requests.
            Result result;
            result.error = error;
            return result;
        }
        // Calls itself on the unpacked text, so gzip data inside gzip data is unpacked as well.
        return lint(text);
    }
    const std::string& text = data;
    Result result;
    Parser parser(text, result);
    result.ok = parser.run();
    // Makes sure a failed result has a message for the caller to show.
    if (!result.ok && result.error.empty()) result.error = "unreadable RIB";
    return result;
}

Result lintFile(const std::string& path) {
    // Binary mode, because newline translation on some platforms would change bytes inside binary
    // tokens.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Result result;
        result.error = "cannot open " + path;
        return result;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return lint(buffer.str());
}

std::vector<std::string> names(const Result& result) {
    std::vector<std::string> out;
    out.reserve(result.requests.size());
    for (const Request& r : result.requests) out.push_back(r.name);
    return out;
}

}  // namespace riblint

namespace riblint {

// Walks both lists in step and returns a message for the first mismatch, or an empty string if
// there is none. Requests are numbered from 0 and arguments from 1. It looks at names, depths and
// arguments only, not at ok, error, comments or lines, so a caller should check ok on both results
// first.
std::string firstDifference(const Result& a, const Result& b) {
    auto describe = [](const Value& v) {
        std::ostringstream out;
        switch (v.kind) {
            case Value::Number:
                out << v.number;
                break;
            case Value::String:
                out << '"' << v.text << '"';
                break;
            case Value::NumberArray:
                // Arrays are shown by length alone, so two that differ in one number read "[3
                // numbers] against [3 numbers]".
                out << "[" << v.numbers.size() << " numbers]";
                break;
            case Value::StringArray:
                out << "[" << v.strings.size() << " strings]";
                break;
        }
        return out.str();
    };
    // Compares at float precision, since binary RIB may store 32-bit floats: 0.1 read from ASCII
    // as a double differs from 0.1 widened from a float, but both narrow to the same bits.
    // Comparing bits also keeps 0 and -0 apart.
    auto sameNumber = [](double x, double y) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        return std::bit_cast<std::uint32_t>(fx) == std::bit_cast<std::uint32_t>(fy);
    };
    const std::size_t n = std::min(a.requests.size(), b.requests.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Request& ra = a.requests[i];
        const Request& rb = b.requests[i];
        const std::string where = "request " + std::to_string(i) + " (" + ra.name + ")";
        // Names come first, so an inserted request shows up at the place where the lists drift
        // apart.
        if (ra.name != rb.name) return where + ": " + rb.name + " instead";
        if (ra.depth != rb.depth) return where + ": depth differs";
        if (ra.args.size() != rb.args.size()) return where + ": argument count differs";
        for (std::size_t k = 0; k < ra.args.size(); ++k) {
            const Value& va = ra.args[k];
            const Value& vb = rb.args[k];
            bool same = va.kind == vb.kind;
            if (same && va.kind == Value::Number) same = sameNumber(va.number, vb.number);
            if (same && va.kind == Value::String) same = va.text == vb.text;
            if (same && va.kind == Value::StringArray) same = va.strings == vb.strings;
            if (same && va.kind == Value::NumberArray) {
                // The lengths must agree before the loop, which uses one index for both arrays and
                // stops at the first unequal pair.
                same = va.numbers.size() == vb.numbers.size();
                for (std::size_t j = 0; same && j < va.numbers.size(); ++j)
                    same = sameNumber(va.numbers[j], vb.numbers[j]);
            }
            if (!same)
                return where + ", argument " + std::to_string(k + 1) + ": " + describe(va) +
                       " against " + describe(vb);
        }
    }
    // Reached only when the shared part is equal, so one list is the beginning of the other.
    if (a.requests.size() != b.requests.size())
        return std::to_string(a.requests.size()) + " requests against " +
               std::to_string(b.requests.size());
    return "";
}

}  // namespace riblint
