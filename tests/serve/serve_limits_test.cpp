// The server's limits without sockets: what the limit of open files leaves
// the connections, which connection makes room, the names a request may give,
// whose address a request counts for, the command line and the certificate.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <set>
#include <sstream>

#include "drive_files.h"
#include "scratch_folder.h"
#include "serve/lessons/file_tickets.h"
#include "serve/net/client_address.h"
#include "serve/net/connection_table.h"
#include "serve/net/descriptor_budget.h"
#include "serve/net/host_names.h"
#include "serve/net/tls_context.h"
#include "serve/serve_options.h"

namespace {

namespace fs = std::filesystem;
namespace ip = boost::asio::ip;

// The expected numbers are built from the same constants the budget uses, so the cases check how
// the limit is divided and not the size of each reserve. A descriptor goes to the fixed part
// first, then to a page for each lesson, then to journals, and connections get what is left.
TEST(DescriptorBudget, givesEachLessonItsPageThenItsJournalThenTheRestToConnections) {
  using serve::budgetFor;
  // Whatever the lessons: the program's own, each thread's loop, and the lessons' turns at their result files and run starts.
  const auto fixed = [](std::size_t open, std::size_t threads) {
    // Tickets for result files are multiplied by descriptorsPerTicket, while each run start counts
    // as a single descriptor.
    return open + serve::programReserve + serve::reservePerThread * threads + serve::fileTickets * serve::descriptorsPerTicket +
           serve::runStartTickets;
  };
  const struct {
    std::size_t limit, open, maxLessons, threads;
    // What budgetFor should return for the row. A 0 in connections means the value is not
    // compared, as in the row with no room for a lesson.
    std::size_t lessons, journals, connections;
  } cases[] = {
      // The unit's limit: every lesson with its journal open, and most of it for connections.
      {65536, 8, 10000, 15, 10000, 10000, 65536 - fixed(8, 15) - 10000},
      // A container's 20 000: every lesson, most of their journals open, a page for each and room for some coming back.
      {20000, 20, 10000, 15, 10000, 20000 - fixed(20, 15) - serve::sparePages - 10000 - 10000 / serve::lessonsPerPageComingBack,
       10000 + serve::sparePages + 10000 / serve::lessonsPerPageComingBack},
      // A shell's 1024 with the default classroom.
      {1024, 8, 60, 4, 60, 60, 1024 - fixed(8, 4) - 60},
      // 1024 cannot hold 10 000 lessons: as many as it can, each with its page, their journals opened for each write.
      {1024, 8, 10000, 1, 1024 - fixed(8, 1) - serve::sparePages, 0, 1024 - fixed(8, 1)},
      // Nothing left for a lesson.
      {80, 8, 60, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // In the 1024 row for 10 000 lessons, the connections get all that the fixed part leaves, and
    // the lessons are that number less sparePages. With journals at 0, no descriptor is kept for a
    // journal that stays open.
    const auto budget = budgetFor(c.limit, c.open, c.maxLessons, c.threads);
    EXPECT_EQ(budget.lessons, c.lessons) << c.limit << " " << c.maxLessons;
    EXPECT_EQ(budget.journals, c.journals) << c.limit << " " << c.maxLessons;
    if (c.connections) {
      EXPECT_EQ(budget.connections, c.connections) << c.limit;
    }
    // The sums below hold only when at least one lesson fits; a budget of no lessons makes no
    // promise about its other numbers.
    if (budget.lessons) {
      // The open journals are counted inside reserved. With 60 lessons under 1024, reserved is the
      // fixed part plus 60, and the connections are the rest.
      EXPECT_EQ(budget.reserved + budget.connections, c.limit) << "every descriptor has its use";
      EXPECT_GE(budget.connections, budget.lessons + serve::sparePages) << "each lesson has its page";
      if (budget.journals > 0) {
        EXPECT_GE(budget.connections, budget.lessons + serve::sparePages + budget.lessons / serve::lessonsPerPageComingBack)
            << "room for pages coming back before the journals";
      }
    }
  }
  // A plain number beside the computed ones: if the reserves grew, the table's expectations would
  // move with them and still pass, but this line would fail.
  EXPECT_GT(budgetFor(20000, 20, 10000, 15).journals, 9000u) << "most journals open";
}

TEST(DescriptorBudget, raisesTheSoftLimitToTheHardOne) {
  // Kept so that the last line can put the limit back: it belongs to the whole process, and tests
  // that run later in it would otherwise inherit the raised one.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  const std::size_t raised = serve::raiseDescriptorLimit();
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, after.rlim_max);
  // An unlimited hard limit has no count of its own, so it is reported as the largest std::size_t.
  EXPECT_EQ(raised, after.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(-1) : after.rlim_cur);
  EXPECT_GT(serve::openDescriptors(), 2u) << "at least the standard streams";
  setrlimit(RLIMIT_NOFILE, &before);
}

// A table of connections whose closes are noted, as a server's would post them.
struct Table {
  // The close callbacks only note an id and do not take the connection out of the table. A test
  // calls remove itself, which lets it look at the time between a close being asked for and being
  // done.
  explicit Table(serve::ConnectionCaps caps) : connections(caps) {}
  serve::ConnectionTable::Id admit(const std::string& address) {
    // A refused connection becomes id 0, which the tests compare against. The callback is set
    // after admission and keeps a pointer to this Table, so the Table must stay where it is while
    // its connections are in use.
    const auto id = connections.admit(address);
    if (!id) return 0;
    connections.closeWith(*id, [this, id = *id] { closed.push_back(id); });
    return *id;
  }
  serve::ConnectionTable connections;
  // Ids in the order their closes were asked for, so comparing the whole vector checks both who
  // was chosen and in what order.
  std::vector<serve::ConnectionTable::Id> closed;
};

TEST(ConnectionTable, makesRoomWithTheConnectionThatHasWaitedLongest) {
  Table table({.connections = 4, .waitingPerAddress = 3});
  const auto lesson = table.admit("10.0.0.1");
  table.connections.working(lesson);
  const auto a = table.admit("10.0.0.2"), b = table.admit("10.0.0.2"), c = table.admit("10.0.0.3");
  EXPECT_TRUE(table.closed.empty());
  // Full: the newcomer gets in, the oldest waiting makes room; the one at work is never chosen.
  const auto d = table.admit("10.0.0.4");
  EXPECT_NE(d, 0u);
  EXPECT_EQ(table.closed, (std::vector{a}));
  // The close has now happened, and the table is back at its cap with lesson, b, c and d. Without
  // this, a would still take a place when the next newcomer arrives.
  table.connections.remove(a);
  // A connection back to waiting goes to the end of the line.
  table.connections.working(b);
  // The waiting line is now c, d, b. Had b kept its old place, it would be the next one closed
  // instead of c.
  table.connections.waiting(b);
  table.admit("10.0.0.5");
  EXPECT_EQ(table.closed, (std::vector{a, c}));
  table.connections.remove(c);

  // Everyone at work: no room can be made.
  Table busy({.connections = 2});
  busy.connections.working(busy.admit("10.0.0.1"));
  busy.connections.working(busy.admit("10.0.0.2"));
  // Asked of the table directly and not through the helper, which would turn the empty optional
  // into 0.
  EXPECT_EQ(busy.connections.admit("10.0.0.3"), std::nullopt);
  EXPECT_TRUE(busy.closed.empty());
}

TEST(ConnectionTable, keepsEachAddressToItsOwnWaitingConnections) {
  Table table({.connections = 100, .waitingPerAddress = 3});
  std::vector<serve::ConnectionTable::Id> flood;
  // The first three fit under the cap for an address; each of the other seven pushes out the
  // oldest still waiting, so the first seven of the ten are closed. The total cap of 100 is never
  // near.
  for (int i = 0; i < 10; ++i) flood.push_back(table.admit("10.0.0.9"));
  const auto other = table.admit("10.0.0.1");
  // Its own oldest go, nobody else's.
  EXPECT_EQ(table.closed, (std::vector<serve::ConnectionTable::Id>(flood.begin(), flood.begin() + 7)));
  // Closed connections are taken out before the counts are read, leaving the three newest of the
  // ten.
  for (const auto id : table.closed) table.connections.remove(id);
  EXPECT_EQ(table.connections.waitingFrom("10.0.0.9"), 3u);
  EXPECT_EQ(table.connections.waitingFrom("10.0.0.1"), 1u);
  // Behind a trusted proxy the client is known with its request: only then does its cap count.
  const auto proxied = table.admit("");
  table.connections.attribute(proxied, "10.0.0.1");
  EXPECT_EQ(table.connections.waitingFrom("10.0.0.1"), 2u);
  EXPECT_EQ(table.closed.size(), 7u) << other;
}

TEST(ConnectionTable, keepsAConnectionThatGotToWorkBeforeItsCloseCame) {
  Table table({.connections = 2});
  const auto first = table.admit("10.0.0.1");
  table.admit("10.0.0.2");
  table.admit("10.0.0.3");
  ASSERT_EQ(table.closed, (std::vector{first}));
  // The close has been asked for but not carried out. closing is the last question before it is:
  // true while the connection still waits, false once it has gone to work.
  EXPECT_TRUE(table.connections.closing(first));
  table.connections.working(first);
  EXPECT_FALSE(table.connections.closing(first)) << "its request came first: it is answered";
  // One too many now: the next newcomer makes room for itself and that one.
  table.admit("10.0.0.4");
  // Three connections stand under a cap of 2: the first at work, the second and third waiting.
  // Admitting a fourth needs two places, so both waiting ones are closed, which with the first
  // one's earlier request makes 3.
  EXPECT_EQ(table.closed.size(), 3u);
  EXPECT_TRUE(table.connections.closeOldest());
}

TEST(OwnNames, areTheListenAddressLocalhostTheMachinesNamesAndTheGivenOnes) {
  char machine[256] = {};
  // One byte is held back because gethostname need not end a shortened name with a zero; the
  // array's last byte stays zero from its initialisation.
  ASSERT_EQ(gethostname(machine, sizeof machine - 1), 0);
  serve::OwnNames names(ip::make_address("127.0.0.1"), {"School.Example", "classroom-pc"});
  const struct {
    std::string host;
    bool own;
  } cases[] = {
      {"127.0.0.1:8040", true},   {"127.0.0.1", true},         {"localhost:8040", true},
      {"LOCALHOST", true},        {"school.example", true},    {"school.example.:443", true},
      {"classroom-pc:8040", true}, {std::string(machine), true}, {"evil.example", false},
      {"127.0.0.2:8040", false},  {"[::1]:8040", false},       {"", false},
      {"school.example.evil.example", false}, {"localhost.evil.example", false},
  };
  // A host is compared without its port, its letter case or a closing dot: "school.example.:443"
  // matches the given "School.Example". The whole name must match, so one that merely begins with
  // an own name is refused.
  for (const auto& c : cases) EXPECT_EQ(names.holds(c.host), c.own) << c.host;

  serve::OwnNames everywhere(ip::make_address("0.0.0.0"), {});
  EXPECT_TRUE(everywhere.holds("127.0.0.1:8040")) << "an address of the machine's own interfaces";
  EXPECT_FALSE(everywhere.holds("192.0.2.1:8040")) << "a documentation address no machine has";
  EXPECT_FALSE(everywhere.holds("evil.example"));
  EXPECT_TRUE(serve::OwnNames(ip::make_address("::1"), {}).holds("[::1]:8040"));
}

TEST(PublicUrl, isAnHttpOrHttpsAddressWithAHost) {
  const struct {
    std::string url;
    std::optional<std::string> host;
  } cases[] = {
      {"https://school.example/room1/", "school.example"},
      {"http://School.Example:8080", "school.example"},
      {"https://[2001:db8::1]:8443/room1/", "2001:db8::1"},
      {"https://192.0.2.7/", "192.0.2.7"},
      {"ftp://school.example/", std::nullopt},
      {"school.example/room1/", std::nullopt},
      {"https:///room1/", std::nullopt},
      {"https://user@school.example/", std::nullopt},
      {"https://school.example/?q=1", std::nullopt},
      {"https://school.example/#top", std::nullopt},
      {"https://school.example:99999/", std::nullopt},
      {"https://school.example:/", std::nullopt},
      {"https://[school.example]/", std::nullopt},
      {"https://scho ol.example/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(serve::hostOfUrl(c.url), c.host) << c.url;
}

TEST(ClientAddress, isTheTrustedProxysLastForwardedEntryOrThePeer) {
  const auto address = [](const char* text) { return ip::make_address(text); };
  const auto forwarded = [](std::vector<std::string> lines) {
    serve::Request request;
    // insert adds a further line of the same name where set would replace the earlier one, so a
    // case with two strings is a request with two header lines.
    for (const std::string& line : lines) request.insert("X-Forwarded-For", line);
    return request;
  };
  const std::vector<ip::address> proxies = {address("127.0.0.1")};
  const struct {
    const char* peer;
    std::vector<std::string> header;
    const char* client;
  } cases[] = {
      {"127.0.0.1", {"192.0.2.7"}, "192.0.2.7"},
      {"127.0.0.1", {"10.9.9.9, 192.0.2.7"}, "192.0.2.7"},
      {"127.0.0.1", {"10.9.9.9", "192.0.2.7 "}, "192.0.2.7"},
      {"::ffff:127.0.0.1", {"2001:db8::5"}, "2001:db8::5"},
      {"127.0.0.1", {"not an address"}, "127.0.0.1"},
      {"127.0.0.1", {}, "127.0.0.1"},
      {"192.0.2.9", {"10.9.9.9"}, "192.0.2.9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(serve::clientAddress(address(c.peer), forwarded(c.header), proxies), address(c.client)) << c.peer;

  EXPECT_EQ(serve::addressKey(address("::ffff:192.0.2.7")), "192.0.2.7");
  // Both addresses share their first 64 bits, 2001:db8:1:2, and so one key; the pair below differs
  // in the fourth group and gets two. A machine that changes the rest of its address still counts
  // as one client.
  EXPECT_EQ(serve::addressKey(address("2001:db8:1:2:aaaa::1")), serve::addressKey(address("2001:db8:1:2:bbbb::9")))
      << "one machine's /64";
  EXPECT_NE(serve::addressKey(address("2001:db8:1:2::1")), serve::addressKey(address("2001:db8:1:3::1")));
}

TEST(ServeOptions, takeTheProxysAddressesTheNamesAndThePerAddressLimits) {
  // Options that may be repeated collect their values in order, and a value may follow its option
  // as the next argument or after an equals sign.
  const auto parsed = serve::parseServeOptions(
      {"--public-url", "https://school.example/room1", "--allow-host", "classroom-pc", "--allow-host=pc.school.example",
       "--trusted-proxy", "127.0.0.1", "--trusted-proxy", "::1", "--waiting-per-address", "8",
       "--new-lessons-per-address", "30"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.publicUrl, "https://school.example/room1/") << "its closing slash for the relative links";
  EXPECT_EQ(parsed.options.allowHosts, (std::vector<std::string>{"classroom-pc", "pc.school.example"}));
  EXPECT_EQ(parsed.options.trustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(parsed.options.waitingPerAddress, 8u);
  EXPECT_EQ(parsed.options.newLessonsPerAddress, 30u);
  EXPECT_EQ(serve::parseServeOptions({}).options.publicUrl, std::nullopt);

  // Each text is the beginning of the expected error, so the wording after it may change without
  // breaking the test.
  for (const auto& [arguments, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--public-url", "school.example"}, "--public-url needs an http:// or https:// address"},
           {{"--public-url", "https://x@school.example/"}, "--public-url needs"},
           {{"--allow-host", "evil.example:80"}, "--allow-host needs a host name"},
           {{"--trusted-proxy", "proxy.school"}, "--trusted-proxy needs the proxy's IP address"},
           {{"--waiting-per-address", "0"}, "--waiting-per-address needs a whole number"},
           {{"--new-lessons-per-address", "many"}, "--new-lessons-per-address needs a whole number"},
       }) {
    EXPECT_TRUE(serve::parseServeOptions(arguments).error.starts_with(error)) << serve::parseServeOptions(arguments).error;
  }
}

TEST(ServeOptions, theUsageLinesNameEveryOptionTheHelpDescribes) {
  std::istringstream text(serve::serveUsageText());
  // The usage lines are what comes before the first blank line; the rest of the text describes the
  // options.
  std::string synopsis, line;
  while (std::getline(text, line) && !line.empty()) synopsis += line + "\n";
  // Each option the help describes, and whether a value follows its name there.
  std::map<std::string, bool> described;
  while (std::getline(text, line)) {
    if (!line.starts_with("  --")) continue;
    const std::size_t end = line.find(' ', 2);
    // One space and then a word means a value follows the name; two spaces lead to the
    // description. If the name ends the line, find gives npos: substr takes the rest, and npos + 1
    // wraps to 0, where the line has a space, so no value is noted.
    described[line.substr(2, end - 2)] = end + 1 < line.size() && line[end + 1] != ' ';
  }
  // Guards the loop below, which would pass without checking anything if the help's layout changed
  // and no option were found.
  EXPECT_GE(described.size(), 15u);
  for (const auto& [option, takesValue] : described) {
    if (option == "--help" || option == "--version") continue;
    // The character after the name is part of the search, so an option is not taken as named just
    // because a longer one begins with it, as "--public" would be by "--public-url".
    const bool named = synopsis.find(option + " ") != std::string::npos || synopsis.find(option + "]") != std::string::npos ||
                       synopsis.find(option + "\n") != std::string::npos;
    EXPECT_TRUE(named) << option << " is not in the usage lines";
    // Given alone, an option that takes a value must complain that it needs one, and a plain
    // switch must be accepted. This ties the help's text to what the parser really does.
    const std::string error = serve::parseServeOptions({option}).error;
    EXPECT_TRUE(takesValue ? error.starts_with(option + " needs") : error.empty()) << option << ": " << error;
  }
}

// A certificate for 127.0.0.1 valid from `from` to `to` days from now, and its key, as PEM files.
void writeCertificate(const fs::path& certificate, const fs::path& key, long from, long to) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pair(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> made(X509_new(), X509_free);
  ASSERT_TRUE(pair && made);
  // X.509 counts versions from zero, so 2 means version 3.
  X509_set_version(made.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(made.get()), 1);
  // The offset is in days from the present, since the last argument is null; a negative number
  // lies in the past.
  X509_time_adj_ex(X509_getm_notBefore(made.get()), static_cast<int>(from), 0, nullptr);
  X509_time_adj_ex(X509_getm_notAfter(made.get()), static_cast<int>(to), 0, nullptr);
  X509_NAME* name = X509_get_subject_name(made.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name and the key signs its own certificate, so no authority is
  // needed.
  X509_set_issuer_name(made.get(), name);
  X509_set_pubkey(made.get(), pair.get());
  // Signing comes after the fields are set because the signature covers them. X509_sign returns
  // the signature's length, or 0 when it fails.
  ASSERT_GT(X509_sign(made.get(), pair.get(), EVP_sha256()), 0);
  FILE* out = std::fopen(certificate.c_str(), "w");
  PEM_write_X509(out, made.get());
  std::fclose(out);
  out = std::fopen(key.c_str(), "w");
  // No cipher and no passphrase: the key is written unencrypted, so it can be loaded without a
  // prompt.
  PEM_write_PrivateKey(out, pair.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
}

TEST(TlsCertificate, outsideItsValidityIsSaidAtTheStart) {
  const velmora_test::ScratchFolder scratch("velmora-certificate");
  const fs::path& folder = scratch.path();
  const struct {
    const char* name;
    long from, to;
    std::string warning;
  } cases[] = {
      {"valid", -1, 30, ""},
      {"expired", -30, -2, "expired on "},
      {"not yet valid", 2, 30, "is not valid before "},
  };
  // The dates lie at least a day from the present on either side, so the time the test takes
  // cannot change a result. A certificate outside its dates gives a warning and still a usable
  // context, not an error.
  for (const auto& c : cases) {
    const fs::path certificate = folder / (std::string(c.name) + ".pem"), key = folder / (std::string(c.name) + ".key");
    writeCertificate(certificate, key, c.from, c.to);
    const serve::TlsSetup setup = serve::tlsContext(certificate, key, std::time(nullptr));
    EXPECT_EQ(setup.error, "") << c.name;
    EXPECT_NE(setup.context, nullptr) << c.name << ": still served";
    if (c.warning.empty()) {
      EXPECT_EQ(setup.warning, "") << c.name;
    } else {
      EXPECT_TRUE(setup.warning.starts_with("the certificate " + certificate.string() + " " + c.warning)) << setup.warning;
      EXPECT_TRUE(setup.warning.ends_with(" UTC: browsers will refuse the pages")) << setup.warning;
    }
  }
  EXPECT_NE(serve::tlsContext(folder / "missing.pem", folder / "missing.key", std::time(nullptr)).error, "");
}

// tlsContext's error as an account without root's rights meets it: root reads any file, so it asks in a child
// process of the account nobody.
std::string tlsErrorWithoutRoot(const fs::path& certificate, const fs::path& key) {
  if (::geteuid() != 0) return serve::tlsContext(certificate, key, std::time(nullptr)).error;
  // Giving up root cannot be undone in the same process, so a child does it and hands back the
  // error text, while the tests go on with their rights.
  return velmora_test::inChildProcess([&] {
    // The group is changed first, because after the user id is given up the process may no longer
    // change its group. If either call fails, the text returned matches no expected error and the
    // test fails.
    return ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0
               ? serve::tlsContext(certificate, key, std::time(nullptr)).error
               : std::string("still root");
  });
}

TEST(TlsCertificate, thatCannotBeReadIsRefusedWithTheSystemsReason) {
  const velmora_test::ScratchFolder scratch("velmora-certificate");
  const fs::path& folder = scratch.path();
  // The account nobody must be able to enter the folder; otherwise the certificate would be
  // refused first, and the test of the locked key would see the wrong error.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const fs::path certificate = folder / "c.pem", key = folder / "c.key", locked = folder / "locked.key";
  writeCertificate(certificate, key, -1, 30);
  fs::copy_file(key, locked);
  // Only the owner may read this copy, while the certificate below is open to others, so the key
  // is the one file the child cannot open.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(certificate, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // tlsContext reads it.
  std::ofstream(folder / "not.pem") << "not a certificate\n";
  const auto errorOf = [](const fs::path& c, const fs::path& k) { return serve::tlsContext(c, k, std::time(nullptr)).error; };
  EXPECT_EQ(errorOf(folder / "missing.pem", key), "cannot use the certificate " + (folder / "missing.pem").string() +
                                                       ": No such file or directory");
  EXPECT_EQ(errorOf(certificate, folder / "missing.key"), "cannot use the private key " + (folder / "missing.key").string() +
                                                               ": No such file or directory");
  EXPECT_EQ(errorOf(folder, key), "cannot use the certificate " + folder.string() + ": not a regular file");
  EXPECT_EQ(tlsErrorWithoutRoot(certificate, locked), "cannot use the private key " + locked.string() + ": Permission denied");
  // A file that is read but holds no certificate: OpenSSL's own words.
  const std::string notPem = errorOf(folder / "not.pem", key);
  // Only the beginning is compared, since the reason after it is OpenSSL's wording and may differ
  // between its versions.
  EXPECT_TRUE(notPem.starts_with("cannot use the certificate " + (folder / "not.pem").string() + ": ")) << notPem;
  // The untouched pair is accepted, which shows that the refusals above come from the one path
  // changed in each.
  EXPECT_EQ(errorOf(certificate, key), "");
}

}  // namespace
