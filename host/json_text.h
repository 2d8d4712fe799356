// JSON text read in place: one pass checks the grammar and notes where the large containers end,
// then values are read straight from the text where they stand, with no tree of the document.
// Host code only (the scene reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Not part of the library's interface: hidden, so that the reader's calls into it are direct and
// the compiler may inline them.
#pragma GCC visibility push(hidden)

namespace orvane::jsontext {

// What a value is. Numbers are told apart as the scene reader needs them: whole numbers that fit
// 64 bits (signed when written with a minus, unsigned otherwise), other numbers, and numbers too
// large for a double.
enum class Kind : std::uint8_t {
    Null,
    Bool,
    Integer,
    Unsigned,
    Float,
    Overflow,
    String,
    Array,
    Object,
};

struct Number {
    Kind kind = Kind::Null;  // Integer, Unsigned, Float or Overflow; anything else: no number
    double value = 0;        // as a double (whole numbers converted)
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
};

class Document;
class Elements;

// A run of consecutive elements of an array: the position of its first element, and where the
// run stops (the first element of the next run, or the array's closing bracket).
struct ElementRun {
    std::size_t first = 0;
    std::size_t stop = 0;
};

// A value of a checked document: a position in its text. Cheap to copy; valid while the
// document and its text live.
class Ref {
  public:
    Ref() = default;

    Kind kind() const;
    bool isObject() const { return first() == '{'; }
    bool isArray() const { return first() == '['; }
    bool isStructured() const { return isObject() || isArray(); }
    bool isStringText() const { return first() == '"'; }
    bool isBool() const { return first() == 't' || first() == 'f'; }
    bool isNull() const { return first() == 'n'; }
    bool isNumberText() const;  // a number token, whatever its size

    // The number at this position (kind Null when it is not one); one reading of the text.
    Number number() const;
    bool boolean() const { return first() == 't'; }
    // The string's characters, escapes decoded.
    std::string string() const;
    // The raw text of the value.
    std::string_view text() const;

    // Elements of an array or members of an object.
    std::size_t size() const;
    bool empty() const;
    // The value of `key` in an object: the last one when the key is repeated.
    std::optional<Ref> find(std::string_view key) const;
    // The i-th element of an array; reads the elements before it.
    Ref at(std::size_t index) const;
    // The members of an object in order of first appearance, each key once with its last value.
    std::vector<std::pair<std::string, Ref>> members() const;

    // Walks an array's elements in order.
    Elements elements() const;
    // Splits a large array (one of at least a few hundred bytes) into at most `parts` runs of
    // elements of about equal text, for readers that work at once, by looking for the separators
    // between elements: between numbers (`nested` false) or between arrays of numbers (`nested`
    // true). The runs are only as good as that look: a reader must check that each run's walk
    // reads what it expects and ends at the run's stop, and otherwise read the array whole.
    // Fewer runs (one: the whole array) where the text gives no separator to split at.
    std::vector<ElementRun> runs(unsigned parts, bool nested) const;
    // Walks one run of this array's elements.
    Elements elements(const ElementRun& run) const;

    std::size_t position() const { return at_; }
    // One past the last character of the value.
    std::size_t end() const;
    // Where the value was read to its end, if a reader said so.
    void setEnd(std::size_t end) const { knownEnd_ = end; }

  private:
    friend class Document;
    friend class Elements;
    Ref(const Document* doc, std::size_t at) : doc_(doc), at_(at) {}
    char first() const;

    const Document* doc_ = nullptr;
    std::size_t at_ = 0;
    mutable std::size_t knownEnd_ = 0;
};

// Walks an array's elements in order. A reader that has read an element to its end may say where
// it ended (Ref::setEnd) to save the walk reading it again.
class Elements {
  public:
    bool done() const;
    const Ref& current() const { return current_; }
    void next();

  private:
    friend class Ref;
    Ref current_;
    std::size_t stop_ = static_cast<std::size_t>(-1);  // a run's end
};

class Document {
  public:
    // Checks `text` as JSON: exactly what nlohmann-json's strict parser accepts, a UTF-8 byte
    // order mark at the start included, and no more than `maxDepth` levels of nesting. On
    // failure nothing can be read and the caller asks a full parser for the message. The text
    // must outlive the document.
    // An object that names one key twice is refused too (problem() says where): which of the two
    // values was meant cannot be known. A NUL must follow the text, as one follows a std::string's.
    bool parse(std::string_view text, int maxDepth);
    // Why the last parse failed where the grammar alone does not say: the byte position of the
    // offence and what it is; empty for plain syntax errors.
    const std::pair<std::size_t, std::string>& problem() const { return problem_; }
    Ref root() const { return Ref(this, root_); }
    std::string_view text() const { return text_; }

  private:
    friend class Ref;
    friend class Elements;
    struct Span {
        std::size_t begin, end, count;
    };
    const Span* large(std::size_t begin) const;
    std::size_t skip(std::size_t at) const;  // one past the value at `at`
    std::size_t skipSpace(std::size_t at) const;

    std::string_view text_;
    std::size_t root_ = 0;
    // Containers of at least LargeBytes, by position, so that a walk over an object's members
    // steps over them at once.
    std::vector<Span> large_;
    std::pair<std::size_t, std::string> problem_;
};

// Read for every element of every array: inline, not a call into the library.
inline char Ref::first() const { return doc_ ? doc_->text_[at_] : '\0'; }
inline bool Ref::isNumberText() const {
    const char c = first();
    return c == '-' || (c >= '0' && c <= '9');
}

}  // namespace orvane::jsontext

#pragma GCC visibility pop
