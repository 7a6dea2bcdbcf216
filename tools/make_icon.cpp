// Draws the desktop icon: the lesson's blue 40-column screen, in the window's
// own 8 x 8 glyphs, on a small monitor.
//   make_icon OUTPUT.svg OUTPUT-SIZE.png...   (the size from each PNG's name: velmora-48.png)
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "console/text_grid.h"
#include "console/picture/picture.h"

namespace {

namespace pix = console::picture;

// The icon's square, in PC pixels: a monitor's frame, its screen, its stand.
constexpr double canvas = 400;
struct Box {
  double left, top, width, height, radius;
};
// The parts share edges on the 400-unit canvas: the frame leaves a margin of 20 on either side,
// its bottom at 70 + 260 = 330 is where the neck begins, and the neck ends at 356, two units
// inside the foot, so no gap shows between them.
constexpr Box frame{20, 70, 360, 260, 24};
// The screen takes its size from the picture, so one canvas unit is one picture pixel. colourAt
// and svgFile rely on this when they convert by adding or subtracting the corner alone.
constexpr Box screen{40, 100, pix::pictureWidth, pix::pictureHeight, 0};
constexpr Box neck{176, 330, 48, 26, 0};
constexpr Box foot{116, 354, 168, 18, 9};
constexpr std::uint32_t frameColour = 0x3C3C46;
constexpr std::uint32_t standColour = 0x55555F;
constexpr int blue = 1;
// Each output pixel is the mean of 8 x 8 = 64 points, which smooths the edges of the shapes and
// the small text.
constexpr int samplesPerAxis = 8;

// A question as the lesson shows it: the sentence, the two lanes, the gun.
struct PlacedText {
  int row, column;
  const char* text;
};
constexpr PlacedText questionScreen[] = {
    {1, 1, "KAVLOM       SCORE:  2   # 1"},
    {2, 1, "****************************************"},
    {4, 1, "THIS IS ..... HOME."},
    {13, 1, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>"},
    {14, 22, "THERE"},
    {15, 14, "\\"},
    {16, 13, "--O"},
    {18, 6, "THEIR"},
    {19, 1, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>"},
    {20, 1, "Q=UP   S=DOWN   P=PAUSE   ENTER= CHOOSE"},
};

pix::Picture screenPicture() {
  console::TextGrid grid;
  grid.setBackground(blue);
  for (const PlacedText& placed : questionScreen) {
    // Stops at the text's terminating zero. The cast keeps a byte above 127 from turning negative
    // where char is signed.
    for (int i = 0; placed.text[i]; ++i)
      grid.setCell(placed.row, placed.column + i, static_cast<unsigned char>(placed.text[i]));
  }
  pix::Picture picture;
  pix::renderGrid(grid, false, picture);
  return picture;
}

// The left and top edges belong to the box, the right and bottom ones do not, so boxes that touch
// never both claim a point.
bool inside(const Box& box, double x, double y) {
  if (x < box.left || y < box.top || x >= box.left + box.width || y >= box.top + box.height) return false;
  // The rounded corners: outside the circle of a corner's radius.
  const double cx = std::clamp(x, box.left + box.radius, box.left + box.width - box.radius);
  // Clamping finds the nearest point of the box shrunk by the radius. For the frame, (21, 71)
  // clamps to (44, 94), and 23² + 23² = 1058 exceeds 24² = 576, so it lies outside. With radius 0
  // the point clamps to itself and passes. A radius may be at most half the shorter side, or the
  // clamp's bounds would cross.
  const double cy = std::clamp(y, box.top + box.radius, box.top + box.height - box.radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= box.radius * box.radius;
}

// The icon's colour at a point of the canvas, 0xAARRGGBB; transparent outside the monitor.
std::uint32_t colourAt(const pix::Picture& picture, double x, double y) {
  // The first match wins, so the screen must come before the frame that surrounds it. The test
  // also keeps the picture coordinates in range: x from 40 up to, but not including, the right
  // edge gives columns from 0 to pictureWidth - 1.
  if (inside(screen, x, y))
    return picture.at(static_cast<int>(x - screen.left), static_cast<int>(y - screen.top)) | pix::opaque;
  if (inside(frame, x, y)) return pix::opaque | frameColour;
  if (inside(neck, x, y) || inside(foot, x, y)) return pix::opaque | standColour;
  return 0;
}

// Each pixel of a size x size image, averaged over a grid of samples.
std::vector<std::uint8_t> rgbaImage(const pix::Picture& picture, int size) {
  std::vector<std::uint8_t> rgba;
  // The distance between samples in canvas units: a 16-pixel icon gives 400 / 16 / 8 = 3.125. The
  // added 0.5 below puts each sample in the middle of its own small square.
  const double step = canvas / size / samplesPerAxis;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      std::array<double, 4> sum{};
      for (int sy = 0; sy < samplesPerAxis; ++sy) {
        for (int sx = 0; sx < samplesPerAxis; ++sx) {
          const std::uint32_t c = colourAt(picture, (px * samplesPerAxis + sx + 0.5) * step,
                                           (py * samplesPerAxis + sy + 0.5) * step);
          const double alpha = (c >> 24) / 255.0;
          // Colours are weighted by their alpha so that transparent samples, which are 0, do not
          // darken an edge. A pixel half covered by the frame keeps its red of 60 instead of 30,
          // and its alpha becomes 255 * 32 / 64 + 0.5, cut to 128.
          for (int channel = 0; channel < 3; ++channel) sum[channel] += alpha * ((c >> (16 - 8 * channel)) & 0xFF);
          sum[3] += alpha;
        }
      }
      // A pixel with no covered sample has a zero sum and is written as 0 rather than divided by
      // it.
      for (int channel = 0; channel < 3; ++channel)
        rgba.push_back(static_cast<std::uint8_t>(sum[3] > 0 ? sum[channel] / sum[3] + 0.5 : 0));
      rgba.push_back(static_cast<std::uint8_t>(255 * sum[3] / (samplesPerAxis * samplesPerAxis) + 0.5));
    }
  }
  return rgba;
}

// The length counts the data alone, while the checksum covers the type and the data. An empty
// chunk such as IEND therefore still carries a checksum of its four letters.
void appendChunk(std::string& png, const char* type, const std::string& data) {
  const auto bigEndian = [&png](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(value >> shift & 0xFF);
  };
  bigEndian(static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  png += body;
  bigEndian(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string pngFile(const std::vector<std::uint8_t>& rgba, int size) {
  std::string rows;
  for (int y = 0; y < size; ++y) {
    // PNG wants a filter byte before each row, so a row takes 1 + 4 * size bytes: 193 at size 48,
    // or 9264 for the image.
    rows += '\0';  // no filter
    rows.append(reinterpret_cast<const char*>(rgba.data()) + y * size * 4, static_cast<std::size_t>(size) * 4);
  }
  // compress2 reads packedSize as the room available and replaces it with the length used. The
  // string starts at the worst case and is cut back afterwards, or its spare zeros would end up in
  // the IDAT chunk.
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
            static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION);
  packed.resize(packedSize);

  std::string header;
  for (const int value : {size, size}) {
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(value >> shift & 0xFF);
  }
  // The length of 5 is needed because the bytes include zeros; without it the string would end at
  // the first one.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", packed);
  appendChunk(png, "IEND", "");
  return png;
}

// Masking off the alpha keeps the number to six digits, which with the # and the ending zero fill
// the eight characters exactly.
std::string hex(std::uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFF);
  return text;
}

// Coordinates are cut to whole units, so a Box given a fractional side would no longer match the
// PNGs, which use the doubles as they are.
std::string svgRect(const Box& box, std::uint32_t colour) {
  const auto number = [](double value) { return std::to_string(static_cast<int>(value)); };
  return "  <rect x=\"" + number(box.left) + "\" y=\"" + number(box.top) + "\" width=\"" + number(box.width) +
         "\" height=\"" + number(box.height) + "\" rx=\"" + number(box.radius) + "\" fill=\"" + hex(colour) +
         "\"/>\n";
}

// The screen's lit pixels as one path of horizontal runs.
std::string svgFile(const pix::Picture& picture) {
  const std::uint32_t lit = pix::opaque | pix::textColour;
  std::string runs;
  for (int y = 0; y < pix::pictureHeight; ++y) {
    // The loop header does not advance x; each pass either skips one unlit pixel or consumes a
    // whole run.
    for (int x = 0; x < pix::pictureWidth;) {
      if (picture.at(x, y) != lit) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < pix::pictureWidth && picture.at(x, y) == lit) ++x;
      // Each run is a closed rectangle one unit high, moved to the screen's corner. Lit pixels 8
      // to 10 of row 3 give M48 103h3v1h-3z.
      runs += "M" + std::to_string(start + static_cast<int>(screen.left)) + " " +
              std::to_string(y + static_cast<int>(screen.top)) + "h" + std::to_string(x - start) + "v1h-" +
              std::to_string(x - start) + "z";
    }
  }
  const std::string size = std::to_string(static_cast<int>(canvas));
  // SVG paints later shapes over earlier ones, so the order runs from back to front, the reverse
  // of the tests in colourAt.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size + "\" viewBox=\"0 0 " +
         size + " " + size + "\">\n  <title>Velmora</title>\n" + svgRect(neck, standColour) +
         svgRect(foot, standColour) + svgRect(frame, frameColour) +
         svgRect(screen, pix::paletteColour(blue)) + "  <path shape-rendering=\"crispEdges\" fill=\"" +
         hex(pix::textColour) + "\" d=\"" + runs + "\"/>\n</svg>\n";
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still seen
  // by the test below.
  out.close();
  if (!out) std::cerr << "make_icon: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

// Returns 2 for bad arguments and 1 for a failed write. Names are checked one at a time, so files
// written before a bad name stay on disk.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_icon OUTPUT.svg [NAME-SIZE.png]...\n";
    return 2;
  }
  const pix::Picture picture = screenPicture();
  if (!writeFile(argv[1], svgFile(picture))) return 1;
  // The leading .* is greedy, so the number after the last hyphen counts: a-2-48.png gives 48.
  const std::regex sized(R"(.*-(\d+)\.png)");
  for (int i = 2; i < argc; ++i) {
    std::smatch match;
    const std::string path = argv[i];
    if (!std::regex_match(path, match, sized) || std::stoi(match[1]) < 16 || std::stoi(match[1]) > 1024) {
      std::cerr << "make_icon: " << path << " does not end in -SIZE.png with a size from 16 to 1024\n";
      return 2;
    }
    const int size = std::stoi(match[1]);
    if (!writeFile(path, pngFile(rgbaImage(picture, size), size))) return 1;
  }
  return 0;
}
