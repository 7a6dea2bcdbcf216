#pragma once

#include <span>
#include <string>
#include <vector>

namespace program {

// An option that takes a value, as NAME VALUE or NAME=VALUE.
template <class Options>
struct ValueOption {
  const char* name;
  bool (*parse)(const std::string& value, Options& options);
  const char* expected;
};

// Reads --help (-h), --version and the value options into `options`, which
// has `help` and `version`; returns what is wrong with the command line, or "".
template <class Options>
std::string readCommandLine(const std::vector<std::string>& arguments, std::span<const ValueOption<Options>> table,
                            Options& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (argument == "--version") {
      options.version = true;
      continue;
    }
    const ValueOption<Options>* option = nullptr;
    std::string value;
    for (const auto& candidate : table) {
      const std::string name = candidate.name;
      if (argument == name && i + 1 < arguments.size()) {
        option = &candidate;
        value = arguments[++i];
      } else if (argument.rfind(name + "=", 0) == 0) {
        option = &candidate;
        value = argument.substr(name.size() + 1);
      } else if (argument == name) {
        return name + " needs " + candidate.expected;
      }
      if (option) break;
    }
    if (!option) return "unknown option '" + argument + "' (try --help)";
    if (!option->parse(value, options))
      return std::string(option->name) + " needs " + option->expected + ", not '" + value + "'";
  }
  return "";
}

}  // namespace program
