/*
 * Keeps the sets of items a classroom can play and remembers which one is chosen. Given sets come
 * in through the constructor; added ones are parsed, written to the folder and only then put in
 * the list, so a failed write changes nothing in memory. One mutex guards the lists and the choice
 * once the shelf is built. Sets are handed out as shared pointers, so replacing one on the shelf
 * leaves a holder's own set as it was.
 */
#include "serve/lessons/item_shelf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "console/host/file_calls.h"
#include "exercise/item_set_reader.h"

namespace serve {

namespace fs = std::filesystem;

namespace {

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool byName(const frame::SharedItemSet& a, const frame::SharedItemSet& b) { return a->name < b->name; }

}  // namespace

std::optional<std::string> setFileName(std::string_view name) {
  const std::string_view extension = exercise::itemSetExtension;
  if (name.ends_with(extension)) name.remove_suffix(extension.size());
  // Dots and slashes fail the character test, so the result names an entry directly in the folder.
  // "week-3" and "week-3.items" both give "week-3.items"; ".items" alone is left empty and gives
  // nothing.
  if (name.empty() || name.size() > ItemShelf::nameLongest || name.front() == '-' ||
      !std::all_of(name.begin(), name.end(), isNameCharacter))
    return std::nullopt;
  return std::string(name) + std::string(extension);
}

ItemShelf::ItemShelf(std::vector<frame::SharedItemSet> given, std::optional<fs::path> folder)
    : folder_(std::move(folder)), given_(std::move(given)) {
  // With no given set the choice stays null. readAdded() does not touch it, so an added set chosen
  // earlier has to be chosen again after a restart.
  if (!given_.empty()) choice_ = given_.front();
  readAdded();
}

// A file that is no good set (changed by hand, say) is left where it is, out of the choice.
void ItemShelf::readAdded() {
  if (!folder_) return;
  std::error_code error;
  // The error_code forms end the loop where the others would throw: a folder that does not exist
  // yet just gives no added sets.
  for (fs::directory_iterator it(*folder_, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only a name already in its full form passes: a file "week-3" would become "week-3.items" and
    // is skipped. add() relies on the set's name being its file's name.
    if (!setFileName(name) || *setFileName(name) != name || added_.size() == addedMost) continue;
    const console::OwnFileRead read = console::readOwnFile(it->path(), exercise::itemSetBytesMost);
    if (read.standing != console::OwnFileRead::Standing::read) continue;
    const exercise::ItemSetReading reading = exercise::readItemSet(read.bytes, name);
    if (reading.set) added_.push_back(reading.set);
    else std::cerr << "velmora-serve: the set of items " << it->path().string() << " is left out: " << reading.faults.front() << "\n";
  }
  std::sort(added_.begin(), added_.end(), byName);
}

frame::SharedItemSet ItemShelf::choice() const {
  std::lock_guard lock(mutex_);
  return choice_;
}

std::vector<frame::SharedItemSet> ItemShelf::sets() const {
  std::lock_guard lock(mutex_);
  std::vector<frame::SharedItemSet> all = given_;
  all.insert(all.end(), added_.begin(), added_.end());
  return all;
}

bool ItemShelf::choose(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (name.empty()) {
    choice_ = nullptr;
    return true;
  }
  for (const auto* shelf : {&given_, &added_}) {
    for (const frame::SharedItemSet& set : *shelf) {
      // The whole name is compared, extension included. Given sets are searched first and so win
      // over an added one of the same name.
      if (set->name != name) continue;
      choice_ = set;
      return true;
    }
  }
  return false;
}

ItemShelf::Added ItemShelf::add(std::string_view name, std::string_view text) {
  const std::optional<std::string> fileName = setFileName(name);
  if (!fileName)
    return {nullptr, {"a set's name takes letters, digits, '-' and '_' (at most " + std::to_string(nameLongest) +
                      "), then .items"}};
  if (text.size() > exercise::itemSetBytesMost)
    return {nullptr, {"a set of items is at most " + std::to_string(exercise::itemSetBytesMost) + " bytes"}};
  // Parsed before the mutex is taken, so that choice() and sets() need not wait for it.
  exercise::ItemSetReading reading = exercise::readItemSet(text, *fileName);
  if (!reading.set) return {nullptr, std::move(reading.faults)};
  if (!folder_) return {nullptr, {"this classroom has no state folder to keep a set in"}};

  std::lock_guard lock(mutex_);
  for (const frame::SharedItemSet& set : given_) {
    if (set->name == *fileName) return {nullptr, {*fileName + " is a set of the classroom's setting; give another name"}};
  }
  const auto same = std::find_if(added_.begin(), added_.end(), [&](const auto& set) { return set->name == *fileName; });
  // The limit holds for new names only: a full shelf of 100 still takes a replacement.
  if (same == added_.end() && added_.size() == addedMost)
    return {nullptr, {"the classroom keeps at most " + std::to_string(addedMost) + " sets"}};
  if (const int error = console::makeFolder(*folder_, 0700))
    return {nullptr, {"the folder of sets cannot be made: " + std::error_code(error, std::generic_category()).message()}};
  // Read back at the next start only as this account's own file.
  const int failure = console::writeWholeFile(*folder_ / *fileName, text, {.ownerOnly = true});
  if (failure != 0)
    return {nullptr, {"the set cannot be kept: " + std::error_code(failure, std::generic_category()).message()}};
  if (same != added_.end()) {
    // Compared by pointer, so this must come before *same is overwritten; afterwards the match
    // would fail and the choice would stay on the old set.
    if (choice_ == *same) choice_ = reading.set;
    *same = reading.set;
  } else {
    added_.push_back(reading.set);
    std::sort(added_.begin(), added_.end(), byName);
  }
  return {reading.set, {}};
}

frame::ItemSetChoice journaledChoice(const ItemShelf& shelf, console::web::JournaledBackend& journaled) {
  return [&shelf, &journaled] {
    // The returned function holds references, so the shelf and the journal's backend must both
    // outlive it. Empty bytes stand for the null choice.
    const std::string bytes = journaled.itemsOfRun([&shelf] {
      const frame::SharedItemSet chosen = shelf.choice();
      return chosen ? ItemShelf::journalBytes(*chosen) : std::string();
    });
    return bytes.empty() ? nullptr : ItemShelf::fromJournal(bytes);
  };
}

std::string ItemShelf::journalBytes(const frame::ItemSet& set) { return set.name + "\n" + exercise::setFileText(set); }

frame::SharedItemSet ItemShelf::fromJournal(std::string_view bytes) {
  // The first line break ends the name. For "week-3.items" it is found at 12: the name is the
  // first 12 bytes, the set's text starts at 13.
  const std::size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return nullptr;
  return exercise::readItemSet(bytes.substr(end + 1), std::string(bytes.substr(0, end))).set;
}

}  // namespace serve
