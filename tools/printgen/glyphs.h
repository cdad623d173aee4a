// A 5 x 7 pixel alphabet for the printed lettering of the program images:
// capitals, digits and a little punctuation. Each glyph is seven rows of
// five columns, bit 4 the leftmost column.
#pragma once

#include <array>
#include <cstdint>

namespace morvane::printgen {

using Glyph = std::array<uint8_t, 7>;

// The glyph of an upper-case letter, digit, space or one of ". : - ! ?";
// anything else is a hollow box.
Glyph glyph(char c);

}  // namespace morvane::printgen
