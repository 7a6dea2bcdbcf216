#include "serve/serve_options.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

#include "frame/command_line.h"

namespace serve {

namespace {

template <class Number>
bool parseNumber(const std::string& value, Number low, Number high, Number& out) {
  Number number{};
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc{} || end != value.data() + value.size() || number < low || number > high) return false;
  out = number;
  return true;
}

bool parseListen(const std::string& value, ServeOptions& options) {
  const auto colon = value.rfind(':');
  if (colon == std::string::npos) return false;
  std::string address = value.substr(0, colon);
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  boost::system::error_code error;
  boost::asio::ip::make_address(address, error);
  if (error) return false;
  options.listenAddress = address;
  return parseNumber<unsigned short>(value.substr(colon + 1), 0, 65535, options.listenPort);
}

// The lesson's own options go through the terminal program's parser, so that both read them alike.
bool parseLessonOption(const char* name, const std::string& value, ServeOptions& options) {
  const auto parsed = frame::parseOptions({name, value});
  if (!parsed.error.empty()) return false;
  for (const auto& [letter, folder] : parsed.options.drives) options.lesson.drives[letter] = folder;
  if (std::string_view(name) == "--step-ns") options.lesson.stepNs = parsed.options.stepNs;
  return true;
}

bool parsePath(const std::string& value, std::optional<std::filesystem::path>& path) {
  if (value.empty()) return false;
  path = value;
  return true;
}

constexpr frame::ValueOption<ServeOptions> valueOptions[] = {
    {"--listen", parseListen, "ADDR:PORT with an IP address, like 127.0.0.1:8040 or [::1]:8040"},
    {"--drive", [](const std::string& v, ServeOptions& o) { return parseLessonOption("--drive", v, o); },
     "a drive mapping like M=/path/to/folder"},
    {"--step-ns", [](const std::string& v, ServeOptions& o) { return parseLessonOption("--step-ns", v, o); },
     "a whole number of nanoseconds from 1 to 1000000000"},
    {"--max-lessons", [](const std::string& v, ServeOptions& o) { return parseNumber<std::size_t>(v, 1, 10'000, o.maxLessons); },
     "a whole number of lessons from 1 to 10000"},
    {"--token-file", [](const std::string& v, ServeOptions& o) { return parsePath(v, o.tokenFile); }, "a file name"},
    {"--tls-cert", [](const std::string& v, ServeOptions& o) { return parsePath(v, o.tlsCert); }, "a PEM certificate file"},
    {"--tls-key", [](const std::string& v, ServeOptions& o) { return parsePath(v, o.tlsKey); }, "a PEM private key file"},
    {"--state-dir", [](const std::string& v, ServeOptions& o) { return parsePath(v, o.stateDir); }, "a folder name"},
    {"--grace-ms",
     [](const std::string& v, ServeOptions& o) {
       long long ms = 0;
       if (!parseNumber<long long>(v, 1, 3'600'000, ms)) return false;
       o.grace = std::chrono::milliseconds(ms);
       return true;
     },
     "a whole number of milliseconds from 1 to 3600000"},
};

}  // namespace

ParsedServeOptions parseServeOptions(const std::vector<std::string>& arguments) {
  ParsedServeOptions parsed;
  parsed.error = frame::readCommandLine<ServeOptions>(arguments, valueOptions, parsed.options);
  if (parsed.error.empty() && parsed.options.tlsCert.has_value() != parsed.options.tlsKey.has_value())
    parsed.error = "--tls-cert and --tls-key go together";
  return parsed;
}

std::string serveUsageText() {
  return "usage: velmora-serve [--listen ADDR:PORT] [--drive M=DIR] [--step-ns N] [--max-lessons N]\n"
         "                     [--token-file F] [--tls-cert F --tls-key F]\n"
         "                     [--state-dir DIR]\n"
         "\n"
         "  --listen ADDR:PORT  where the pages are served (default 127.0.0.1:8040;\n"
         "                      0.0.0.0:8040 for the whole classroom)\n"
         "  --drive M=DIR       keep drive M: (the result files) in folder DIR\n"
         "                      (default: $XDG_DATA_HOME/velmora/M)\n"
         "  --step-ns N         length of one counting step in nanoseconds (default 10000)\n"
         "  --max-lessons N     lessons at once; more pages hear that the classroom is full (default 60)\n"
         "  --token-file F      keep the teacher's token in F (made with mode 0600 when missing)\n"
         "  --tls-cert F        serve HTTPS with this certificate ...\n"
         "  --tls-key F         ... and this private key\n"
         "  --grace-ms N        how long a lesson waits for its page to come back (default 120000)\n"
         "  --state-dir DIR     keep the lessons' journals in DIR, so that they survive a restart\n"
         "                      (default: $STATE_DIRECTORY, else $XDG_STATE_HOME/velmora-serve)\n"
         "  --help              show this help\n"
         "  --version           show the version\n";
}

}  // namespace serve
