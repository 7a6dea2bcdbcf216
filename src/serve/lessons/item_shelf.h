#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/web/journaled_backend.h"
#include "frame/item_set.h"

namespace serve {

// The classroom's sets of items and the one its next lessons play: the sets
// of its setting (--items, the first of them chosen to start with) and those
// the teacher added from the wall, kept in the state folder's items/ folder.
// A lesson asks at each start-up; a running lesson keeps the set it has.
class ItemShelf {
 public:
  // The most sets the teacher may add, and the longest name of one (before ".items").
  static constexpr std::size_t addedMost = 100;
  static constexpr std::size_t nameLongest = 40;

  // `folder`: where added sets are kept, and read from at the start; none without a state folder.
  ItemShelf(std::vector<frame::SharedItemSet> given, std::optional<std::filesystem::path> folder);

  // Null for the built-in table.
  frame::SharedItemSet choice() const;
  // Every set, the classroom's own first, then the added ones by name.
  std::vector<frame::SharedItemSet> sets() const;
  // The set of that name (NAME.items), for the next lessons; "" for the built-in table. False for a name it has not.
  bool choose(std::string_view name);

  struct Added {
    frame::SharedItemSet set;
    std::vector<std::string> faults;  // why it was not added, each a line
  };
  // A set the teacher gives from the wall: its name (letters, digits, '-', '_', with or without
  // ".items") and its text, checked as a set file is; one of that name added before is replaced.
  Added add(std::string_view name, std::string_view text);

  // The set as a lesson's journal keeps it, and back.
  static std::string journalBytes(const frame::ItemSet& set);
  static frame::SharedItemSet fromJournal(std::string_view bytes);

 private:
  void readAdded();

  const std::optional<std::filesystem::path> folder_;
  mutable std::mutex mutex_;
  std::vector<frame::SharedItemSet> given_;
  std::vector<frame::SharedItemSet> added_;  // by name
  frame::SharedItemSet choice_;
};

// What a served lesson asks at each start-up: the shelf's choice, kept in the
// lesson's journal; while the journal replays, the set its run played.
frame::ItemSetChoice journaledChoice(const ItemShelf& shelf, console::web::JournaledBackend& journaled);

// The file name of a set the teacher names, or nothing for a name that is none.
std::optional<std::string> setFileName(std::string_view name);

}  // namespace serve
