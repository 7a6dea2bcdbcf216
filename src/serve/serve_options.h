#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/options.h"

namespace serve {

struct ServeOptions {
  std::string listenAddress = "127.0.0.1";
  unsigned short listenPort = 8040;
  // The drives and the counting step, as the terminal program takes them.
  frame::Options lesson;
  std::size_t maxLessons = 60;
  std::optional<std::filesystem::path> tokenFile;
  std::optional<std::filesystem::path> tlsCert;
  std::optional<std::filesystem::path> tlsKey;
  std::chrono::milliseconds grace = std::chrono::minutes(2);
  // The server's own folder (the lessons' journals); resolved by stateFolder() when not given.
  std::optional<std::filesystem::path> stateDir;
  bool help = false;
  bool version = false;
};

struct ParsedServeOptions {
  ServeOptions options;
  std::string error;  // empty when the command line was good
};

ParsedServeOptions parseServeOptions(const std::vector<std::string>& arguments);
std::string serveUsageText();

}  // namespace serve
