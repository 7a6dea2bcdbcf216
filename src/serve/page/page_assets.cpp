/*
 * Fills a map from URL path to content type and body once, in the PageAssets constructor, and
 * answers lookups from it. The built-in files go in first, then two JavaScript modules written out
 * as text, then the classroom's JSON. The modules carry the server's own constants to the browser,
 * so that the font, colours, grid size and message numbers are defined in C++ alone.
 */
#include "serve/page/page_assets.h"

#include <cstdio>
#include <utility>

#include "console/cp437.h"
#include "console/picture/glyphs.h"
#include "console/picture/picture.h"
#include "console/picture/scaling.h"
#include "console/web/screen_message.h"
#include "serve/page/page_files.h"

namespace serve {

namespace {

// Goes by the ending alone and minds its case. The constructor passes a bare ".js" for the
// generated modules, which matches as well as a full name.
std::string contentTypeOf(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

// The quotes are part of the result, so it can stand in the module as a JavaScript string: 0xAA
// gives "#0000aa". The mask keeps it to six digits, which with the quotes, '#' and closing null
// take 10 of the 16 bytes.
std::string hexColour(std::uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "\"#%06x\"", rgb & 0xFFFFFF);
  return text;
}

}  // namespace

std::string codePageModule() {
  std::string module =
      "// Made by the server from its window display's font, colours and picture.\nexport const glyphs = new Uint8Array([";
  const auto& font = console::picture::cp437Font();
  for (const auto& glyph : font) {
    // The glyphs are laid end to end, eight rows each, so row 2 of code 65 is at index 65 * 8 + 2
    // = 522. JavaScript ignores the comma left after the last element.
    for (std::uint8_t row : glyph) module += std::to_string(row) + ",";
  }
  module += "]);\nexport const unicode = [";
  for (int code = 0; code < 256; ++code)
    module += std::to_string(console::cp437ToUnicode(static_cast<unsigned char>(code))) + ",";
  module += "];\nexport const palette = [";
  for (int colour = 0; colour < 16; ++colour) module += hexColour(console::picture::paletteColour(colour)) + ",";
  module += "];\nexport const textColour = " + hexColour(console::picture::textColour) + ";\n";
  const auto constant = [&module](const char* name, int value) {
    module += "export const " + std::string(name) + " = " + std::to_string(value) + ";\n";
  };
  constant("pictureWidth", console::picture::pictureWidth);
  constant("pictureHeight", console::picture::pictureHeight);
  constant("aspectWidth", console::picture::aspectWidth);
  constant("aspectHeight", console::picture::aspectHeight);
  return module;
}

std::string wireModule() {
  namespace web = console::web;
  const auto constant = [](const char* name, int value) {
    return "export const " + std::string(name) + " = " + std::to_string(value) + ";\n";
  };
  return "// Made by the server from the messages it sends.\n" + constant("rows", console::gridRows) +
         constant("columns", console::gridColumns) +
         constant("kindScreen", static_cast<int>(web::MessageKind::screen)) +
         constant("kindBeep", static_cast<int>(web::MessageKind::beep)) +
         constant("kindWallScreens", static_cast<int>(web::MessageKind::wallScreens)) +
         constant("flagWholeScreen", web::screenFlags::wholeScreen) +
         constant("flagBackground", web::screenFlags::background) + constant("flagCursor", web::screenFlags::cursor);
}

PageAssets::PageAssets(std::string classroomJson) {
  for (const PageFile& file : pageFiles()) {
    // Pages go by their names alone: "/" and "/teacher".
    std::string path = "/" + std::string(file.name);
    if (file.name == "index.html") path = "/";
    else if (file.name.ends_with(".html")) path.resize(path.size() - 5);
    assets_.emplace(path, Asset{contentTypeOf(file.name), std::string(file.bytes)});
  }
  // emplace keeps an entry that is already there, so a built-in file with one of these three paths
  // would win over the generated body.
  assets_.emplace("/code_page.js", Asset{contentTypeOf(".js"), codePageModule()});
  assets_.emplace("/wire.js", Asset{contentTypeOf(".js"), wireModule()});
  assets_.emplace("/classroom.json", Asset{"application/json", std::move(classroomJson)});
}

// Matches the path exactly, or returns nullptr. The pointer leads into the map and lasts as long
// as this object.
const Asset* PageAssets::find(std::string_view path) const {
  const auto found = assets_.find(path);
  return found == assets_.end() ? nullptr : &found->second;
}

}  // namespace serve
