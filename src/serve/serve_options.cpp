#include "serve/serve_options.h"

#include <boost/asio/ip/address.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "program/command_line.h"
#include "serve/net/host_names.h"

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
  const auto parsed = program::parseOptions({name, value});
  if (!parsed.error.empty()) return false;
  for (const auto& [letter, folder] : parsed.options.drives) options.lesson.drives[letter] = folder;
  if (std::string_view(name) == "--step-ns") options.lesson.stepNs = parsed.options.stepNs;
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A host name of letters, digits, dots and dashes, or an IPv6 address in brackets.
bool isHost(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    boost::system::error_code error;
    boost::asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), error);
    return !error;
  }
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  for (const char c : host) {
    if (!isLetterOrDigit(c) && c != '.' && c != '-') return false;
  }
  return true;
}

// A path of plain characters and percent escapes: no query, no fragment, nothing a page would read as
// markup, nothing that would end the session cookie's Path.
bool isPathPrefix(std::string_view path) {
  constexpr std::string_view plain = "-._~/";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (isLetterOrDigit(c) || plain.find(c) != std::string_view::npos) continue;
    if (c != '%' || i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
      return false;
  }
  return path.find("/../") == std::string_view::npos && !path.ends_with("/..");
}

// http:// or https://, a host, an optional port and an optional path prefix.
bool parsePublicUrl(const std::string& value, ServeOptions& options) {
  // Short enough for a QR code that a phone reads from the back of the room.
  constexpr std::size_t longest = 200;
  if (value.size() > longest) return false;
  std::string_view rest = value;
  if (rest.starts_with("https://")) rest.remove_prefix(8);
  else if (rest.starts_with("http://")) rest.remove_prefix(7);
  else return false;
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  std::string_view host = authority;
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    unsigned short port = 0;
    if (!parseNumber<unsigned short>(std::string(authority.substr(colon + 1)), 1, 65535, port)) return false;
  }
  // Its host is also one of the names a request may reach the server by.
  if (!isHost(host) || !isPathPrefix(path) || !hostOfUrl(value)) return false;
  // Kept ending with its slash, so that the pages' relative links stay under it.
  options.publicUrl = value.ends_with('/') ? value : value + "/";
  return true;
}

bool parseHostName(const std::string& value, ServeOptions& options) {
  if (!hostOfUrl("http://" + value) || value.find_first_of(":/[]") != std::string::npos) return false;
  options.allowHosts.push_back(value);
  return true;
}

bool parseProxy(const std::string& value, ServeOptions& options) {
  boost::system::error_code error;
  boost::asio::ip::make_address(value, error);
  if (error) return false;
  options.trustedProxies.push_back(value);
  return true;
}

bool parsePath(const std::string& value, std::optional<std::filesystem::path>& path) {
  if (value.empty()) return false;
  path = value;
  return true;
}

// A classroom's name goes into a file name and a folder name: letters, digits, dashes and underlines.
bool parseRoom(const std::string& value, ServeOptions& options) {
  const bool named = !value.empty() && value.size() <= 32 && value.front() != '-' &&
                     std::all_of(value.begin(), value.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                              c == '_';
                     });
  if (named) options.room = value;
  return named;
}

// The length of the UTF-8 character that starts with `lead`, or 0 for a byte that starts none.
std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF5) return 4;
  return 0;
}

// A name for people to read, which the pages show as text: UTF-8 without control characters
// (C0, DEL, C1), 1 to 60 characters.
bool parseName(const std::string& value, ServeOptions& options) {
  constexpr std::size_t longest = 60;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size(); ++characters) {
    const auto lead = static_cast<unsigned char>(value[i]);
    const std::size_t length = utf8Length(lead);
    if (length == 0 || i + length > value.size() || lead < 0x20 || lead == 0x7F) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(value[i + k]) & 0xC0) != 0x80) return false;
    }
    if (lead == 0xC2 && static_cast<unsigned char>(value[i + 1]) < 0xA0) return false;
    i += length;
  }
  if (characters == 0 || characters > longest) return false;
  options.name = value;
  return true;
}

bool parseCapitals(const std::string& value, ServeOptions& options) {
  if (value != "page" && value != "lesson") return false;
  options.pageCapitals = value == "page";
  return true;
}

// The options without a value beside --help and --version.
constexpr program::ValueOption<ServeOptions> valueOptions[] = {
    {.name = "--set-teacher-password", .set = [](ServeOptions& o) { o.setTeacherPassword = true; }},
    {.name = "--page-capitals", .set = [](ServeOptions& o) { o.pageCapitals = true; }},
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
    {"--grace-ms",
     [](const std::string& v, ServeOptions& o) {
       long long ms = 0;
       if (!parseNumber<long long>(v, 1, 3'600'000, ms)) return false;
       o.grace = std::chrono::milliseconds(ms);
       return true;
     },
     "a whole number of milliseconds from 1 to 3600000"},
    {"--public-url", parsePublicUrl,
     "an http:// or https:// address of a host, an optional port and path, at most 200 characters, like "
     "https://school.example/room1/"},
    {"--allow-host", parseHostName, "a host name, like classroom-pc.school.example"},
    {"--trusted-proxy", parseProxy, "the proxy's IP address, like 127.0.0.1"},
    {"--waiting-per-address",
     [](const std::string& v, ServeOptions& o) { return parseNumber<std::size_t>(v, 1, 100'000, o.waitingPerAddress); },
     "a whole number of connections from 1 to 100000"},
    {"--new-lessons-per-address",
     [](const std::string& v, ServeOptions& o) { return parseNumber<std::size_t>(v, 1, 10'000, o.newLessonsPerAddress); },
     "a whole number of lessons from 1 to 10000"},
    {"--threads",
     [](const std::string& v, ServeOptions& o) {
       int threads = 0;
       if (!parseNumber<int>(v, 1, 256, threads)) return false;
       o.threads = threads;
       return true;
     },
     "a whole number of threads from 1 to 256"},
    {"--room", parseRoom, "a classroom's name of letters, digits, '-' and '_', at most 32"},
    {"--state-dir", [](const std::string& v, ServeOptions& o) { return parsePath(v, o.stateDir); }, "a folder name"},
    {"--name", parseName, "the classroom's name for people, of 1 to 60 characters and no control characters"},
    {"--capitals", parseCapitals, "'page' (the page sends letters as capitals) or 'lesson' (as typed)"},
    {"--items",
     [](const std::string& v, ServeOptions& o) {
       if (v.empty()) return false;
       o.itemSets.emplace_back(v);
       return true;
     },
     "a set of items, a file NAME.items"},
};

}  // namespace

ParsedServeOptions parseServeOptions(const std::vector<std::string>& arguments) {
  ParsedServeOptions parsed;
  parsed.error = program::readCommandLine<ServeOptions>(arguments, valueOptions, parsed.options);
  if (parsed.error.empty() && parsed.options.tlsCert.has_value() != parsed.options.tlsKey.has_value())
    parsed.error = "--tls-cert and --tls-key go together";
  return parsed;
}

bool isSettingName(std::string_view name) {
  return name != "--room" && std::any_of(std::begin(valueOptions), std::end(valueOptions), [name](const auto& option) {
           return name == option.name && !option.set;
         });
}

std::string classroomName(const ServeOptions& options) {
  if (options.name) return *options.name;
  return options.room.value_or("");
}

std::string sitePrefix(const ServeOptions& options) {
  if (!options.publicUrl) return "/";
  const std::string& url = *options.publicUrl;
  const std::size_t slash = url.find('/', url.find("://") + 3);
  const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  return path.ends_with('/') ? path : path + "/";
}

std::string serveUsageText() {
  return "usage: velmora-serve [--room NAME] [--listen ADDR:PORT] [--public-url URL] [--drive M=DIR]\n"
         "                     [--step-ns N] [--max-lessons N] [--grace-ms N] [--token-file F]\n"
         "                     [--tls-cert F --tls-key F] [--state-dir DIR]\n"
         "                     [--allow-host NAME]... [--trusted-proxy ADDR]...\n"
         "                     [--waiting-per-address N] [--new-lessons-per-address N]\n"
         "                     [--name TEXT] [--page-capitals | --capitals page|lesson]\n"
         "                     [--threads N] [--items FILE]...\n"
         "       velmora-serve [--room NAME] [--state-dir DIR] --set-teacher-password\n"
         "       velmora-serve --help | --version\n"
         "\n"
         "  --room NAME         one classroom of several: its settings from\n"
         "                      " VELMORA_ROOM_SETTINGS_FOLDER "/NAME.conf, its own state folder\n"
         "  --name TEXT         the classroom's name on the sign-in page and the wall\n"
         "                      (default: --room's NAME)\n"
         "  --page-capitals     the student's page sends letters as capitals, for keyboards\n"
         "                      without Caps Lock (setting file: capitals=page)\n"
         "  --listen ADDR:PORT  where the pages are served (default 127.0.0.1:8040;\n"
         "                      0.0.0.0:8040 for the whole classroom)\n"
         "  --public-url URL    the address the pages are reached at, behind a proxy or by the\n"
         "                      school's name, which the class is shown (like\n"
         "                      https://school.example/room1/; default: this machine's name\n"
         "                      and the port, or the listen address); its host allowed\n"
         "  --drive M=DIR       keep drive M: (the result files) in folder DIR\n"
         "                      (default: $XDG_DATA_HOME/velmora/M)\n"
         "  --step-ns N         length of one counting step in nanoseconds (default 10000)\n"
         "  --max-lessons N     lessons at once; more pages hear that the classroom is full (default 60)\n"
         "  --token-file F      keep the teacher's token in F (made with mode 0600 when missing)\n"
         "  --tls-cert F        serve HTTPS with this certificate ...\n"
         "  --tls-key F         ... and this private key\n"
         "  --grace-ms N        how long a lesson waits for its page to come back (default 120000)\n"
         "  --allow-host NAME   another name the pages may be reached by (besides the listen\n"
         "                      address, localhost, this machine's names and --public-url's)\n"
         "  --trusted-proxy ADDR  the proxy in front, whose X-Forwarded-For names each client\n"
         "  --waiting-per-address N  connections one client may leave waiting (default 64)\n"
         "  --new-lessons-per-address N  lessons one client may open before their students\n"
         "                      register (default 10)\n"
         "  --threads N         threads for the pages and their lessons; a thread takes 500\n"
         "                      connections before the next is used (default: one for each\n"
         "                      core the server may run on)\n"
         "  --state-dir DIR     what the classroom keeps between runs: the teacher's\n"
         "                      password, the lessons' journals, so that they survive a\n"
         "                      restart (default: the service's state folder, else\n"
         "                      $XDG_STATE_HOME/velmora-serve)\n"
         "  --items FILE        a set of items of the classroom (NAME.items, see velmora(6));\n"
         "                      may be given again; the next lessons play the first until\n"
         "                      the teacher's wall chooses another (setting file: items=FILE)\n"
         "  --set-teacher-password  ask for a new teacher's password (twice at a terminal,\n"
         "                      else one line of standard input) and keep its hash\n"
         "  --help              show this help\n"
         "  --version           show the version\n";
}

}  // namespace serve
