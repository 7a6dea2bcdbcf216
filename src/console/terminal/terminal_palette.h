#pragma once

namespace console {

// How many colours the terminal can show.
enum class ColourDepth { none, eight, sixteen, full };

// The terminal's colour numbers for the lesson's white text on a PC background colour.
struct CellColours {
  short foreground = 0;
  short background = 0;
  // Eight-colour terminals show bright white only as bold white.
  bool bold = false;
};

ColourDepth colourDepth(int colours, int pairs);
CellColours cellColours(int pcBackground, ColourDepth depth);

}  // namespace console
