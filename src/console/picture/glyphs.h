#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace console::picture {

inline constexpr int glyphPixels = 8;

// Eight rows of eight pixels, the leftmost pixel in the top bit.
using Glyph = std::array<std::uint8_t, glyphPixels>;
using GlyphFont = std::array<Glyph, 256>;

// Every code of code page 437, converted from the console font at build time.
const GlyphFont& cp437Font();

// Our own drawings of the few codes the console font lacks or draws unlike the PC's, which
// take the place of the font's.
std::optional<Glyph> drawnGlyph(unsigned char code);

constexpr bool pixelSet(const Glyph& glyph, int x, int y) { return (glyph[y] >> (7 - x) & 1) != 0; }

}  // namespace console::picture
