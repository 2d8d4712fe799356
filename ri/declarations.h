// Parameter declarations ("class type[n]") and the table of declared tokens of a stream.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ribout {

enum class StorageClass { Constant, Uniform, Varying, Vertex, FaceVarying };
enum class ValueType { Float, Integer, String, Color, Point, Vector, Normal, Hpoint, Matrix };

struct Declaration {
    StorageClass storage = StorageClass::Uniform;
    ValueType type = ValueType::Float;
    int arraySize = 1;

    // Numbers (or strings) per item: the type's components times the array size.
    std::size_t valuesPerItem() const;
};

// Parses "[class] type[n]" (class defaults to uniform, "[n]" to 1). Null when malformed.
std::optional<Declaration> parseDeclaration(std::string_view text);

struct ResolvedToken {
    Declaration declaration;
    // The parameter's own name ("foo" for the inline "uniform float foo").
    std::string_view name;
};

// How a token is looked up failed.
enum class LookupError { None, Undeclared, BadInline };

// The declarations in force in one stream: the standard ones, then RiDeclare's.
class DeclarationTable {
  public:
    DeclarationTable();

    // Adds or replaces `name`.
    void declare(std::string_view name, const Declaration& declaration);

    // A plain token is looked up; a token with white space is an inline declaration whose
    // last word is the name. Views in the result point into `token`.
    std::optional<ResolvedToken> resolve(std::string_view token, LookupError& error) const;

  private:
    std::unordered_map<std::string, Declaration> byName_;
};

}  // namespace ribout
