#pragma once

#include <map>
#include <string>
#include <string_view>

namespace serve {

struct Asset {
  std::string contentType;
  std::string body;
};

// What the pages are told of the classroom, at /classroom.json: its name (empty for
// none) and whether the student's page sends letters as capitals.
struct ClassroomFacts {
  std::string name;
  bool pageCapitals = false;
};

// Everything the pages load, by path: the files built into the binary, the
// code page module made from the window display's glyphs and the classroom's
// facts. Nothing is read from disk.
class PageAssets {
 public:
  explicit PageAssets(const ClassroomFacts& classroom = {});
  const Asset* find(std::string_view path) const;

 private:
  std::map<std::string, Asset, std::less<>> assets_;
};

// The module with the 8 x 8 glyphs and the Unicode of every code page 437 code.
std::string codePageModule();
std::string classroomJson(const ClassroomFacts& classroom);

}  // namespace serve
