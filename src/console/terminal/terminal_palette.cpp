#include "console/terminal/terminal_palette.h"

#include <array>

namespace console {

namespace {

// One colour pair per PC background colour.
constexpr int pairsNeeded = 17;

// PC colour numbers in the terminal's ANSI order, where red and blue trade places
// and brown is dark yellow.
constexpr std::array<short, 16> ansiColours = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The nearest 256-colour entries to the PC's own colours, brown included.
constexpr std::array<short, 16> paletteColours = {16,  19, 34, 37,  124, 127, 130, 248,
                                                  240, 63, 83, 87,  203, 207, 227, 231};

constexpr short ansiWhite = 7;
constexpr short ansiBrightWhite = 15;

}  // namespace

ColourDepth colourDepth(int colours, int pairs) {
  if (colours < 8 || pairs < pairsNeeded) return ColourDepth::none;
  if (colours < 16) return ColourDepth::eight;
  if (colours < 256) return ColourDepth::sixteen;
  return ColourDepth::full;
}

CellColours cellColours(int pcBackground, ColourDepth depth) {
  const int pc = pcBackground & 15;
  switch (depth) {
    case ColourDepth::none: break;
    case ColourDepth::eight: return {ansiWhite, ansiColours[pc & 7], true};
    case ColourDepth::sixteen: return {ansiBrightWhite, ansiColours[pc], false};
    // The text takes the terminal's own bright white, which every palette keeps
    // white and which costs 5 bytes to set where the palette's is 11: the colours
    // are set again at every update, so a lane step sends 6 bytes less.
    case ColourDepth::full: return {ansiBrightWhite, paletteColours[pc], false};
  }
  return {};
}

}  // namespace console
