#pragma once

#include <map>
#include <string>
#include <string_view>

namespace serve {

struct Asset {
  std::string contentType;
  std::string body;
};

// Everything the pages load, by path: the files built into the binary and the
// code page module made from the window display's glyphs. Nothing is read from disk.
class PageAssets {
 public:
  PageAssets();
  const Asset* find(std::string_view path) const;

 private:
  std::map<std::string, Asset, std::less<>> assets_;
};

// The module with the 8 x 8 glyphs and the Unicode of every code page 437 code.
std::string codePageModule();

}  // namespace serve
