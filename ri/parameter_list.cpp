// Token/value parameter lists.
#include "ri/parameter_list.h"

#include "ri/number_format.h"
#include "ri/string_escape.h"

namespace ribout {
namespace {

// Gives the number of items a parameter of this storage class must supply for the current
// primitive. checkParameters multiplies the result by valuesPerItem(): with counts.vertex at 8, a
// vertex parameter of three values per item needs 24 values.
std::size_t itemsOf(StorageClass storage, const ItemCounts& counts) {
    switch (storage) {
        case StorageClass::Constant:
            return 1;
        case StorageClass::Uniform:
            return counts.uniform;
        case StorageClass::Varying:
            return counts.varying;
        case StorageClass::Vertex:
            return counts.vertex;
        case StorageClass::FaceVarying:
            return counts.faceVarying;
    }
    // Reached when the value matches none of the cases above; it then counts as one item, like
    // Constant.
    return 1;
}

// Anything that is neither an integer nor a string is stored as floats, whatever its number of
// components. The default branch in putParameters relies on the same split.
bool isFloatType(ValueType type) { return type != ValueType::Integer && type != ValueType::String; }

}  // namespace

ParameterError checkParameters(const DeclarationTable& table, RtInt n, RtToken tokens[],
                               RtPointer params[], const ItemCounts& counts,
                               std::vector<Parameter>& out) {
    // Callers reuse this vector, so parameters of an earlier request must go first. After an error
    // it may still hold the pairs before the bad one, so look at the returned code before reading
    // it.
    out.clear();
    if (n < 0) return {RIE_RANGE, "negative parameter count " + std::to_string(n)};
    // Null arrays are accepted when n is 0, since data() of an empty vector may be null.
    if (n > 0 && (tokens == nullptr || params == nullptr)) {
        return {RIE_MISSINGDATA, "null token or value array"};
    }
    for (RtInt i = 0; i < n; ++i) {
        const char* token = tokens[i];
        if (token == nullptr) {
            return {RIE_MISSINGDATA, "parameter " + std::to_string(i) + " has a null token"};
        }
        LookupError lookupError;
        auto resolved = table.resolve(token, lookupError);
        if (!resolved) {
            if (lookupError == LookupError::BadInline) {
                return {RIE_SYNTAX, "malformed inline declaration " + quotedForMessage(token)};
            }
            return {RIE_BADTOKEN, "undeclared token " + quotedForMessage(token)};
        }
        const void* values = params[i];
        if (values == nullptr) {
            return {RIE_MISSINGDATA, "parameter " + quotedForMessage(token) + " has no values"};
        }
        const Declaration& declaration = resolved->declaration;
        // The arrays carry no length, so this count alone decides how much of the caller's memory
        // is read, here and when writing.
        std::size_t count = itemsOf(declaration.storage, counts) * declaration.valuesPerItem();
        if (isFloatType(declaration.type)) {
            std::size_t bad = firstNonFinite(static_cast<const float*>(values), count);
            // firstNonFinite returns count itself when all values are finite; a smaller result is
            // the index of the offender.
            if (bad != count) {
                return {RIE_MATH, "parameter " + quotedForMessage(token) + " value " +
                                      std::to_string(bad) + " is not a finite number"};
            }
        } else if (declaration.type == ValueType::String) {
            auto strings = static_cast<const RtString*>(values);
            for (std::size_t k = 0; k < count; ++k) {
                if (strings[k] == nullptr) {
                    return {RIE_MISSINGDATA, "parameter " + quotedForMessage(token) + " string " +
                                                 std::to_string(k) + " is null"};
                }
            }
        }
        // The entry keeps the caller's token and value pointers, so it must be written before
        // those arrays go away.
        out.push_back(Parameter{token, declaration, resolved->name, values, count});
    }
    return {};
}

void putParameters(OutputBuffer& out, const std::vector<Parameter>& parameters) {
    for (const Parameter& p : parameters) {
        out.put(' ');
        putQuoted(out, p.token);
        out.put(' ');
        switch (p.declaration.type) {
            case ValueType::Integer:
                putIntArray(out, static_cast<const int*>(p.values), p.valueCount);
                break;
            case ValueType::String: {
                auto strings = static_cast<const RtString*>(p.values);
                out.put('[');
                for (std::size_t k = 0; k < p.valueCount; ++k) {
                    if (k != 0) out.put(' ');
                    putQuoted(out, strings[k]);
                }
                out.put(']');
                break;
            }
            // Covers the types isFloatType accepts, whose values were checked as floats.
            default:
                putFloatArray(out, static_cast<const float*>(p.values), p.valueCount);
                break;
        }
    }
}

// Compares the declared name, not the token as given, so an inline "vertex point P" is found under
// "P".
bool hasParameter(const std::vector<Parameter>& parameters, std::string_view name) {
    for (const Parameter& p : parameters) {
        if (p.name == name) return true;
    }
    return false;
}

CollectedList collectList(va_list args) {
    CollectedList list;
    // A null token ends the list, so a list without RI_NULL would be read past its end. A null
    // value does not end it; checkParameters reports that later.
    while (RtToken token = va_arg(args, RtToken)) {
        list.tokens.push_back(token);
        list.params.push_back(va_arg(args, RtPointer));
    }
    return list;
}

}  // namespace ribout
