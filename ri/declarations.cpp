// Parameter declarations and the table of declared tokens.
#include "ri/declarations.h"

#include <charconv>
#include <utility>
#include <vector>

namespace ribout {
namespace {

// Reads parameter declarations and finds the one that applies to a token. Text is cut into words,
// and parseWords turns a range of them into a storage class, a type and an array size.
// parseDeclaration hands it all the words, while resolve holds back the last one as the
// parameter's name. Tokens without white space are looked up in a table that the constructor fills
// and declare extends; resolving an inline declaration leaves that table unchanged.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Splits into words, with '[' and ']' as words of their own.
std::vector<std::string_view> words(std::string_view text) {
    // The words are views into `text` and last only as long as its characters do. "float[2]" and
    // "float [ 2 ]" both give the four words float, [, 2 and ].
    std::vector<std::string_view> result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSpace(text[i])) {
            ++i;
        } else if (text[i] == '[' || text[i] == ']') {
            result.push_back(text.substr(i, 1));
            ++i;
        } else {
            std::size_t start = i;
            while (i < text.size() && !isSpace(text[i]) && text[i] != '[' && text[i] != ']') ++i;
            result.push_back(text.substr(start, i - start));
        }
    }
    return result;
}

// Null is no error here: parseWords takes it to mean that the class was left out and tries the
// same word as a type.
std::optional<StorageClass> storageClassNamed(std::string_view word) {
    if (word == "constant") return StorageClass::Constant;
    if (word == "uniform") return StorageClass::Uniform;
    if (word == "varying") return StorageClass::Varying;
    if (word == "vertex") return StorageClass::Vertex;
    if (word == "facevarying") return StorageClass::FaceVarying;
    return std::nullopt;
}

std::optional<ValueType> typeNamed(std::string_view word) {
    if (word == "float") return ValueType::Float;
    if (word == "integer" || word == "int") return ValueType::Integer;
    if (word == "string") return ValueType::String;
    if (word == "color") return ValueType::Color;
    if (word == "point") return ValueType::Point;
    if (word == "vector") return ValueType::Vector;
    if (word == "normal") return ValueType::Normal;
    if (word == "hpoint") return ValueType::Hpoint;
    if (word == "matrix") return ValueType::Matrix;
    return std::nullopt;
}

// Parses the words [first, last) as a declaration.
std::optional<Declaration> parseWords(const std::vector<std::string_view>& w, std::size_t first,
                                      std::size_t last) {
    // Starts as uniform with array size 1, which stand when the text names no class or size.
    Declaration result;
    std::size_t i = first;
    if (i < last) {
        if (auto storage = storageClassNamed(w[i])) {
            result.storage = *storage;
            ++i;
        }
    }
    // Catches an empty range and a class with no type after it, such as "varying" alone.
    if (i >= last) return std::nullopt;
    auto type = typeNamed(w[i]);
    if (!type) return std::nullopt;
    result.type = *type;
    ++i;
    if (i < last) {
        // After the type come either no words or exactly three. "float[2" leaves two and
        // "float[2]x" leaves four, so both are malformed.
        if (last - i != 3 || w[i] != "[" || w[i + 2] != "]") return std::nullopt;
        std::string_view digits = w[i + 1];
        int n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // from_chars stops without an error at the first character that is not part of the number,
        // so "2x" is caught only by the test on `end`. A size too large for int sets `ec`, and 0
        // or a negative size fails the last test.
        if (ec != std::errc() || end != digits.data() + digits.size() || n < 1) {
            return std::nullopt;
        }
        result.arraySize = n;
    }
    return result;
}

bool hasSpace(std::string_view text) {
    for (char c : text) {
        if (isSpace(c)) return true;
    }
    return false;
}

}  // namespace

std::size_t Declaration::valuesPerItem() const {
    std::size_t components = 1;
    switch (type) {
        case ValueType::Float:
        case ValueType::Integer:
        case ValueType::String:
            components = 1;
            break;
        case ValueType::Color:
        case ValueType::Point:
        case ValueType::Vector:
        case ValueType::Normal:
            components = 3;
            break;
        case ValueType::Hpoint:
            components = 4;
            break;
        case ValueType::Matrix:
            components = 16;
            break;
    }
    // An hpoint[2] takes 4 * 2 = 8 values. The array size must be at least 1, since a negative one
    // would turn into a huge count in the cast; parseWords ensures this for parsed declarations.
    return components * static_cast<std::size_t>(arraySize);
}

std::optional<Declaration> parseDeclaration(std::string_view text) {
    // The result holds no views, so `text` need not outlive the call.
    auto w = words(text);
    return parseWords(w, 0, w.size());
}

DeclarationTable::DeclarationTable() {
    using S = StorageClass;
    using T = ValueType;
    // The last number is the array size: "st" is two floats and "origin" two integers per item.
    const std::pair<const char*, Declaration> standard[] = {
        {"P", {S::Vertex, T::Point, 1}},
        {"Pz", {S::Vertex, T::Float, 1}},
        {"Pw", {S::Vertex, T::Hpoint, 1}},
        {"N", {S::Varying, T::Normal, 1}},
        {"Np", {S::Uniform, T::Normal, 1}},
        {"Cs", {S::Varying, T::Color, 1}},
        {"Os", {S::Varying, T::Color, 1}},
        {"s", {S::Varying, T::Float, 1}},
        {"t", {S::Varying, T::Float, 1}},
        {"st", {S::Varying, T::Float, 2}},
        {"width", {S::Varying, T::Float, 1}},
        {"constantwidth", {S::Constant, T::Float, 1}},
        {"fov", {S::Uniform, T::Float, 1}},
        {"intensity", {S::Uniform, T::Float, 1}},
        {"lightcolor", {S::Uniform, T::Color, 1}},
        {"from", {S::Uniform, T::Point, 1}},
        {"to", {S::Uniform, T::Point, 1}},
        {"coneangle", {S::Uniform, T::Float, 1}},
        {"conedeltaangle", {S::Uniform, T::Float, 1}},
        {"beamdistribution", {S::Uniform, T::Float, 1}},
        {"name", {S::Uniform, T::String, 1}},
        {"origin", {S::Uniform, T::Integer, 2}},
        {"Ka", {S::Uniform, T::Float, 1}},
        {"Kd", {S::Uniform, T::Float, 1}},
        {"Ks", {S::Uniform, T::Float, 1}},
        {"Kr", {S::Uniform, T::Float, 1}},
        {"roughness", {S::Uniform, T::Float, 1}},
        {"specularcolor", {S::Uniform, T::Color, 1}},
        {"texturename", {S::Uniform, T::String, 1}},
        {"mindistance", {S::Uniform, T::Float, 1}},
        {"maxdistance", {S::Uniform, T::Float, 1}},
        {"background", {S::Uniform, T::Color, 1}},
        {"distance", {S::Uniform, T::Float, 1}},
        {"amplitude", {S::Uniform, T::Float, 1}},
    };
    for (const auto& [name, declaration] : standard) byName_.emplace(name, declaration);
}

void DeclarationTable::declare(std::string_view name, const Declaration& declaration) {
    // Unlike emplace, this overwrites an existing entry, so a stream can redefine the standard
    // names too. A name containing white space would never be found, because resolve reads such a
    // token as an inline declaration.
    byName_.insert_or_assign(std::string(name), declaration);
}

std::optional<ResolvedToken> DeclarationTable::resolve(std::string_view token,
                                                       LookupError& error) const {
    error = LookupError::None;
    // Brackets alone do not make a token inline: "float[2]" has no white space and is looked up as
    // a name.
    if (hasSpace(token)) {
        auto w = words(token);
        std::string_view name = w.empty() ? std::string_view() : w.back();
        // For "uniform float[2] foo", the first five of the six words are parsed and foo is the
        // name. A last word of "]" means that the name is missing, as in "uniform float[2]". The
        // size test comes first because a token of white space alone has no words, and w.size() -
        // 1 would wrap around.
        auto declaration =
            w.size() < 2 || name == "]" ? std::nullopt : parseWords(w, 0, w.size() - 1);
        if (!declaration) {
            error = LookupError::BadInline;
            return std::nullopt;
        }
        return ResolvedToken{*declaration, name};
    }
    // The map's keys are std::string and its default hash takes no string_view, hence the
    // temporary string. The declaration is returned as a copy, so a later declare does not alter a
    // result already handed out.
    auto found = byName_.find(std::string(token));
    if (found == byName_.end()) {
        error = LookupError::Undeclared;
        return std::nullopt;
    }
    return ResolvedToken{found->second, token};
}

}  // namespace ribout
