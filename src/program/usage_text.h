#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/command_line.h"

namespace program {

// What the usage lines and --help show of one option.
struct OptionText {
  std::string_view name = {};
  std::string_view shown = {};
  std::string_view help = {};
  InUsage usage = InUsage::once;
};

// A program's words around its options.
struct ProgramText {
  std::string_view program = {};   // "velmora-report"
  std::string_view operands = {};  // after the options in the usage lines ("DIR|FILE..."), or ""
  std::string_view about = {};     // a paragraph between the usage lines and the options, or ""
  std::size_t column = 0;          // where the options' help starts
};

// The usage lines, then each option with its help, --help and --version last.
std::string usageText(const ProgramText& program, std::span<const OptionText> options);

template <class Options>
std::string usageText(const ProgramText& program, std::span<const ValueOption<Options>> table) {
  std::vector<OptionText> options;
  for (const auto& option : table) options.push_back({option.name, option.shown, option.help, option.usage});
  return usageText(program, options);
}

}  // namespace program
