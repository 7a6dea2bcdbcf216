#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/question_bank.h"

namespace frame {

// The most items a set may hold: the bank's last slot is left for the end marker.
inline constexpr int setItemsMost = itemSlots - 1;

// A teacher's own items in place of the built-in table, as read from its file
// and found to fit the screens. Texts are code page 437, as the screens show them.
struct ItemSet {
  // The file's name (week3.items), shown where the set is chosen.
  std::string name;
  // The file's "# Title" line in UTF-8, else its name without ".items".
  std::string title;
  std::vector<Question> items;
  // SHA-256 of the items alone, in hexadecimal: the same items give the same hash.
  std::string hash;
};

using SharedItemSet = std::shared_ptr<const ItemSet>;

// Which set a run that is starting plays; null for the built-in table.
using ItemSetChoice = std::function<SharedItemSet()>;

// Copies the set's items into an empty bank and puts the end marker after them;
// with no set, the built-in table as ever.
void loadQuestionBank(QuestionBank& bank, const ItemSet* set);

}  // namespace frame
