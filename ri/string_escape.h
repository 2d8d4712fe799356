// RIB string literals.
#pragma once

#include <string>
#include <string_view>

#include "ri/output_buffer.h"

namespace ribout {

// Writes `text` in double quotes, escaped so that no content can end the string or start a
// request: `\"`, `\\`, `\n`, `\r`, `\t`, `\b`, `\f`, other bytes below 0x20 and 0x7f as `\ddd`
// (three octal digits). Bytes from 0x80 up are written unchanged.
void putQuoted(OutputBuffer& out, std::string_view text);

// The same escaping into a string (without the quotes), for messages and tests.
std::string escapeString(std::string_view text);

// The escaped text in double quotes, for messages.
std::string quotedForMessage(std::string_view text);

}  // namespace ribout
