#pragma once

#include <map>
#include <string>
#include <string_view>

namespace serve {

struct Asset {
  std::string contentType;
  std::string body;
};

// Everything the pages load, by path: the files built into the binary, the
// code page module made from the window display's glyphs and what the pages are
// told of the classroom, at /classroom.json. Nothing is read from disk.
class PageAssets {
 public:
  explicit PageAssets(std::string classroomJson = "{}");
  const Asset* find(std::string_view path) const;

 private:
  std::map<std::string, Asset, std::less<>> assets_;
};

// The module with the 8 x 8 glyphs and the Unicode of every code page 437 code, the
// colours, and the size of the picture and of the monitor it was shown on.
std::string codePageModule();
// The module with the grid's size and the kinds and flags of the binary messages to the pages.
std::string wireModule();

}  // namespace serve
