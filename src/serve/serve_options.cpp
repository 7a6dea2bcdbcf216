/*
 * Reads the server's command line into a ServeOptions and answers questions about the result. One
 * table ties each option's name to its parser or setter, its help and its place in the usage text;
 * parsing, the usage text and the check of setting names all work from it, so an option is added
 * in one place. A parser takes the value as text and returns false to refuse it. classroomName and
 * sitePrefix work on options already read, and lean on the checks the parsers made.
 */
#include "serve/serve_options.h"

#include <boost/asio/ip/address.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "program/command_line.h"
#include "program/usage_text.h"
#include "serve/net/host_names.h"

namespace serve {

namespace {

// Takes the value only when all of it is a number within low and high, both included. Comparing
// end with the end of the text refuses "80x"; an empty value, a leading space or '+' and a number
// too large for the type fail in from_chars. On failure out keeps its value, so a default
// survives.
template <class Number>
bool parseNumber(const std::string& value, Number low, Number high, Number& out) {
  Number number{};
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc{} || end != value.data() + value.size() || number < low || number > high) return false;
  out = number;
  return true;
}

bool parseListen(const std::string& value, ServeOptions& options) {
  // The last colon divides address from port, because an IPv6 address has colons of its own:
  // "[::1]:8040" gives "[::1]" and "8040", and the brackets are then taken off for make_address.
  const auto colon = value.rfind(':');
  if (colon == std::string::npos) return false;
  std::string address = value.substr(0, colon);
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  boost::system::error_code error;
  boost::asio::ip::make_address(address, error);
  if (error) return false;
  options.listenAddress = address;
  // Port 0 is let through; binding to it makes the system pick a free port.
  return parseNumber<unsigned short>(value.substr(colon + 1), 0, 65535, options.listenPort);
}

// These two compare plain ASCII ranges instead of calling the <cctype> functions, so the locale
// has no say and a negative char needs no cast.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A host name of letters, digits, dots and dashes, or an IPv6 address in brackets.
bool isHost(std::string_view host) {
  // Brackets promise an IPv6 address, so what they hold is judged by make_address_v6 alone, and
  // the character rules below never see its colons.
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
    // An escape needs two hex digits after its '%'. In "/a%2" the '%' is at index 2 and 2 + 2
    // reaches the size of 4, so it is refused before anything past the end is read. The index is
    // not moved on, as the two digits then pass as plain characters.
    if (c != '%' || i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
      return false;
  }
  // Browsers resolve a ".." step before they send a request, so a prefix with one would never be
  // asked for as written. Only whole steps count: "/..a/" passes.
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
  // Everything before the first slash is host and port, the rest is the path:
  // "school.example:8443/room1" splits into "school.example:8443" and "/room1". Without a slash,
  // substr(0, npos) takes the whole rest and the path is empty, which isPathPrefix accepts.
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  std::string_view host = authority;
  const std::size_t colon = authority.rfind(':');
  // A colon with a ']' after it belongs to an IPv6 address and starts no port. "[::1]" therefore
  // has no port, while in "[::1]:8443" the last colon follows the bracket.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    unsigned short port = 0;
    // The number is only checked here, as publicUrl keeps the port within its text. Port 0 is
    // refused, unlike in --listen, because this is an address for browsers to connect to.
    if (!parseNumber<unsigned short>(std::string(authority.substr(colon + 1)), 1, 65535, port)) return false;
  }
  // Its host is also one of the names a request may reach the server by.
  if (!isHost(host) || !isPathPrefix(path) || !hostOfUrl(value)) return false;
  // Kept ending with its slash, so that the pages' relative links stay under it.
  options.publicUrl = value.ends_with('/') ? value : value + "/";
  return true;
}

bool parseHostName(const std::string& value, ServeOptions& options) {
  // The scheme is put in front so that hostOfUrl can judge a bare name. The second test is needed
  // because a port or a path would also make a good URL: "classroom-pc:8040" is refused for its
  // colon.
  if (!hostOfUrl("http://" + value) || value.find_first_of(":/[]") != std::string::npos) return false;
  options.allowHosts.push_back(value);
  return true;
}

bool parseProxy(const std::string& value, ServeOptions& options) {
  boost::system::error_code error;
  // make_address reads literal addresses and looks no name up, so a proxy given by host name is
  // refused. The text is kept as it was typed.
  boost::asio::ip::make_address(value, error);
  if (error) return false;
  options.trustedProxies.push_back(value);
  return true;
}

// Refuses only an empty value. Whether the file or folder exists is not asked here.
bool parsePath(const std::string& value, std::optional<std::filesystem::path>& path) {
  if (value.empty()) return false;
  path = value;
  return true;
}

// A classroom's name goes into a file name and a folder name: letters, digits, dashes and underlines.
bool parseRoom(const std::string& value, ServeOptions& options) {
  // The test for an empty value must come first, since front() may not be called on an empty
  // string. Leaving out dots and slashes keeps the name a single step of a path, which
  // roomSettingFile counts on.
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
  // The index moves by bytes and the count by characters, so the limit is fair to accented
  // letters: "é" takes two bytes and counts once. Sixty characters may fill up to 240 bytes.
  for (std::size_t i = 0; i < value.size(); ++characters) {
    const auto lead = static_cast<unsigned char>(value[i]);
    const std::size_t length = utf8Length(lead);
    // The length is held against the end of the text before the following bytes are read, so a
    // character cut off at the end is refused and the loop below stays in bounds.
    if (length == 0 || i + length > value.size() || lead < 0x20 || lead == 0x7F) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // Each following byte must have the bits 10 at its top, which the mask 0xC0 leaves to
      // compare with 0x80.
      if ((static_cast<unsigned char>(value[i + k]) & 0xC0) != 0x80) return false;
    }
    // C1 controls, U+0080 to U+009F, are encoded as C2 80 to C2 9F, so the lead byte alone cannot
    // tell them. C2 A0, the no-break space, is the first that passes.
    if (lead == 0xC2 && static_cast<unsigned char>(value[i + 1]) < 0xA0) return false;
    i += length;
  }
  if (characters == 0 || characters > longest) return false;
  options.name = value;
  return true;
}

bool parseCapitals(const std::string& value, ServeOptions& options) {
  if (value != "page" && value != "lesson") return false;
  // "lesson" writes false instead of leaving the field alone, so it also takes back a true that
  // was set before it.
  options.pageCapitals = value == "page";
  return true;
}

// The limits and the field are template arguments, so each use in the table is a function with the
// same two parameters as the parsers written by hand. The limits are checked by parseNumber, and a
// refused value leaves the field at its default.
template <class Number, Number low, Number high, Number ServeOptions::*field>
bool parseCount(const std::string& value, ServeOptions& options) {
  return parseNumber<Number>(value, low, high, options.*field);
}

// Does for the path options what parseCount does for numbers: the field is chosen at compile time.
template <std::optional<std::filesystem::path> ServeOptions::*field>
bool parseFile(const std::string& value, ServeOptions& options) {
  return parsePath(value, options.*field);
}

bool parseGrace(const std::string& value, ServeOptions& options) {
  long long ms = 0;
  // At least 1 ms and at most an hour. The number is read as a plain integer first, because
  // from_chars cannot fill a chrono duration.
  if (!parseNumber<long long>(value, 1, 3'600'000, ms)) return false;
  options.grace = std::chrono::milliseconds(ms);
  return true;
}

bool parseThreads(const std::string& value, ServeOptions& options) {
  // Read into a local first: the field is an optional, which parseNumber cannot write to, and it
  // must stay empty when the value is refused, as empty means one thread for each core.
  int threads = 0;
  if (!parseNumber<int>(value, 1, 256, threads)) return false;
  options.threads = threads;
  return true;
}

bool parseItems(const std::string& value, ServeOptions& options) {
  if (value.empty()) return false;
  // Each --items adds to the list and none replaces another. Their order matters, since the first
  // set is the one lessons begin with.
  options.itemSets.emplace_back(value);
  return true;
}

// In the order --help gives them.
constexpr program::ValueOption<ServeOptions> valueOptions[] = {
    {.name = "--room",
     .shown = "NAME",
     .parse = parseRoom,
     .expected = "a classroom's name of letters, digits, '-' and '_', at most 32",
     .help = "one classroom of several: its settings from\n"
             VELMORA_ROOM_SETTINGS_FOLDER "/NAME.conf, its own state folder",
     .usage = program::InUsage::everyForm},
    {.name = "--name",
     .shown = "TEXT",
     .parse = parseName,
     .expected = "the classroom's name for people, of 1 to 60 characters and no control characters",
     .help = "the classroom's name on the sign-in page and the wall\n"
             "(default: --room's NAME)"},
    {.name = "--page-capitals",
     .set = [](ServeOptions& o) { o.pageCapitals = true; },
     .help = "the student's page sends letters as capitals, for keyboards\n"
             "without Caps Lock (setting file: capitals=page)"},
    {.name = "--capitals",
     .shown = "page|lesson",
     .parse = parseCapitals,
     .expected = "'page' (the page sends letters as capitals) or 'lesson' (as typed)",
     .help = "page: as --page-capitals; lesson: letters as typed\n"
             "(the default; setting file: capitals=page|lesson)",
     .usage = program::InUsage::orPrevious},
    {.name = "--listen",
     .shown = "ADDR:PORT",
     .parse = parseListen,
     .expected = "ADDR:PORT with an IP address, like 127.0.0.1:8040 or [::1]:8040",
     .help = "where the pages are served (default 127.0.0.1:8040;\n"
             "0.0.0.0:8040 for the whole classroom)"},
    {.name = "--public-url",
     .shown = "URL",
     .parse = parsePublicUrl,
     .expected = "an http:// or https:// address of a host, an optional port and path, at most 200 characters, like "
                 "https://school.example/room1/",
     .help = "the address the pages are reached at, behind a proxy or by the\n"
             "school's name, which the class is shown (like\n"
             "https://school.example/room1/; default: this machine's name\n"
             "and the port, or the listen address); its host allowed"},
    program::driveOption<ServeOptions>,
    program::stepNsOption<ServeOptions>,
    {.name = "--max-lessons",
     .shown = "N",
     .parse = parseCount<std::size_t, 1, 10'000, &ServeOptions::maxLessons>,
     .expected = "a whole number of lessons from 1 to 10000",
     .help = "lessons at once; more pages hear that the classroom is full (default 60)"},
    {.name = "--token-file",
     .shown = "F",
     .parse = parseFile<&ServeOptions::tokenFile>,
     .expected = "a file name",
     .help = "keep the teacher's token in F (made with mode 0600 when missing)"},
    {.name = "--tls-cert",
     .shown = "F",
     .parse = parseFile<&ServeOptions::tlsCert>,
     .expected = "a PEM certificate file",
     .help = "serve HTTPS with this certificate ..."},
    {.name = "--tls-key",
     .shown = "F",
     .parse = parseFile<&ServeOptions::tlsKey>,
     .expected = "a PEM private key file",
     .help = "... and this private key",
     .usage = program::InUsage::withPrevious},
    {.name = "--grace-ms",
     .shown = "N",
     .parse = parseGrace,
     .expected = "a whole number of milliseconds from 1 to 3600000",
     .help = "how long a lesson waits for its page to come back (default 120000)"},
    {.name = "--allow-host",
     .shown = "NAME",
     .parse = parseHostName,
     .expected = "a host name, like classroom-pc.school.example",
     .help = "another name the pages may be reached by (besides the listen\n"
             "address, localhost, this machine's names and --public-url's)",
     .usage = program::InUsage::repeated},
    {.name = "--trusted-proxy",
     .shown = "ADDR",
     .parse = parseProxy,
     .expected = "the proxy's IP address, like 127.0.0.1",
     .help = "the proxy in front, whose X-Forwarded-For names each client",
     .usage = program::InUsage::repeated},
    {.name = "--waiting-per-address",
     .shown = "N",
     .parse = parseCount<std::size_t, 1, 100'000, &ServeOptions::waitingPerAddress>,
     .expected = "a whole number of connections from 1 to 100000",
     .help = "connections one client may leave waiting (default 64)"},
    {.name = "--new-lessons-per-address",
     .shown = "N",
     .parse = parseCount<std::size_t, 1, 10'000, &ServeOptions::newLessonsPerAddress>,
     .expected = "a whole number of lessons from 1 to 10000",
     .help = "lessons one client may open before their students\n"
             "register (default 10)"},
    {.name = "--threads",
     .shown = "N",
     .parse = parseThreads,
     .expected = "a whole number of threads from 1 to 256",
     .help = "threads for the pages and their lessons; a thread takes 500\n"
             "connections before the next is used (default: one for each\n"
             "core the server may run on)"},
    {.name = "--state-dir",
     .shown = "DIR",
     .parse = parseFile<&ServeOptions::stateDir>,
     .expected = "a folder name",
     .help = "what the classroom keeps between runs: the teacher's\n"
             "password, the lessons' journals, so that they survive a\n"
             "restart (default: the service's state folder, else\n"
             "$XDG_STATE_HOME/velmora-serve)",
     .usage = program::InUsage::everyForm},
    {.name = "--items",
     .shown = "FILE",
     .parse = parseItems,
     .expected = "a set of items, a file NAME.items",
     .help = "a set of items of the classroom (NAME.items, see velmora(6));\n"
             "may be given again; the next lessons play the first until\n"
             "the teacher's wall chooses another (setting file: items=FILE)",
     .usage = program::InUsage::repeated},
    {.name = "--set-teacher-password",
     .set = [](ServeOptions& o) { o.setTeacherPassword = true; },
     .help = "ask for a new teacher's password (twice at a terminal,\n"
             "else one line of standard input) and keep its hash",
     .usage = program::InUsage::formOfItsOwn},
};

}  // namespace

ParsedServeOptions parseServeOptions(const std::vector<std::string>& arguments) {
  ParsedServeOptions parsed;
  parsed.error = program::readCommandLine<ServeOptions>(arguments, valueOptions, parsed.options);
  // This can be judged only when all arguments are read, as either option may come first. The
  // comparison is true when exactly one of them was given. An error found earlier is kept, since
  // it is the one to mend first.
  if (parsed.error.empty() && parsed.options.tlsCert.has_value() != parsed.options.tlsKey.has_value())
    parsed.error = "--tls-cert and --tls-key go together";
  return parsed;
}

// Expects the name with its dashes and in full. Options that have a setter are switches without a
// value and cannot be written as NAME=VALUE, so "--capitals" is a setting and "--page-capitals" is
// not. "--room" is left out because it is what chooses the setting file.
bool isSettingName(std::string_view name) {
  return name != "--room" && std::any_of(std::begin(valueOptions), std::end(valueOptions), [name](const auto& option) {
           return name == option.name && !option.set;
         });
}

// A name that is present is never empty after parsing, since parseName refuses that, so it can go
// before the room's name without a further test.
std::string classroomName(const ServeOptions& options) {
  if (options.name) return *options.name;
  return options.room.value_or("");
}

std::string sitePrefix(const ServeOptions& options) {
  if (!options.publicUrl) return "/";
  const std::string& url = *options.publicUrl;
  const std::size_t slash = url.find('/', url.find("://") + 3);
  const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  // parsePublicUrl already stores a closing slash; the test keeps the promise for options that
  // were filled in some other way.
  return path.ends_with('/') ? path : path + "/";
}

std::string serveUsageText() {
  return program::usageText<ServeOptions>({.program = "velmora-serve", .column = 22}, valueOptions);
}

// The span looks into the constant table above, which lasts as long as the program, so callers may
// keep it.
std::span<const program::ValueOption<ServeOptions>> serveOptionTable() { return valueOptions; }

}  // namespace serve
