// Breaking long lines of UTF-16 text for places that do not wrap by themselves, such as the
// platform's message box, whose window grows with its longest line. No dependencies.
#pragma once

#include <cstddef>

namespace ViZav {

// Writes `text` into `out` (room for `outUnits` units, terminator included) with every line
// wider than `columns` broken into lines of at most `columns`: after the last path separator,
// space or Japanese punctuation mark of the piece when one lies in its second half, else at the
// limit. Characters of East Asian scripts count two columns, others one; a surrogate pair is
// never split. Existing line breaks stay; nothing is left out. Returns the units the result
// needs with its terminator; with `out` null, or too small, only measures (out is then left
// empty when it has room for the terminator).
std::size_t WrapLongLines(const char16_t* text, int columns, char16_t* out, std::size_t outUnits);

}  // namespace ViZav
