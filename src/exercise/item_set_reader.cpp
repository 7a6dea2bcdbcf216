/*
 * Turns the UTF-8 text of an item set into questions held in the screen's code page, and a set
 * back into text. readItemSet cuts the text into lines and gives each to titleFrom or readItem,
 * which report through a LineFaults into the one fault list of the result. A faulty line does not
 * stop the reading, so one pass can report many lines. Only when that list stays empty is the set
 * hashed and handed out. Item lengths are checked after the conversion, when one byte is one
 * screen column.
 */
#include "exercise/item_set_reader.h"

#include <openssl/evp.h>

#include <array>
#include <optional>

#include "console/cp437.h"
#include "console/text_grid.h"
#include "exercise/first_pass.h"
#include "exercise/question_screen.h"

namespace exercise {

namespace {

constexpr char fieldBar = '|';
constexpr int fieldCount = 4;
// In the order of the fields on a line, so the index of a cut field also names it in a fault.
constexpr std::string_view fieldNames[] = {"the sentence", "the top answer", "the bottom answer", "the choice"};

// Drops spaces only: a tab stays and is refused later as a control character. The result points
// into the caller's text.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string quotedCharacter(char32_t c) {
  std::string out = "\"";
  console::appendUtf8(out, c);
  return out + "\"";
}

// Puts the line number before each fault. The list is shared by all lines, so count() includes
// earlier lines, and a caller that wants to know about its own item must compare it before and
// after.
class LineFaults {
 public:
  LineFaults(int line, std::vector<std::string>& faults) : prefix_("line " + std::to_string(line) + ": "), faults_(faults) {}
  void add(const std::string& fault) { faults_.push_back(prefix_ + fault); }
  std::size_t count() const { return faults_.size(); }

 private:
  std::string prefix_;
  std::vector<std::string>& faults_;
};

// The field in the screen's code page, or nothing with its faults said.
std::optional<std::string> inCodePage(std::string_view field, std::string_view fieldName, LineFaults& faults) {
  const auto characters = console::decodeUtf8(field);
  if (!characters) {
    faults.add(std::string(fieldName) + " is not UTF-8 text");
    return std::nullopt;
  }
  std::string bytes;
  // The first character that cannot be shown ends the field, so a field adds one fault at most
  // here.
  for (const char32_t c : *characters) {
    const auto code = c < 0x20 ? std::nullopt : console::unicodeToCp437(c);
    if (!code) {
      // A control character is named in words, since quoting it would put the raw character into
      // the message.
      faults.add(std::string(fieldName) + " holds " + (c < 0x20 || c == 0x7F ? std::string("a control character")
                                                                                : quotedCharacter(c)) +
                 ", which the screen's code page 437 does not have");
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(*code));
  }
  return bytes;
}

void checkGap(const std::string& sentence, LineFaults& faults) {
  const std::size_t at = sentence.find(gap);
  if (at == std::string::npos) {
    faults.add("the sentence has no gap \"" + std::string(gap) + "\"");
    return;
  }
  // In "MR. X ..... IT" the first full stop is at 2 and the gap at 6, so the answer would be put
  // in after "MR".
  if (sentence.find('.') < at)
    faults.add("the sentence has a full stop before its gap \"" + std::string(gap) +
               "\" (the gap is found by the first full stop)");
  // The search takes the first five stops of a longer run, so a sixth shows right behind them. The
  // second test is an else because a run of ten would otherwise be reported as two gaps as well.
  if (sentence.size() > at + gap.size() && sentence[at + gap.size()] == '.')
    faults.add("the sentence's gap has more than five full stops");
  else if (sentence.find(gap, at + gap.size()) != std::string::npos)
    faults.add("the sentence has more than one gap \"" + std::string(gap) + "\"");
}

void checkLength(const std::string& text, std::string_view fieldName, int longest, std::string_view where,
                 LineFaults& faults) {
  if (text.size() > static_cast<std::size_t>(longest))
    faults.add(std::string(fieldName) + " is " + std::to_string(text.size()) + " characters long, more than the " +
               std::to_string(longest) + " " + std::string(where));
}

std::optional<frame::Question> readItem(std::string_view line, LineFaults& faults) {
  std::array<std::string_view, fieldCount> fields;
  std::size_t found = 0;
  // Counts on past the fourth field without storing it, so that the fault can tell how many there
  // were.
  for (std::size_t start = 0;; ++found) {
    const std::size_t bar = line.find(fieldBar, start);
    if (found < fieldCount) fields[found] = trimmed(line.substr(start, bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  // The loop leaves before counting the last field: "A ..... | B | C | 1" has three bars, so found
  // is 3 there and 4 here.
  if (++found != fieldCount) {
    faults.add("expected SENTENCE | TOP ANSWER | BOTTOM ANSWER | 1 or 2, found " + std::to_string(found) +
               (found == 1 ? " field" : " fields"));
    return std::nullopt;
  }
  const std::size_t before = faults.count();
  frame::Question item;
  std::array<std::string*, 3> texts{&item.sentence, &item.choiceTop, &item.choiceBottom};
  for (std::size_t f = 0; f < texts.size(); ++f) {
    if (fields[f].empty()) {
      faults.add(std::string(fieldNames[f]) + " is empty");
      continue;
    }
    // A field that fails stays empty in the item, which the later checks pass over without a
    // second fault.
    if (auto bytes = inCodePage(fields[f], fieldNames[f], faults)) *texts[f] = std::move(*bytes);
  }
  if (fields[3] == "1" || fields[3] == "2") item.correctChoice = fields[3][0] - '0';
  else faults.add("the choice is \"" + std::string(fields[3]) + "\", not 1 or 2");

  if (!item.sentence.empty()) checkGap(item.sentence, faults);
  // The completed sentence has its answer and its gap to go by.
  const bool completes = faults.count() == before;
  checkLength(item.sentence, fieldNames[0], sentenceLongest, "the question screen's two rows show", faults);
  checkLength(item.choiceTop, fieldNames[1], answerLongest, "its lane shows", faults);
  checkLength(item.choiceBottom, fieldNames[2], answerLongest, "its lane shows", faults);
  // The answer replaces the gap and one blank follows: "I ..... TEA." with "DRINK" takes 2 + 5 + 1
  // + 5 = 13 columns. An item with a bad text, gap or choice is not judged by this figure, but one
  // that is only too long still is.
  if (const int columns = completedSentenceColumns(item); completes && columns > console::gridColumns)
    faults.add("the completed sentence is " + std::to_string(columns) + " characters long, more than the " +
               std::to_string(console::gridColumns) + " of its row");
  if (faults.count() != before) return std::nullopt;
  return item;
}

// Covers the items, their order and their choices, but not title or name, so a renamed set keeps
// its hash. Changing the separators or the field order would change the hash of every set.
std::string hashOf(const std::vector<frame::Question>& items) {
  std::string canonical;
  for (const frame::Question& item : items)
    canonical += item.sentence + '\t' + item.choiceTop + '\t' + item.choiceBottom + '\t' +
                 std::to_string(item.correctChoice) + '\n';
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(canonical.data(), canonical.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0xA7 becomes "a7" and the 32 bytes of SHA-256 become 64 digits.
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xF]);
  }
  return out;
}

// Needs a line that starts with "#". The title stays in UTF-8, so it may hold characters the code
// page lacks, and its length is counted in characters, not bytes.
std::string titleFrom(std::string_view line, LineFaults& faults) {
  const std::string_view title = trimmed(line.substr(1));
  const auto characters = console::decodeUtf8(title);
  if (!characters) {
    faults.add("the title is not UTF-8 text");
    return {};
  }
  for (const char32_t c : *characters) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      faults.add("the title holds a control character");
      return {};
    }
  }
  if (characters->size() > titleLongest)
    faults.add("the title is " + std::to_string(characters->size()) + " characters long, more than " +
               std::to_string(titleLongest));
  return std::string(title);
}

std::string nameWithoutExtension(const std::string& name) {
  return name.ends_with(itemSetExtension) ? name.substr(0, name.size() - itemSetExtension.size()) : name;
}

}  // namespace

std::string setFileText(const frame::ItemSet& set) {
  std::string text = "# " + set.title + "\n";
  for (const frame::Question& item : set.items)
    text += console::cp437ToUtf8(item.sentence) + " | " + console::cp437ToUtf8(item.choiceTop) + " | " +
            console::cp437ToUtf8(item.choiceBottom) + " | " + std::to_string(item.correctChoice) + "\n";
  return text;
}

ItemSetReading readItemSet(std::string_view text, std::string name) {
  ItemSetReading reading;
  auto set = std::make_shared<frame::ItemSet>();
  set->name = std::move(name);
  // A byte order mark left in place would hide the "#" of a title line, which would then be read
  // as an item.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    // A last line without a line end runs to the end of the text, and a line end at the very end
    // starts no further line.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // With Windows line ends the choice would otherwise read "1" plus a carriage return and be
    // refused.
    if (line.ends_with('\r')) line.remove_suffix(1);
    LineFaults faults(number, reading.faults);
    if (number == 1 && line.starts_with('#')) {
      set->title = titleFrom(line, faults);
      continue;
    }
    if (trimmed(line).empty() || line.starts_with('#')) continue;
    // Checked before the item is read, and ends the reading: faults on later lines are not
    // reported.
    if (set->items.size() == static_cast<std::size_t>(frame::setItemsMost)) {
      faults.add("more than " + std::to_string(frame::setItemsMost) + " items; a lesson has room for " +
                 std::to_string(frame::setItemsMost));
      break;
    }
    if (auto item = readItem(line, faults)) set->items.push_back(std::move(*item));
    else set->items.emplace_back();  // keeps the count of items for the limit
  }
  // Items with faults were counted too, so this is said only when no line was taken as an item.
  if (set->items.empty()) reading.faults.push_back("the set holds no items");
  if (!reading.faults.empty()) return reading;
  if (set->title.empty()) set->title = nameWithoutExtension(set->name);
  set->hash = hashOf(set->items);
  reading.set = std::move(set);
  return reading;
}

}  // namespace exercise
