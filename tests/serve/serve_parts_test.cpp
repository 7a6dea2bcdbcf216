/*
 * Calls the server's parts directly, with no server process and no connection: the token file and
 * its check, the command line, the page's hello and news, JSON text, the join code and the item
 * shelf. Most tests are tables, in which a local array of unnamed structs pairs an input with its
 * expected result and one loop runs the rows, with the input or a name printed on a failure. What
 * touches the disk works in a ScratchFolder made for that test. Many results are compared as exact
 * text, so a change of wording in the server has to be made here as well.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "drive_files.h"
#include "exercise/item_set_reader.h"
#include "help_check.h"
#include "program/options.h"
#include "scratch_folder.h"
#include "serve/http/json_text.h"
#include "serve/lessons/item_shelf.h"
#include "serve/lessons/served_lesson.h"
#include "serve/net/page_protocol.h"
#include "serve/serve_options.h"
#include "serve/teacher/join_code.h"
#include "serve/teacher/teacher_token.h"

namespace {

namespace fs = std::filesystem;

// GoogleTest makes a new object of this class for each test, so no test sees another's folder. The
// members are public because the rows' functions below reach them through a TokenFile&, which a
// derived test class may not do with protected ones.
class TokenFile : public testing::Test {
 public:
  // The stream is a temporary that closes at the end of its statement, so the text is written out
  // before the mode is set. The mode replaces whatever the umask left; without an argument it is
  // 0600.
  void write(const fs::path& file, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(file) << text;
    fs::permissions(file, perms);
  }
  // Declared before folder, whose initialiser reads its path: members are made in the order they
  // are declared.
  velmora_test::ScratchFolder scratch{"velmora-token"};
  const fs::path folder = scratch.path();
};

TEST_F(TokenFile, isMadeForTheOwnerAloneAndKeptFromStartToStart) {
  // Nothing is there yet, so the first call has to make the file and the later call finds it.
  const fs::path file = folder / "token";
  const serve::TokenResult made = serve::teacherToken(file);
  ASSERT_EQ(made.error, "");
  // 64 characters of 4 bits each make the 256.
  EXPECT_EQ(made.token.size(), 64u) << "256 bits";
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  // The mask drops the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(serve::teacherToken(file).token, made.token);
  // Without a path there is nowhere to keep a token, so two calls must give two different ones.
  EXPECT_NE(serve::teacherToken(std::nullopt).token, serve::teacherToken(std::nullopt).token) << "new at each start";
}

TEST_F(TokenFile, thatCannotBeTrustedStopsTheStartWithAReason) {
  // Well formed by itself, so the rows that write it are refused for the link or the mode and not
  // for the text. Only the row that cuts it to 63 characters spoils it.
  const std::string good(64, 'a');
  // Each row's function sets up one bad case in the folder and returns the path to hand over. The
  // reason is only a part of the message expected.
  const struct {
    const char* name;
    std::function<fs::path(TokenFile&)> make;
    std::string reason;
  } cases[] = {
      {"a link to a token", [&](TokenFile& t) { t.write(t.folder / "real", good); fs::create_symlink(t.folder / "real", t.folder / "link"); return t.folder / "link"; }, "is a symbolic link"},
      {"a dangling link", [](TokenFile& t) { fs::create_symlink(t.folder / "nowhere", t.folder / "link"); return t.folder / "link"; }, "is a symbolic link"},
      {"a FIFO", [](TokenFile& t) { mkfifo((t.folder / "fifo").c_str(), 0600); return t.folder / "fifo"; }, "is not a regular file"},
      {"a folder", [](TokenFile& t) { fs::create_directory(t.folder / "dir"); return t.folder / "dir"; }, "is not a regular file"},
      {"readable by the group", [&](TokenFile& t) { t.write(t.folder / "t", good, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read); return t.folder / "t"; }, "may be read by others"},
      {"no token in it", [](TokenFile& t) { t.write(t.folder / "t", "hello"); return t.folder / "t"; }, "holds no token"},
      {"a token too short", [&](TokenFile& t) { t.write(t.folder / "t", good.substr(1)); return t.folder / "t"; }, "holds no token"},
      {"in a missing folder", [](TokenFile& t) { return t.folder / "missing" / "t"; }, "cannot be made"},
  };
  for (const auto& c : cases) {
    const fs::path file = c.make(*this);
    const serve::TokenResult result = serve::teacherToken(file);
    // A refusal carries no token at all, so a caller can't go on with one by mistake.
    EXPECT_EQ(result.token, "") << c.name;
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.name << ": " << result.error;
    // The rows use the names "link" and "t" more than once, and create_symlink throws when its
    // name is taken, so each row starts from an empty folder.
    fs::remove_all(folder);
    fs::create_directory(folder);
  }
}

TEST(BearerToken, matchesOnlyTheWholeTokenAfterItsScheme) {
  const std::string token(64, 'f');
  EXPECT_TRUE(serve::bearerMatches("Bearer " + token, token));
  // Near misses: the token with no scheme, the scheme with no token, a scheme in lower case, a
  // space after the token, 63 and 65 characters, another scheme, and a token of the right length
  // whose last character alone differs.
  for (const std::string& wrong : std::vector<std::string>{"", token, "Bearer", "Bearer ", "bearer " + token, "Bearer " + token + " ",
                                   "Bearer " + token.substr(1), "Bearer " + token + "f", "Basic " + token,
                                   "Bearer " + std::string(63, 'f') + "e"})
    EXPECT_FALSE(serve::bearerMatches(wrong, token)) << wrong;
  // Here the text after the scheme equals the token, as both are empty, so a plain comparison
  // would say yes. The empty token needs its own refusal.
  EXPECT_FALSE(serve::bearerMatches("Bearer ", "")) << "no token set lets nobody in";
}

TEST(JsonText, isAlwaysValidWhateverTheBytes) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"KAVLOM", "\"KAVLOM\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\r\n\x01", "\"\\u000d\\u000a\\u0001\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"\xff", "\"\\ufffd\""},
      {"\xc3", "\"\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(serve::jsonString(c.bytes), c.json) << c.bytes;
}

TEST(ServeOptions, readTheCommandLineOrSayWhatIsWrong) {
  // Mixes both ways to give a value, as the next argument and after an equals sign. The address
  // loses its brackets, and the drive letter m is stored as M.
  const auto parsed = serve::parseServeOptions({"--listen", "[::1]:8123", "--drive", "m=/srv/m", "--step-ns=500",
                                                "--max-lessons", "7", "--grace-ms", "1500", "--token-file", "t"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.listenAddress, "::1");
  EXPECT_EQ(parsed.options.listenPort, 8123);
  EXPECT_EQ(parsed.options.lesson.drives.at('M'), "/srv/m");
  EXPECT_EQ(parsed.options.lesson.stepNs, 500);
  EXPECT_EQ(parsed.options.maxLessons, 7u);
  EXPECT_EQ(parsed.options.grace, std::chrono::milliseconds(1500));
  EXPECT_EQ(parsed.options.tokenFile, fs::path("t"));
  // With no arguments the server listens on the loopback address only, so other machines reach it
  // just when --listen says so.
  EXPECT_EQ(serve::parseServeOptions({}).options.listenAddress, "127.0.0.1");
  EXPECT_EQ(serve::parseServeOptions({}).options.listenPort, 8040);

  // Each row holds the start of its message. Port 70000 is above 65535, the highest there is, and
  // "school" is a name where a numeric address is needed.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } wrong[] = {
      {{"--listen", "school:8040"}, "--listen needs ADDR:PORT"},
      {{"--listen", "127.0.0.1:70000"}, "--listen needs ADDR:PORT"},
      {{"--listen", "127.0.0.1"}, "--listen needs ADDR:PORT"},
      {{"--max-lessons", "0"}, "--max-lessons needs a whole number"},
      {{"--step-ns", "fast"}, "--step-ns needs a whole number"},
      {{"--drive", "M"}, "--drive needs a drive mapping"},
      {{"--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
      {{"--grace-ms"}, "--grace-ms needs"},
      {{"--display", "window"}, "unknown option '--display'"},
      {{"--public-url", "school.example"}, "--public-url needs an http:// or https:// address"},
  };
  for (const auto& c : wrong) {
    const auto result = serve::parseServeOptions(c.arguments);
    EXPECT_TRUE(result.error.starts_with(c.error)) << result.error;
  }
}

TEST(ServeOptions, theHelpShowsEveryRowWithItsText) {
  velmora_test::expectHelpShowsEveryRow<serve::ServeOptions>(serve::serveUsageText(), serve::serveOptionTable());
}

// The lesson's options are one pair of rows in both programs' tables: each command line reads
// alike in both, to the same drives and step or the same refusal.
TEST(LessonOptions, readAlikeByTheLessonProgramAndTheServer) {
  using Drives = std::map<char, fs::path>;
  // Here the whole message must match, not its start. A repeated option counts by its last value,
  // the drive splits at the first equals sign so that M==x gives the folder "=x", and the argument
  // after --drive is its value even when it looks like an option. For the step, 0 and 1000000001
  // lie just outside the range, while 1 and 1000000000 are accepted.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
    Drives drives;
    // What both programs must give when the command line names no step; rows that set one override
    // it.
    long long stepNs = 10'000;
  } cases[] = {
      {{"--drive", "m=/srv/m"}, "", {{'M', "/srv/m"}}},
      {{"--drive=M=/a", "--drive", "m=/b b"}, "", {{'M', "/b b"}}},
      {{"--drive", "M=/a", "--drive=M=/b"}, "", {{'M', "/b"}}},
      {{"--drive", "M==x"}, "", {{'M', "=x"}}},
      {{"--step-ns=1"}, "", {}, 1},
      {{"--step-ns", "1000000000", "--step-ns", "250"}, "", {}, 250},
      {{"--drive"}, "--drive needs a drive mapping like M=/path/to/folder", {}},
      {{"--drive", "M"}, "--drive needs a drive mapping like M=/path/to/folder, not 'M'", {}},
      {{"--drive=M="}, "--drive needs a drive mapping like M=/path/to/folder, not 'M='", {}},
      {{"--drive", "1=/x"}, "--drive needs a drive mapping like M=/path/to/folder, not '1=/x'", {}},
      {{"--drive", "--step-ns", "5"}, "--drive needs a drive mapping like M=/path/to/folder, not '--step-ns'", {}},
      // Only drive M: is used: a folder for another letter would leave the results in M:'s default.
      {{"--drive", "N=/srv/school/m"},
       "--drive 'N=/srv/school/m' maps drive N:, which no lesson uses; the result files go on drive M: (M=DIR)", {}},
      {{"--drive=M=/a", "--drive=c=/b"},
       "--drive 'c=/b' maps drive C:, which no lesson uses; the result files go on drive M: (M=DIR)", {}},
      {{"--drive="}, "--drive needs a drive mapping like M=/path/to/folder", {}},
      {{"--step-ns"}, "--step-ns needs a whole number of nanoseconds from 1 to 1000000000", {}},
      {{"--step-ns", "0"}, "--step-ns needs a whole number of nanoseconds from 1 to 1000000000, not '0'", {}},
      {{"--step-ns=1000000001"}, "--step-ns needs a whole number of nanoseconds from 1 to 1000000000, not '1000000001'", {}},
      {{"--step-ns", "-5"}, "--step-ns needs a whole number of nanoseconds from 1 to 1000000000, not '-5'", {}},
      {{"--step-ns", " 5"}, "--step-ns needs a whole number of nanoseconds from 1 to 1000000000, not ' 5'", {}},
      {{"--step-ns", "5x"}, "--step-ns needs a whole number of nanoseconds from 1 to 1000000000, not '5x'", {}},
      {{"--step-ns="}, "--step-ns needs a whole number of nanoseconds from 1 to 1000000000, not ''", {}},
      {{"--drives", "M=/a"}, "unknown option '--drives' (try --help)", {}},
  };
  for (const auto& c : cases) {
    // Adds the command line to each failure in this round, as the checks below print only the
    // values compared.
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const program::ParsedOptions lesson = program::parseOptions(c.arguments);
    const serve::ParsedServeOptions server = serve::parseServeOptions(c.arguments);
    EXPECT_EQ(lesson.error, c.error);
    EXPECT_EQ(server.error, c.error);
    // A refused command line is held to its message alone; its options are not compared.
    if (!c.error.empty()) continue;
    EXPECT_EQ(lesson.options.lesson.drives, c.drives);
    EXPECT_EQ(server.options.lesson.drives, c.drives);
    EXPECT_EQ(lesson.options.lesson.stepNs, c.stepNs);
    EXPECT_EQ(server.options.lesson.stepNs, c.stepNs);
  }
}

TEST(ServeOptions, takeAPublicAddressOnlyAsAPlainWebAddress) {
  // Both schemes, with and without a port, a path and a closing slash, a numeric address, IPv6 in
  // brackets and a percent escape.
  for (const std::string& good : std::vector<std::string>{"https://school.example/room1/", "http://classroom-pc:8040", "https://school.example",
                                 "http://10.0.0.5:8040/", "https://[2001:db8::1]:8443/velmora/", "https://school.example/a%20b/"}) {
    const auto parsed = serve::parseServeOptions({"--public-url", good});
    EXPECT_EQ(parsed.error, "") << good;
    // Kept with its closing slash, so that the pages' relative links stay under it.
    EXPECT_EQ(parsed.options.publicUrl, good.ends_with('/') ? good : good + "/");
  }
  // No address given is told apart from an address: the option stays unset and is not an empty
  // text.
  EXPECT_EQ(serve::parseServeOptions({}).options.publicUrl, std::nullopt);
  // Each row breaks one thing, among them the scheme, a missing host, ports 0 and 65536, a user
  // name, a query, a fragment, characters not allowed in the path, an escape that is not hex and a
  // step up with "..". The last one is at fault for its length alone: 23 characters and 190 more
  // make 213.
  for (const std::string& bad : std::vector<std::string>{"", "school.example", "ftp://school.example/", "https://", "https:///room1", "https://school.example:0/",
        "https://school.example:65536/", "https://school.example:x/", "https://user@school.example/",
        "https://school.example/room1?x=1", "https://school.example/#token", "https://school.example/a b",
        "https://school.example/\"><script>", "https://school.example/a;Domain=evil/", "https://school.example/a,b/", "https://school.example/%zz", "https://school.example/../teacher",
        "https://-school.example/", "https://[not:v6]/", "javascript:alert(1)", "https://school.example/" + std::string(190, 'a')}) {
    const auto parsed = serve::parseServeOptions({"--public-url", bad});
    EXPECT_TRUE(parsed.error.starts_with("--public-url needs ")) << bad << ": " << parsed.error;
  }
}

TEST(PageHello, opensOrAttachesWithASeatAndLeavesOutASeatThatIsNone) {
  // A malformed seat doesn't spoil the hello: it is read, with an empty seat. Only an unknown
  // first word makes the whole text unread, and case counts there, as NEW shows. "attach " is read
  // with an empty id, which is not the same as no id.
  const struct {
    std::string text;
    bool read;
    std::optional<std::string> attachId;
    std::string seat;
  } cases[] = {
      {"new", true, std::nullopt, ""},
      {"new seat=PC07", true, std::nullopt, "PC07"},
      {"attach 0123abcd", true, "0123abcd", ""},
      {"attach 0123abcd seat=room-2-pc-16", true, "0123abcd", "room-2-pc-16"},
      {"new seat=0123456789ABCDEFG", true, std::nullopt, ""},
      {"new seat=", true, std::nullopt, ""},
      {"new seat=PC 07", true, std::nullopt, ""},
      {"new seat=<b>", true, std::nullopt, ""},
      {"new seat=P\xc3\x89", true, std::nullopt, ""},
      {"attach  seat=PC07", true, "", "PC07"},
      {"attach ", true, "", ""},
      {"newseat=PC07", false, std::nullopt, ""},
      {"seat=PC07", false, std::nullopt, ""},
      {"NEW", false, std::nullopt, ""},
      {"", false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto hello = serve::readPageHello(c.text);
    // Ends the test on a mismatch, since the lines below read through hello.
    ASSERT_EQ(hello.has_value(), c.read) << c.text;
    if (!hello) continue;
    // Compares two optionals, so an empty id and no id at all count as different.
    EXPECT_EQ(hello->attachId, c.attachId) << c.text;
    EXPECT_EQ(hello->seat, c.seat) << c.text;
  }
}

TEST(PageHello, asksForTheDevicesLessonWithItsTokenAndLeavesOutATokenThatIsNone) {
  using Word = serve::PageHello::Word;
  // The form a device token must have: 32 hex digits in lower case. The rows below use it whole,
  // one digit short, one too long and in upper case.
  const std::string token = "00112233445566778899aabbccddeeff";
  // A row without a word expects the text to be refused. A malformed device is only left out, as a
  // seat is, and the two may come in either order. A doubled space after "ask" refuses the whole
  // text, since what follows the word is then not a known field.
  const struct {
    std::string text;
    std::optional<Word> word;
    std::string seat;
    std::string device;
  } cases[] = {
      {"ask device=" + token, Word::ask, "", token},
      {"continue seat=PC07 device=" + token, Word::resume, "PC07", token},
      {"replace device=" + token + " seat=PC07", Word::replace, "PC07", token},
      {"new device=" + token, Word::newLesson, "", token},
      {"ask", Word::ask, "", ""},
      {"new device=" + token.substr(1), Word::newLesson, "", ""},
      {"new device=" + token + "0", Word::newLesson, "", ""},
      {"new device=00112233445566778899AABBCCDDEEFF", Word::newLesson, "", ""},
      {"new device=" + token + " x", Word::newLesson, "", ""},
      {"new device=../../etc/passwd", Word::newLesson, "", ""},
      {"new device=", Word::newLesson, "", ""},
      {"ask  device=" + token, std::nullopt, "", ""},
      {"continue " + token, std::nullopt, "", ""},
      {"ASK", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    const auto hello = serve::readPageHello(c.text);
    ASSERT_EQ(hello.has_value(), c.word.has_value()) << c.text;
    if (!hello) continue;
    // The check above makes sure c.word holds a value here, as both are set or both are empty.
    EXPECT_EQ(hello->word, *c.word) << c.text;
    // Only an attach carries an id; these words leave it unset.
    EXPECT_EQ(hello->attachId, std::nullopt) << c.text;
    EXPECT_EQ(hello->seat, c.seat) << c.text;
    EXPECT_EQ(hello->device, c.device) << c.text;
  }
  const auto attach = serve::readPageHello("attach 0123abcd device=" + token);
  ASSERT_TRUE(attach);
  EXPECT_EQ(attach->word, Word::attach);
  EXPECT_EQ(attach->attachId, "0123abcd");
  EXPECT_EQ(attach->device, token);
  // Kept as a digest, which tells nothing of the token.
  EXPECT_EQ(serve::deviceDigest(token).size(), 64u);
  EXPECT_EQ(serve::deviceDigest(token).find(token), std::string::npos);
  // The two tokens differ in their first digit alone, 0 against 1.
  EXPECT_NE(serve::deviceDigest(token), serve::deviceDigest("10112233445566778899aabbccddeeff"));
}

// A page names its lesson in the upgrade's protocols: only well-formed values, each named once, count.
TEST(PageHello, inTheUpgradeNamesTheLessonTheDeviceAndTheSeatOnlyWhenWellFormed) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::string token = "00112233445566778899aabbccddeeff";
  // The named and hello flags follow their own protocol names and don't depend on the values. A
  // malformed value is dropped alone, so a device two digits short leaves the lesson in place. A
  // lesson given twice counts as none, even when both are the same, and names must match whole and
  // in lower case.
  const struct {
    std::string offered;
    bool named;
    bool hello;
    std::string lessonId;
    std::string device;
    std::string seat;
  } cases[] = {
      {"velmora-named, velmora-hello, lesson." + id + ", device." + token + ", seat.PC07", true, true, id, token, "PC07"},
      {"velmora-hello,lesson." + id, false, true, id, "", ""},
      {"velmora-named", true, false, "", "", ""},
      {"", false, false, "", "", ""},
      {"velmora-named, lesson." + id.substr(1), true, false, "", "", ""},
      {"velmora-named, lesson." + id + "0", true, false, "", "", ""},
      {"velmora-named, lesson.0123456789ABCDEF0123456789ABCDEF", true, false, "", "", ""},
      {"velmora-named, lesson." + id + ", lesson." + id, true, false, "", "", ""},
      {"velmora-named, lesson." + id + ", lesson.ffffffffffffffffffffffffffffffff", true, false, "", "", ""},
      {"velmora-named, lesson.", true, false, "", "", ""},
      {"velmora-named, lesson.../../etc/passwd", true, false, "", "", ""},
      {"velmora-named, device." + token.substr(2) + ", lesson." + id, true, false, id, "", ""},
      {"velmora-named, seat.PC 07, seat.", true, false, "", "", ""},
      {"velmora-named, seat.0123456789ABCDEFG", true, false, "", "", ""},
      {"VELMORA-NAMED, Lesson." + id, false, false, "", "", ""},
      {"velmora-namedx, velmora-wall, bearer." + token, false, false, "", "", ""},
  };
  for (const auto& c : cases) {
    serve::Request request;
    // The offers travel in one header field of the upgrade request, divided by commas with or
    // without a space, so the test needs no real connection.
    request.set(boost::beast::http::field::sec_websocket_protocol, c.offered);
    const serve::OfferedProtocols offered = serve::readOfferedProtocols(request);
    EXPECT_EQ(offered.named, c.named) << c.offered;
    EXPECT_EQ(offered.hello, c.hello) << c.offered;
    EXPECT_EQ(offered.lessonId, c.lessonId) << c.offered;
    EXPECT_EQ(offered.device, c.device) << c.offered;
    EXPECT_EQ(offered.seat, c.seat) << c.offered;
  }
  // Unlike the row with an empty offer, this request has no such field at all.
  EXPECT_FALSE(serve::readOfferedProtocols(serve::Request{}).named) << "no protocols offered at all";
}

// What the page is told, as its page.js reads it: each text escaped, a kept lesson before how it ended.
TEST(PageProtocol, tellsThePageItsNewsAsJson) {
  using Kind = serve::LessonEnding::Kind;
  EXPECT_EQ(serve::lessonNews("0123abcd"), R"({"lesson":"0123abcd"})");
  // Only the two values that the news carries are set; the rest of the snapshot stays at its
  // defaults.
  serve::LessonSnapshot waiting;
  waiting.loginName = "K\"AV";
  waiting.itemNumber = 14;
  EXPECT_EQ(serve::waitingNews(&waiting), R"({"waiting":{"loginName":"K\"AV","itemNumber":14}})");
  // A null pointer stands for no waiting lesson, and the page gets a JSON null instead of an
  // object.
  EXPECT_EQ(serve::waitingNews(nullptr), R"({"waiting":null})");
  EXPECT_EQ(serve::refusalNews("too many new lessons"), R"({"refused":"too many new lessons"})");
  EXPECT_EQ(serve::refusalNews("a \"b\""), R"({"refused":"a \"b\""})");
  EXPECT_EQ(serve::takenOverNews(true), R"({"takenOver":true})");
  EXPECT_EQ(serve::takenOverNews(false), R"({"takenOver":false})");
  EXPECT_EQ(serve::replacedNews(), R"({"replaced":true})");
  // The second value, true when the server stopped, goes before everything else: the row with kind
  // failed and report "disk" sends neither. Only a failure with that flag off sends its report and
  // explanation, with the line break escaped.
  const struct {
    serve::LessonEnding ending;
    std::string news;
  } endings[] = {
      {{Kind::finished, false, "", "", std::nullopt}, R"({"ended":"finished"})"},
      {{Kind::cutOff, false, "", "", std::nullopt}, R"({"ended":"cut off"})"},
      {{Kind::cutOff, true, "", "", std::nullopt}, R"({"serverStopped":true})"},
      {{Kind::failed, true, "disk", "", std::nullopt}, R"({"serverStopped":true})"},
      {{Kind::failed, false, "DISK FULL\n\"M:\"", "The drive is full.", std::nullopt},
       R"({"ended":"failed","report":"DISK FULL\u000a\"M:\"","explanation":"The drive is full."})"},
  };
  for (const auto& c : endings) EXPECT_EQ(serve::endingNews(c.ending), c.news) << c.news;
}

TEST(JsonFlatObject, readsStringsAndStringArraysAndRefusesEverythingElse) {
  // Spaces around the object and around a colon are allowed.
  const auto read = serve::jsonFlatObject(R"( {"keys": ["3", "Enter"], "stage" : "teacherMenu", "none": []} )");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("keys").strings, (std::vector<std::string>{"3", "Enter"}));
  EXPECT_EQ(read->at("stage").text, "teacherMenu");
  // A text value leaves strings unset, while the empty array under "none" gives a list with
  // nothing in it, so a caller can tell the two kinds apart.
  EXPECT_EQ(read->at("stage").strings, std::nullopt);
  EXPECT_EQ(read->at("none").strings, std::vector<std::string>{});
  EXPECT_TRUE(serve::jsonFlatObject("{}"));
  // Numbers, nested objects and arrays, a key given twice, a comma at the end, a missing colon, a
  // bare key, anything after the object, and half a surrogate pair are refused. The 5000 braces
  // must be refused too, without the reader following them all the way down.
  for (const std::string& bad : std::vector<std::string>{"", "[]", R"({"a":1})", R"({"a":["x",1]})", R"({"a":{"b":"c"}})", R"({"a":"x","a":"y"})",
                                R"({"a":"x",})", R"({"a" "x"})", R"({a:"x"})", R"({"a":"x"} {})", R"({"a":[["x"]]})",
                                std::string(5000, '{'), R"({"a":"\ud800"})"}) {
    EXPECT_FALSE(serve::jsonFlatObject(bad)) << bad;
  }
}

// The three finder patterns of a QR code: a dark ring, a light ring and a dark 3 x 3 core.
bool finderAt(const serve::JoinCode& code, int top, int left) {
  for (int row = 0; row < 7; ++row) {
    for (int column = 0; column < 7; ++column) {
      // The distance from the centre, counted in square rings: 0 and 1 are the core, 2 the light
      // ring and 3 the dark edge. Row 1, column 4 gives max(2, 1) = 2, so that module must be
      // light.
      const int ring = std::max(std::abs(row - 3), std::abs(column - 3));
      if (code.darkAt(top + row, left + column) != (ring != 2)) return false;
    }
  }
  return true;
}

TEST(JoinCode, isAQrCodeOfTheAddressAndItsJsonHoldsEveryModule) {
  const serve::JoinCode code = serve::joinCode("http://classroom-pc:8040/");
  // 21 is the side of the smallest QR code, version 1: 17 + 4. The test ends here if the code is
  // smaller, as the corners below are counted back from its side.
  ASSERT_GE(code.size, 21);
  EXPECT_EQ((code.size - 17) % 4, 0) << "a QR code's side is 17 + 4 times its version";
  // The patterns sit in three corners, top left, top right and bottom left, each 7 modules wide.
  EXPECT_TRUE(finderAt(code, 0, 0));
  EXPECT_TRUE(finderAt(code, 0, code.size - 7));
  EXPECT_TRUE(finderAt(code, code.size - 7, 0));
  // 23 + 150 + 1 = 174 characters, against 25 in the first address.
  EXPECT_GT(serve::joinCode("https://school.example/" + std::string(150, 'r') + "/").size, code.size)
      << "a longer address takes a larger code";

  // The address is passed apart from the code and need not be the one encoded, so a quote can be
  // put in to check the escaping.
  const std::string json = serve::joinJson("http://a/\"", code);
  // The first row begins with seven dark modules, the top edge of the finder pattern, written as
  // 1s.
  EXPECT_TRUE(json.starts_with(R"({"address":"http://a/\"","qr":{"size":)" + std::to_string(code.size) + R"(,"rows":["1111111)"))
      << json;
  std::size_t rows = 0;
  // Starts at the first row's opening quote and steps over one row at a time: its modules, two
  // quotes and a comma, so size + 3. After the last row the step passes the closing bracket and
  // lands on a brace, which ends the count. A row of another length would throw the steps off and
  // give a wrong count.
  for (std::size_t at = json.find("[\"") + 1; at < json.size() && json[at] == '"'; at += code.size + 3) ++rows;
  EXPECT_EQ(rows, static_cast<std::size_t>(code.size));
  // An empty code still gives whole JSON, with size 0 and no rows.
  EXPECT_EQ(serve::joinJson("x", {}), R"({"address":"x","qr":{"size":0,"rows":[]}})");
}

}  // namespace

namespace {

// The smallest useful set: a # line that gives the title, then one item whose last field is the
// choice, 1 or 2.
const char* const goodSet = "# Week 3\nA ..... B. | C | D | 1\n";

// The sets a teacher adds from the wall: names that lead nowhere else, a text as long as a set
// file may be, one set of a name, kept in the state folder for the next start.
TEST(ItemShelf, addsAWellNamedSetAndKeepsItForTheNextStart) {
  velmora_test::ScratchFolder state("velmora-shelf");
  // Not made here: the shelf has to make it when it first keeps a set.
  const auto folder = state.path() / "items";
  const auto given = exercise::readItemSet("# Given\nE ..... F. | G | H | 2\n", "given.items").set;
  {
    // Lives in this block only, so that the second shelf below, on the same folder, stands for the
    // next start.
    serve::ItemShelf shelf({given}, folder);
    EXPECT_EQ(shelf.choice(), given) << "the setting's first set to start with";
    // Path separators, an empty name, a hyphen or a dot in front, a space, a letter outside ASCII
    // and a line break. Each is refused with exactly one fault, though the text itself is good.
    for (const char* hostile : {"../evil", "a/b", "", "-rf", ".items", "week 3", "wëek", "x\ny"}) {
      const auto added = shelf.add(hostile, goodSet);
      EXPECT_FALSE(added.set) << hostile;
      EXPECT_EQ(added.faults.size(), 1u) << hostile;
    }
    EXPECT_FALSE(shelf.add(std::string(41, 'a'), goodSet).set) << "a name of at most 40";
    // One byte more than a set file may have.
    EXPECT_FALSE(shelf.add("big", std::string(exercise::itemSetBytesMost + 1, '#')).set);
    // The name gets its .items ending before it is compared, so "given" meets the setting's
    // given.items and can't replace it.
    EXPECT_EQ(shelf.add("given", goodSet).faults,
              std::vector<std::string>{"given.items is a set of the classroom's setting; give another name"});
    EXPECT_EQ(shelf.add("week3", "A ..... B. | C | D | 3\n").faults,
              std::vector<std::string>{"line 1: the choice is \"3\", not 1 or 2"});
    const auto added = shelf.add("week3", goodSet);
    ASSERT_TRUE(added.set);
    EXPECT_EQ(added.set->name, "week3.items");
    // Must hold before the next line reads through choice(), which is null when no set is chosen.
    ASSERT_TRUE(shelf.choose("week3.items"));
    EXPECT_EQ(shelf.choice()->title, "Week 3");
    // A name that already ends in .items is taken as it is, so this replaces the set added as
    // "week3".
    ASSERT_TRUE(shelf.add("week3.items", "# Week 3 again\nA ..... B. | C | D | 2\n").set) << "replaced";
    EXPECT_EQ(shelf.choice()->title, "Week 3 again") << "the choice follows the set of that name";
    EXPECT_FALSE(shelf.choose("nothing.items"));
    // The empty name is a valid choice and means no set, unlike an unknown name, which is refused.
    EXPECT_TRUE(shelf.choose(""));
    EXPECT_EQ(shelf.choice(), nullptr) << "the built-in table";
  }
  // Lists all that is under the state folder: the one set accepted, under one name, and nothing
  // left over from the refused ones.
  EXPECT_EQ(velmora_test::pathsUnder(state.path()), (std::vector<std::string>{"items", "items/week3.items"}));
  struct stat status {};
  ASSERT_EQ(::stat((folder / "week3.items").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Given no sets of the setting, so the one it lists can only come from the folder, and its title
  // shows that the replacement was kept.
  serve::ItemShelf again({}, folder);
  ASSERT_EQ(again.sets().size(), 1u);
  EXPECT_EQ(again.sets().front()->title, "Week 3 again");
  EXPECT_EQ(again.choice(), nullptr);
}

}  // namespace
