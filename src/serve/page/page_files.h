#pragma once

#include <string_view>
#include <vector>

namespace serve {

// A file of the page, built into the binary from src/serve/page.
struct PageFile {
  std::string_view name;
  std::string_view bytes;
};

const std::vector<PageFile>& pageFiles();

}  // namespace serve
