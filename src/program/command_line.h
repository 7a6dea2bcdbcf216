#pragma once

#include <span>
#include <string>
#include <vector>

namespace program {

// How an option stands in the usage lines.
enum class InUsage {
  once,           // [--items FILE]
  repeated,       // [--allow-host NAME]...
  withPrevious,   // in one bracket with the option before, both or neither: [--tls-cert F --tls-key F]
  orPrevious,     // in place of the option before: [--page-capitals | --capitals page|lesson]
  underPrevious,  // only beside the option before: [--csv DIR [--csv-separator ';']]
  everyForm,      // in every form of the command line, those of their own too
  formOfItsOwn,   // a form of its own: velmora-serve [--room NAME] [--state-dir DIR] --set-teacher-password
};

// One row of a program's option table, how it is read and how --help shows it: an
// option that takes a value, as NAME VALUE or NAME=VALUE, or a flag, NAME alone.
template <class Options>
struct ValueOption {
  const char* name;
  // What stands for the value in the usage lines and the help ("M=DIR"); "" for a flag.
  const char* shown = "";
  // Takes a value of the expected form into `options`; false for any other.
  bool (*parse)(const std::string& value, Options& options) = nullptr;
  const char* expected = "";
  // In place of `parse`, for a value refused in words of its own: what follows
  // the option's name in the refusal ("is given twice"), or "" once the value is
  // taken. Such an option takes no empty value.
  std::string (*take)(const std::string& value, Options& options) = nullptr;
  // A flag, which takes no value: what it sets.
  void (*set)(Options& options) = nullptr;
  // What it does, in the lines --help shows beside it.
  const char* help = "";
  InUsage usage = InUsage::once;
};

// A word that is no option: an operand, such as a folder to read.
inline bool isOperand(const std::string& word) { return word.empty() || word.front() != '-' || word == "-"; }

// The value option that `arguments[i]` names, reading its value (from the next
// word or after '='); what is wrong, or "".
template <class Options>
std::string readValueOption(const ValueOption<Options>& option, const std::vector<std::string>& arguments,
                            std::size_t& i, Options& options) {
  const std::string name = option.name;
  const bool valueFollows = arguments[i] == name;
  if (valueFollows && i + 1 == arguments.size()) return name + " needs " + option.expected;
  const std::string value = valueFollows ? arguments[++i] : arguments[i].substr(name.size() + 1);
  if (option.take) {
    if (value.empty()) return name + " needs " + option.expected;
    const std::string refusal = option.take(value, options);
    return refusal.empty() ? "" : name + " " + refusal;
  }
  if (!option.parse(value, options)) return name + " needs " + option.expected + ", not '" + value + "'";
  return "";
}

// Reads --help (-h), --version and the value options into `options`, which
// has `help` and `version`; returns what is wrong with the command line, or "".
// Given `operands`, the words that are no option go there, as does every word
// after "--"; without it such a word is an unknown option.
template <class Options>
std::string readCommandLine(const std::vector<std::string>& arguments, std::span<const ValueOption<Options>> table,
                            Options& options, std::vector<std::string>* operands = nullptr) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (operands && (optionsEnded || isOperand(argument))) {
      operands->push_back(argument);
      continue;
    }
    if (operands && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (argument == "--version") {
      options.version = true;
      continue;
    }
    const ValueOption<Options>* option = nullptr;
    for (const auto& candidate : table) {
      const std::string name = candidate.name;
      if (argument == name || (!candidate.set && argument.starts_with(name + "="))) {
        option = &candidate;
        break;
      }
    }
    if (!option) return "unknown option '" + argument + "' (try --help)";
    if (option->set) {
      option->set(options);
      continue;
    }
    if (std::string error = readValueOption(*option, arguments, i, options); !error.empty()) return error;
  }
  return "";
}

}  // namespace program
