// What the journal tests share: the log the journals' folder speaks to, a
// record of a course, and a file written as a server before left it.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "serve/journal/journal_folder.h"

namespace velmora_test {

// What the server says, kept for the test.
struct JournalLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  serve::JournalFolder::Say say() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> saying(std::string_view text) {
    std::lock_guard lock(mutex);
    std::vector<std::string> found;
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }
};

inline console::web::JournalRecord recordOf(console::web::JournalRecord::Kind kind, console::Steps step,
                                            std::vector<console::Keystroke> keys = {}) {
  console::web::JournalRecord record;
  record.kind = kind;
  record.step = step;
  record.keys = std::move(keys);
  return record;
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace velmora_test
