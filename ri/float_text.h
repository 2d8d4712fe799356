// The shortest decimal text of a float that reads back to the same bits.
#pragma once

#include <cstddef>

namespace ribout {

// Writes a finite float at p (at least 24 bytes free) and returns the end of its text: the text
// std::to_chars(p, end, value) writes, that is the fewest significant digits that read back to
// `value` (the nearest such decimal, ties to an even last digit), in fixed or scientific form,
// whichever is shorter, fixed on a tie; a fixed whole number shows the float's exact integer, an
// exponent has at least two digits ("1e+05", "1.5e-07").
//
// One exception: from 2^31 on, a whole number's shortest text can be its digits alone
// ("2810508544"), which a reader takes for an integer token and overflows, so those magnitudes
// are always written with an exponent ("2.8105085e+09"), as std::chars_format::scientific does.
//
// Whole numbers below 100000 take a shorter way, giving the same text.
char* putFloatText(char* p, float value);

// Writes `count` finite floats at p, each after a space, and returns the end: the loop of
// putFloatText calls without a call each. Needs 19 bytes free per float.
char* putSpacedFloatTexts(char* p, const float* values, std::size_t count);

// For tests: the version that every processor runs (the writers above take one built for LZCNT
// where the processor has it), and which one the writers take.
namespace testing {
char* putSpacedFloatTextsWithoutLzcnt(char* p, const float* values, std::size_t count);
bool floatTextUsesLzcnt();
}  // namespace testing

}  // namespace ribout
