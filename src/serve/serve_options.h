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
  // The address the pages are reached at, behind a proxy: http:// or https://, a host, a port and a path.
  std::optional<std::string> publicUrl;
  // More names the pages may be reached by.
  std::vector<std::string> allowHosts;
  // Proxies whose X-Forwarded-For names the client.
  std::vector<std::string> trustedProxies;
  // Per client address: connections waiting at once, lessons not yet registered.
  std::size_t waitingPerAddress = 64;
  std::size_t newLessonsPerAddress = 10;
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
