#include "program/usage_text.h"

namespace program {

namespace {

// The widest usage line; a longer one goes on below.
constexpr std::size_t usageWidth = 90;
// Between an option and its help when the option reaches the help's column.
constexpr std::size_t leastGap = 2;

std::string headOf(const OptionText& option) {
  std::string head(option.name);
  if (!option.shown.empty()) head.append(" ").append(option.shown);
  return head;
}

// `joined` in the brackets of the option before: "[--tls-cert F]" becomes "[--tls-cert F --tls-key F]".
void joinPrevious(std::vector<std::string>& words, const std::string& joined) {
  std::string& previous = words.back();
  previous.insert(previous.rfind(']'), joined);
}

// Each option as the main form of the command line gives it.
std::vector<std::string> usageWords(std::span<const OptionText> options) {
  std::vector<std::string> words;
  for (const OptionText& option : options) {
    const std::string head = headOf(option);
    const bool joins = !words.empty();
    if (option.usage == InUsage::formOfItsOwn) continue;
    if (option.usage == InUsage::withPrevious && joins) joinPrevious(words, " " + head);
    else if (option.usage == InUsage::orPrevious && joins) joinPrevious(words, " | " + head);
    else if (option.usage == InUsage::underPrevious && joins) joinPrevious(words, " [" + head + "]");
    else words.push_back("[" + head + (option.usage == InUsage::repeated ? "]..." : "]"));
  }
  return words;
}

// One form of the command line after `lead`: the program and its words; a word that would
// pass the width goes on the next line, under the first.
void addForm(std::string& text, std::string_view lead, std::string_view program, const std::vector<std::string>& words) {
  const std::string start = std::string(lead) + std::string(program);
  std::string line = start;
  for (const std::string& word : words) {
    if (line.size() > start.size() && line.size() + 1 + word.size() > usageWidth) {
      text += line + "\n";
      line = std::string(start.size(), ' ');
    }
    line += " " + word;
  }
  text += line + "\n";
}

// The option, then its help from `column` on, one line of it a line.
void addOption(std::string& text, const std::string& head, std::string_view help, std::size_t column) {
  std::string line = "  " + head;
  line.append(line.size() < column ? column - line.size() : leastGap, ' ');
  for (std::size_t start = 0;;) {
    const std::size_t end = help.find('\n', start);
    text += line;
    text += help.substr(start, end - start);
    text += "\n";
    if (end == std::string_view::npos) return;
    line.assign(column, ' ');
    start = end + 1;
  }
}

}  // namespace

std::string usageText(const ProgramText& program, std::span<const OptionText> options) {
  std::string text;
  std::vector<std::string> words = usageWords(options);
  if (!program.operands.empty()) words.emplace_back(program.operands);
  addForm(text, "usage: ", program.program, words);
  constexpr std::string_view otherForm = "       ";
  for (const OptionText& own : options) {
    if (own.usage != InUsage::formOfItsOwn) continue;
    std::vector<std::string> ownWords;
    for (const OptionText& option : options) {
      if (option.usage == InUsage::everyForm) ownWords.push_back("[" + headOf(option) + "]");
    }
    ownWords.push_back(headOf(own));
    addForm(text, otherForm, program.program, ownWords);
  }
  addForm(text, otherForm, program.program, {"--help", "|", "--version"});
  text += "\n";
  if (!program.about.empty()) text.append(program.about).append("\n");
  for (const OptionText& option : options) addOption(text, headOf(option), option.help, program.column);
  addOption(text, "--help", "show this help", program.column);
  addOption(text, "--version", "show the version", program.column);
  return text;
}

}  // namespace program
