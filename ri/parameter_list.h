// Token/value parameter lists: checked against the declarations, then written.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ri/declarations.h"
#include "ri/output_buffer.h"
#include "ri/ri.h"

namespace ribout {

// Items per storage class for one request; constant is always one item. Requests without
// geometry use the defaults: every value is one item of its type.
struct ItemCounts {
    std::size_t uniform = 1;
    std::size_t varying = 1;
    std::size_t vertex = 1;
    std::size_t faceVarying = 1;
};

struct Parameter {
    const char* token;  // as given, written as given
    Declaration declaration;
    std::string_view name;  // the declared name, without an inline declaration
    const void* values;
    std::size_t valueCount;  // numbers or strings
};

struct ParameterError {
    int code = RIE_NOERROR;
    std::string message;
};

// Checks the `n` pairs and fills `out`. Errors: a null token or value (RIE_MISSINGDATA), an
// undeclared token (RIE_BADTOKEN), a malformed inline declaration (RIE_SYNTAX), a NaN or
// infinity (RIE_MATH), a null string (RIE_MISSINGDATA), n < 0 (RIE_RANGE).
[[nodiscard]] ParameterError checkParameters(const DeclarationTable& table, RtInt n,
                                             RtToken tokens[], RtPointer params[],
                                             const ItemCounts& counts, std::vector<Parameter>& out);

// Writes ` "token" [values]` for each parameter.
void putParameters(OutputBuffer& out, const std::vector<Parameter>& parameters);

// Whether a parameter named `name` is among `parameters`.
bool hasParameter(const std::vector<Parameter>& parameters, std::string_view name);

// Collects the token/value pairs of a `...` list up to RI_NULL.
struct CollectedList {
    std::vector<RtToken> tokens;
    std::vector<RtPointer> params;
    RtInt size() const { return static_cast<RtInt>(tokens.size()); }
};
CollectedList collectList(va_list args);

}  // namespace ribout
