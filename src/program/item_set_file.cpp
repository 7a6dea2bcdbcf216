/*
 * Reads a set of items from disk and words its refusal. readItemSetFile() turns a failed read into
 * a result with a null first member and one fault, the same shape refusalText() prints for faults
 * from the parser.
 */
#include "program/item_set_file.h"

#include <cstring>

#include "console/host/guarded_file.h"

namespace program {

namespace {

std::string whyNotRead(const console::GuardedRead& read) {
  using Standing = console::GuardedRead::Standing;
  switch (read.standing) {
    case Standing::read: return {};
    case Standing::missing: return "there is no such file";
    case Standing::danglingLink: return "it is a link to a missing file";
    case Standing::unreadable: return std::string("it cannot be read: ") + std::strerror(read.error);
    case Standing::notRegular: return "it is not a regular file";
    // Not a refusal here, unlike for the drive setting file.
    case Standing::openToOthers: return {};
    case Standing::tooLarge:
    case Standing::grewTooLarge:
      return "it is larger than a set of items can be (" + std::to_string(exercise::itemSetBytesMost) + " bytes)";
  }
  return {};
}

}  // namespace

exercise::ItemSetReading readItemSetFile(const std::filesystem::path& file) {
  const console::GuardedRead read = console::readGuarded(file, {exercise::itemSetBytesMost, false});
  // The reason leaves out the path, which refusalText() puts in its first line.
  if (const std::string why = whyNotRead(read); !why.empty()) return {nullptr, {why}};
  // Only the file's name is passed on, without its folder.
  return exercise::readItemSet(read.bytes, file.filename().string());
}

// Each fault takes a line of its own, indented by two spaces.
std::string refusalText(const std::filesystem::path& file, const exercise::ItemSetReading& reading) {
  std::string text = "the set of items " + file.string() + " cannot be played:\n";
  for (const std::string& fault : reading.faults) text += "  " + fault + "\n";
  return text;
}

}  // namespace program
