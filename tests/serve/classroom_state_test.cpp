// What a classroom keeps and reads besides its lessons: its state folder, the
// teacher's password, its setting file and its options, the session cookie.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "scratch_folder.h"
#include "serve/journal/state_folder.h"
#include "serve/net/page_protocol.h"
#include "serve/room_settings.h"
#include "serve/serve_options.h"
#include "serve/teacher/session_cookie.h"
#include "serve/teacher/teacher_password.h"
#include "serve/teacher/teacher_sessions.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A quick cost, so that the table below takes milliseconds; the kept line says which cost it was made with.
constexpr serve::ScryptCost cheap{.n = 1024, .r = 8, .p = 1};

// Each test gets a fresh scratch folder. The tests that walk through a table of cases also empty
// and remake that folder after each case, so every case may create the same file name again.
class Folder : public testing::Test {
 public:
  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // mode changes. The mode is set with chmod because one given at creation would be cut down by
  // the umask, and a case that needs 0666 could then get 0644. An existing file is emptied first,
  // which lets a loop reuse one path.
  void write(const fs::path& file, const std::string& text, mode_t mode = 0600) {
    std::ofstream(file) << text;
    chmod(file.c_str(), mode);
  }
  // Uses lstat, so a symbolic link is reported as itself and not as its target. The mask drops the
  // file type and keeps the permission, setuid, setgid and sticky bits. A missing path gives 0,
  // which matches none of the modes expected below, so an absent file fails the check.
  static mode_t modeOf(const fs::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
  }
  velmora_test::ScratchFolder scratch{"velmora-state"};
  // Must stay below scratch: members are initialised in the order they are declared, and this one
  // reads scratch's path.
  const fs::path folder = scratch.path();
};

// Builds the inputs of the folder choice with a made-up environment, so the result does not depend
// on the variables of the machine that runs the test. A name that is absent from the map reads as
// unset, while one mapped to an empty string reads as set but empty; the HOME case below relies on
// that difference.
serve::StateSources sources(std::optional<fs::path> option, std::optional<std::string> room,
                            std::map<std::string, std::string> environment) {
  // The lambda copies the map, because the returned sources are kept in tables and asked long
  // after the argument is gone.
  return {std::move(option), std::move(room), "/var/lib/velmora-serve",
          [environment](const char* name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
          },
          "t"};
}

TEST(StateFolder, isTheOptionThenTheServicesThenTheClassroomsThenTheUsers) {
  // STATE_DIRECTORY may list several folders separated by colons, as systemd does for a unit with
  // more than one. The second case expects the first entry alone, /var/lib/velmora-serve/room2,
  // and also shows that this variable wins over the room1 asked for.
  const std::map<std::string, std::string> everything{{"STATE_DIRECTORY", "/var/lib/velmora-serve/room2:/var/lib/other"},
                                                      {"XDG_STATE_HOME", "/home/t/.state"},
                                                      {"HOME", "/home/t"}};
  // Each case takes away the source that won before it, so the next one in line has to answer. The
  // last gives relative values for STATE_DIRECTORY and XDG_STATE_HOME: both are passed over, and
  // the choice falls through to HOME.
  const struct {
    const char* what;
    serve::StateSources sources;
    std::string folder;
  } cases[] = {
      {"the option over all", sources("/srv/state", "room1", everything), "/srv/state"},
      {"the unit's own StateDirectory=", sources({}, "room1", everything), "/var/lib/velmora-serve/room2"},
      {"a classroom outside a unit", sources({}, "room1", {{"HOME", "/home/t"}}), "/var/lib/velmora-serve/room1"},
      {"the user's state home", sources({}, {}, {{"XDG_STATE_HOME", "/home/t/.state"}, {"HOME", "/home/t"}}),
       "/home/t/.state/velmora-serve"},
      {"the home folder's default", sources({}, {}, {{"HOME", "/home/t"}}), "/home/t/.local/state/velmora-serve"},
      {"only absolute paths count", sources({}, {}, {{"STATE_DIRECTORY", "x"}, {"XDG_STATE_HOME", "s"}, {"HOME", "/h"}}),
       "/h/.local/state/velmora-serve"},
  };
  for (const auto& c : cases) {
    const serve::StateFolder chosen = serve::chooseStateFolder(c.sources);
    EXPECT_EQ(chosen.refusal, "") << c.what;
    EXPECT_EQ(chosen.path, fs::path(c.folder)) << c.what;
  }
  // An empty HOME counts as no home folder. The choice then ends in a refusal and not in a path
  // relative to the working directory.
  const serve::StateFolder nowhere = serve::chooseStateFolder(sources({}, {}, {{"HOME", ""}}));
  EXPECT_EQ(nowhere.refusal, "there is no home folder to keep the state folder in: give --state-dir DIR");
}

// The hint names the command as the administrator types it: from a shell of their own, as the
// service's account, with the folder named where the plain command would find another.
TEST(StateFolder, namesThePasswordCommandAsTheAdministratorRunsIt) {
  // Stands for a server started as a unit: the folder comes from STATE_DIRECTORY and the account
  // is the service's. The expected commands of these cases begin with sudo -u, those of the other
  // cases do not.
  const auto service = [](std::optional<std::string> room, const char* folder) {
    serve::StateSources given = sources({}, std::move(room), {{"STATE_DIRECTORY", folder}, {"HOME", "/root"}});
    given.account = "velmora-serve";
    return given;
  };
  // The folder is named only where the rest of the command would not lead back to it. With --room
  // room1 the plain command finds /var/lib/velmora-serve/room1 by itself, so nothing is added;
  // without a room it would look in a home folder, so --state-dir appears.
  const struct {
    const char* what;
    serve::StateSources sources;
    std::string command;
  } cases[] = {
      {"a classroom's unit", service("room1", "/var/lib/velmora-serve/room1"),
       "sudo -u velmora-serve velmora-serve --room room1 --set-teacher-password"},
      {"the one-classroom unit", service({}, "/var/lib/velmora-serve"),
       "sudo -u velmora-serve velmora-serve --state-dir /var/lib/velmora-serve --set-teacher-password"},
      {"a unit whose folder is not the classroom's", service("room1", "/srv/state dir"),
       "sudo -u velmora-serve velmora-serve --room room1 --state-dir '/srv/state dir' --set-teacher-password"},
      {"the user's own server", sources({}, {}, {{"HOME", "/home/t"}}), "velmora-serve --set-teacher-password"},
      {"a classroom from a shell", sources({}, "room2", {{"HOME", "/home/t"}}),
       "velmora-serve --room room2 --set-teacher-password"},
      {"a folder of the command line", sources("/srv/it's", {}, {{"HOME", "/home/t"}}),
       "velmora-serve --state-dir '/srv/it'\\''s' --set-teacher-password"},
  };
  // The command is meant to be pasted into a shell, so a path with a blank is put in single
  // quotes. A quote inside the path closes the quoting, follows as an escaped quote and opens it
  // again: /srv/it's becomes '/srv/it'\''s'.
  for (const auto& c : cases) EXPECT_EQ(serve::chooseStateFolder(c.sources).passwordCommand, c.command) << c.what;
}

TEST_F(Folder, aStateFolderIsMadeForItsOwnerAloneAndRefusedWhenOthersCouldReachIt) {
  // The last value, true, lets the missing folders above be made as well. The cases further down
  // leave it out, which is why a state folder inside a missing one is refused there.
  const serve::StateFolder made = serve::readyStateFolder({folder / "home" / ".local" / "state" / "velmora-serve", {}, true});
  ASSERT_EQ(made.refusal, "");
  EXPECT_EQ(modeOf(made.path), 0700u);
  EXPECT_EQ(modeOf(folder / "home" / ".local"), 0700u) << "the folders above it too, as the XDG base directories ask";
  EXPECT_EQ(serve::readyStateFolder(made).refusal, "") << "kept from start to start";

  // The two open folders get their mode a second time through chmod, since mkdir's mode is reduced
  // by the umask: under 077 a folder asked for as 0750 would come out as 0700 and be accepted. The
  // mode 01777 shows that the sticky bit does not make up for access by others. The dangling link
  // must be reported as a link, not taken for a missing folder that could be made.
  const struct {
    const char* name;
    std::function<fs::path(Folder&)> make;
    std::string reason;
  } cases[] = {
      {"a link to a good folder", [](Folder& t) { mkdir((t.folder / "real").c_str(), 0700); fs::create_symlink(t.folder / "real", t.folder / "s"); return t.folder / "s"; }, "is a symbolic link"},
      {"a dangling link", [](Folder& t) { fs::create_symlink(t.folder / "nowhere", t.folder / "s"); return t.folder / "s"; }, "is a symbolic link"},
      {"a file", [](Folder& t) { t.write(t.folder / "s", ""); return t.folder / "s"; }, "is not a folder"},
      {"a FIFO", [](Folder& t) { mkfifo((t.folder / "s").c_str(), 0600); return t.folder / "s"; }, "is not a folder"},
      {"open to its group", [](Folder& t) { mkdir((t.folder / "s").c_str(), 0750); chmod((t.folder / "s").c_str(), 0750); return t.folder / "s"; }, "may be opened by others: make it mode 0700"},
      {"open to everybody", [](Folder& t) { mkdir((t.folder / "s").c_str(), 0777); chmod((t.folder / "s").c_str(), 01777); return t.folder / "s"; }, "may be opened by others"},
      {"in a missing folder, not the home folder's", [](Folder& t) { return t.folder / "missing" / "s"; }, "cannot be made: No such file or directory"},
  };
  for (const auto& c : cases) {
    const fs::path path = c.make(*this);
    // No leave to make parent folders is given here, so the path has to pass as it stands or be
    // made directly inside an existing folder.
    const serve::StateFolder refused = serve::readyStateFolder({path, {}});
    // A position of 0 means that the refusal starts with these words, so the administrator reads
    // which folder is meant before the reason.
    EXPECT_EQ(refused.refusal.find("the state folder " + path.string() + " "), 0u) << c.name << ": " << refused.refusal;
    EXPECT_NE(refused.refusal.find(c.reason), std::string::npos) << c.name << ": " << refused.refusal;
    EXPECT_EQ(refused.refusal.find('\n'), std::string::npos) << "one line";
    // Clears whatever the case left, so that the next one can create s again. Removal does not
    // follow symbolic links, so a link case loses only the link itself.
    fs::remove_all(folder);
    fs::create_directory(folder);
  }
  // Only root can give a folder to another account, so this part is skipped for ordinary users.
  // The mode is a correct 0700, which leaves the owner as the only ground for refusal. The
  // account's name differs between systems, so the checks stop just before it.
  if (geteuid() == 0) {
    mkdir((folder / "theirs").c_str(), 0700);
    ASSERT_EQ(chown((folder / "theirs").c_str(), 65534, 65534), 0);
    const std::string refusal = serve::readyStateFolder({folder / "theirs", {}}).refusal;
    EXPECT_NE(refusal.find("belongs to the account "), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(": run velmora-serve as that account (sudo -u "), std::string::npos) << refusal;
  }
}

TEST_F(Folder, thePasswordIsKeptAsASaltedHashThatOnlyThePasswordMatches) {
  // The literal is split after \xa4 because a hex escape takes in every hex digit that follows:
  // the c of "ck" would become part of it.
  const std::string line = serve::hashPassword("Bl\xc3\xa4" "ck board", cheap);
  EXPECT_TRUE(line.starts_with("velmora-scrypt 1024 8 1 ")) << line;
  EXPECT_EQ(line.find("board"), std::string::npos);
  EXPECT_NE(serve::hashPassword("Bl\xc3\xa4" "ck board", cheap), line) << "a new salt every time";
  EXPECT_TRUE(serve::passwordMatches("Bl\xc3\xa4" "ck board", line));
  // The fixed beginning "velmora-scrypt 1024 8 1 " is 24 characters long, the salt fills the next
  // 32, a blank stands at 56 and the hash starts at 57. A different cost in the cheap constant,
  // such as 16384, would shift these positions.
  const std::string salt = line.substr(24, 32);
  const std::string hash = line.substr(57);
  // Near misses: another case, a trailing blank, one letter short, and nothing at all. The blank
  // shows that the password is compared as typed, without trimming.
  for (const std::string& wrong : {std::string("bl\xc3\xa4" "ck board"), std::string("Bl\xc3\xa4" "ck board "),
                                   std::string("Bl\xc3\xa4" "ck boar"), std::string()})
    EXPECT_FALSE(serve::passwordMatches(wrong, line)) << wrong;
  // The right password is tried against each damaged line, so only the line can be the cause of
  // the refusal. scrypt needs a power of two as its first number, which rules out 1000, and a last
  // number of at least 1. It uses about 128 * n * r bytes, so 4194304 and 64 would ask for 32 GiB.
  // The letter g is no hex digit.
  for (const std::string& damaged : {
           std::string(), line.substr(0, line.size() - 1), line + " more", "velmora-scrypt 1000 8 1 " + salt + " " + hash,
           "velmora-scrypt 1024 8 1 " + salt + " " + std::string(64, 'g'),
           "other-scrypt 1024 8 1 " + salt + " " + hash,
           // More memory than a server should spend on one sign-in, whoever wrote the file.
           "velmora-scrypt 4194304 64 1 " + salt + " " + hash,
           "velmora-scrypt 1024 8 0 " + salt + " " + hash})
    EXPECT_FALSE(serve::passwordMatches("Bl\xc3\xa4" "ck board", damaged)) << damaged;

  // A missing file gives neither a line nor an error. That keeps "not set yet" apart from a file
  // that exists but is refused, where the error is filled in.
  EXPECT_EQ(serve::readKeptPassword(folder).line, std::nullopt) << "none set yet";
  EXPECT_EQ(serve::readKeptPassword(folder).error, "");
  ASSERT_EQ(serve::keepPassword(folder, line), "");
  EXPECT_EQ(modeOf(folder / "teacher-password"), 0600u);
  EXPECT_EQ(serve::readKeptPassword(folder).line, line);
  // Counts the entries of the folder: teacher-password must be the only one, so a helper file used
  // while writing would show up here.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing left beside it";
}

TEST_F(Folder, aKeptPasswordThatCannotBeTrustedLetsNobodyIn) {
  const std::string line = serve::hashPassword("chalk and board", cheap);
  // The link and the group-readable file both hold a valid line, so they are refused for what they
  // are and not for their content. The plain password is refused because it lacks the form of a
  // kept line. The first 40 characters of a line end in the middle of the salt.
  const struct {
    const char* name;
    std::function<void(Folder&)> make;
    std::string reason;
  } cases[] = {
      {"a link to a kept password", [&](Folder& t) { t.write(t.folder / "real", line); fs::create_symlink(t.folder / "real", t.folder / "teacher-password"); }, "is a symbolic link"},
      {"readable by the group", [&](Folder& t) { t.write(t.folder / "teacher-password", line, 0640); }, "may be read by others: make it mode 0600"},
      {"a folder", [](Folder& t) { fs::create_directory(t.folder / "teacher-password"); }, "is not a regular file"},
      {"a FIFO", [](Folder& t) { mkfifo((t.folder / "teacher-password").c_str(), 0600); }, "is not a regular file"},
      {"the password itself", [](Folder& t) { t.write(t.folder / "teacher-password", "chalk and board"); }, "holds no password"},
      {"cut short", [&](Folder& t) { t.write(t.folder / "teacher-password", line.substr(0, 40)); }, "holds no password"},
  };
  for (const auto& c : cases) {
    c.make(*this);
    const serve::KeptPassword kept = serve::readKeptPassword(folder);
    // A refused file must give no line along with its error, so a caller that looks at the line
    // alone still has nothing to compare a password with.
    EXPECT_EQ(kept.line, std::nullopt) << c.name;
    EXPECT_NE(kept.error.find(c.reason), std::string::npos) << c.name << ": " << kept.error;
    fs::remove_all(folder);
    fs::create_directory(folder);
  }
  // With the state folder gone, keeping a password fails with the system's reason. keepPassword
  // does not make the folder; that is left to readyStateFolder.
  fs::remove_all(folder);
  EXPECT_NE(serve::keepPassword(folder, line).find("cannot be written: No such file or directory"), std::string::npos);
}

TEST_F(Folder, aClassroomsSettingFileGivesItsOptionsOrNamesTheLineAtFault) {
  const fs::path file = folder / "room1.conf";
  // The text mixes what a hand-edited file may hold: a comment, an empty line, blanks around the
  // equals sign, an indented line and a Windows line end. The drive line has two equals signs and
  // must be split at the first, giving the name drive and the value M=/srv/school/m.
  write(file,
        "# Room 1, first floor\n"
        "\n"
        "listen = 127.0.0.1:8041\n"
        "public-url=https://velmora.school.example/room1/\n"
        "  drive=M=/srv/school/m  \r\n"
        "max-lessons=30\n",
        0644);
  const serve::RoomSettings settings = serve::readRoomSettings(file);
  ASSERT_EQ(settings.error, "");
  // Each setting becomes one argument in the --name=value form, in the order of the file, so the
  // file and the command line go through the same parser.
  EXPECT_EQ(settings.arguments, (std::vector<std::string>{"--listen=127.0.0.1:8041",
                                                          "--public-url=https://velmora.school.example/room1/",
                                                          "--drive=M=/srv/school/m", "--max-lessons=30"}));
  // The command line comes after the file and has the last word.
  std::vector<std::string> both = settings.arguments;
  // Appending is what gives the command line its precedence, since a later option replaces an
  // earlier one. Port 9000 therefore wins over 8041, while the limit of 30 lessons, which is not
  // repeated, stays.
  both.insert(both.end(), {"--listen", "127.0.0.1:9000"});
  const serve::ParsedServeOptions parsed = serve::parseServeOptions(both);
  EXPECT_EQ(parsed.options.listenPort, 9000);
  EXPECT_EQ(parsed.options.maxLessons, 30u);

  const struct {
    const char* what;
    std::string text;
    mode_t mode;
    std::string error;
  } wrong[] = {
      {"an unknown name", "listen=127.0.0.1:8041\nport=8041\n", 0644, file.string() + ", line 2: names no setting of a classroom: 'port'"},
      {"another classroom", "room=room2\n", 0644, ", line 1: names no setting of a classroom: 'room'"},
      {"a command", "set-teacher-password=yes\n", 0644, ", line 1: names no setting"},
      {"help", "help=1\n", 0644, ", line 1: names no setting"},
      {"no value", "listen=\n", 0644, ", line 1: --listen needs ADDR:PORT"},
      {"no equals sign", "\n\nlisten 127.0.0.1:8041\n", 0644, ", line 3: reads no NAME=VALUE"},
      {"a bad value", "max-lessons=many\n", 0644, ", line 1: --max-lessons needs a whole number"},
      {"a drive no lesson uses", "drive=N=/srv/school/m\n", 0644, ", line 1: --drive 'N=/srv/school/m' maps drive N:"},
      {"a file any account may change", "listen=127.0.0.1:8041\n", 0666, "may be changed by any account: make it mode 0644"},
  };
  for (const auto& c : wrong) {
    write(file, c.text, c.mode);
    const serve::RoomSettings refused = serve::readRoomSettings(file);
    EXPECT_NE(refused.error.find(c.error), std::string::npos) << c.what << ": " << refused.error;
    EXPECT_TRUE(refused.arguments.empty()) << c.what;
  }
  EXPECT_EQ(serve::readRoomSettings(folder / "room9.conf").error,
            "there is no setting file " + (folder / "room9.conf").string() + " for this classroom");
  // Here the path is the scratch folder itself, which exists but cannot be read as a setting file.
  EXPECT_NE(serve::readRoomSettings(folder).error.find("is not a regular file"), std::string::npos);
}

TEST(ServeOptions, nameAClassroomItsPublicAddressAndItsStateFolder) {
  const auto parsed = serve::parseServeOptions({"--room", "room-1_b", "--public-url", "https://school.example:8443/room1",
                                                "--state-dir", "/srv/state", "--set-teacher-password"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.room, "room-1_b");
  EXPECT_EQ(parsed.options.publicUrl, "https://school.example:8443/room1/") << "kept with its closing slash";
  EXPECT_EQ(parsed.options.stateDir, fs::path("/srv/state"));
  EXPECT_TRUE(parsed.options.setTeacherPassword);
  // The site prefix is the path of the public address. It begins and ends with a slash, and is a
  // single slash when the address has no path or none is given.
  EXPECT_EQ(serve::sitePrefix(parsed.options), "/room1/");
  EXPECT_EQ(serve::sitePrefix(serve::parseServeOptions({"--public-url", "http://[::1]:8040"}).options), "/");
  EXPECT_EQ(serve::sitePrefix(serve::parseServeOptions({}).options), "/");
  EXPECT_FALSE(serve::parseServeOptions({}).options.setTeacherPassword);
  // The flags are options of the one table: a value of another option is no flag, and a flag takes no value.
  const auto named = serve::parseServeOptions({"--name", "--page-capitals", "--page-capitals"});
  ASSERT_EQ(named.error, "");
  EXPECT_EQ(named.options.name, "--page-capitals");
  EXPECT_TRUE(named.options.pageCapitals);
  EXPECT_EQ(serve::parseServeOptions({"--set-teacher-password=yes"}).error,
            "unknown option '--set-teacher-password=yes' (try --help)");

  // Besides the empty name, these hold a slash, a dot, a leading dash or a letter outside ASCII,
  // or are too long with 33 characters. Dashes and underscores further in are fine, as room-1_b
  // above shows.
  for (const std::string& room : std::vector<std::string>{"", "../etc", "room/1", "-room", "room.conf", std::string(33, 'a'), "r\xc3\xa4um"})
    EXPECT_TRUE(serve::parseServeOptions({"--room", room}).error.starts_with("--room needs")) << room;
  // Each address breaks one thing: the scheme, the host, a query, a fragment, a blank, a user name
  // or a port above 65535.
  for (const std::string url : {"school.example/room1", "ftp://school.example/", "https://", "https:///room1",
                                 "https://school.example/room1?x=1", "https://school.example/#top", "https://a b/",
                                 "https://user@school.example/", "https://school.example:99999/", "//school.example/"})
    EXPECT_TRUE(serve::parseServeOptions({"--public-url", url}).error.starts_with("--public-url needs")) << url;
  EXPECT_TRUE(serve::parseServeOptions({"--state-dir", ""}).error.starts_with("--state-dir needs"));
}

TEST_F(Folder, aClassroomIsNamedForItsPagesAndMayHaveThemSendCapitals) {
  const fs::path file = folder / "room1.conf";
  write(file, "name = Room 1 (M\xc3\xbcller, first floor)\ncapitals=page\n", 0644);
  const serve::RoomSettings settings = serve::readRoomSettings(file);
  ASSERT_EQ(settings.error, "");
  std::vector<std::string> arguments = settings.arguments;
  // Both --room and --name are now given, so the next check also shows that the name is preferred
  // to the room.
  arguments.insert(arguments.begin(), {"--room", "room1"});
  const serve::ServeOptions fromFile = serve::parseServeOptions(arguments).options;
  EXPECT_EQ(serve::classroomName(fromFile), "Room 1 (M\xc3\xbcller, first floor)");
  EXPECT_TRUE(fromFile.pageCapitals);
  // The command line has the last word; without a name the room's own is shown, without either none.
  arguments.push_back("--capitals=lesson");
  // The file's capitals=page has switched the setting on, so this shows that a later
  // --capitals=lesson can switch it off again, which the bare flag could not do.
  EXPECT_FALSE(serve::parseServeOptions(arguments).options.pageCapitals);
  EXPECT_EQ(serve::classroomName(serve::parseServeOptions({"--room", "room2"}).options), "room2");
  EXPECT_EQ(serve::classroomName(serve::parseServeOptions({}).options), "");
  EXPECT_TRUE(serve::parseServeOptions({"--page-capitals"}).options.pageCapitals);
  EXPECT_FALSE(serve::parseServeOptions({}).options.pageCapitals) << "off unless the classroom says so";

  // The limit lies between 60, accepted below, and 61. Control characters are refused, also the
  // two-byte U+0085, as is text that is not valid UTF-8: the byte ff cannot occur in it, and c3 at
  // the end lacks its second byte.
  for (const std::string& name : std::vector<std::string>{"", std::string(61, 'a'), "Room\n1", "Room\t1", "a\x7f",
                                                           "\xc2\x85", "\xff", "R\xc3"})
    EXPECT_TRUE(serve::parseServeOptions({"--name", name}).error.starts_with("--name needs")) << name;
  EXPECT_EQ(serve::parseServeOptions({"--name", std::string(60, 'a')}).error, "");
  EXPECT_TRUE(serve::parseServeOptions({"--capitals", "yes"}).error.starts_with("--capitals needs"));

  // The pages read it as JSON, whatever the name holds.
  EXPECT_EQ(serve::classroomJson({"Room \"1\" <b>", true}), R"({"name":"Room \"1\" <b>","capitals":"page"})");
  // The defaults still give both fields, so a page can read them without checking whether they are
  // there.
  EXPECT_EQ(serve::classroomJson({}), R"({"name":"","capitals":"lesson"})");
}

TEST(SessionCookie, goesOnlyToTheTeachersRoutesAndNoScriptReadsIt) {
  // The second value of the scope adds Secure, and the path keeps the cookie to the teacher's
  // routes of this one classroom.
  EXPECT_EQ(serve::sessionCookie({"/room1/teacher", true}, "abc", 36000s),
            "velmora-teacher=abc; Path=/room1/teacher; Max-Age=36000; HttpOnly; SameSite=Strict; Secure");
  // An empty value signs the browser out: Max-Age becomes 0 whatever length is passed, here 36000
  // seconds, and the browser drops its cookie. The default scope has the path /teacher and no
  // Secure.
  EXPECT_EQ(serve::sessionCookie({}, "", 36000s), "velmora-teacher=; Path=/teacher; Max-Age=0; HttpOnly; SameSite=Strict");

  // The name must match as a whole, so neither a longer name that begins with it nor one that ends
  // with it counts. The blank after a semicolon may be missing, and a name without an equals sign
  // gives no value.
  const struct {
    std::vector<std::string> cookies;
    std::string value;
  } cases[] = {
      {{}, ""},
      {{"velmora-teacher=abc"}, "abc"},
      {{"a=1; velmora-teacher=abc; b=2"}, "abc"},
      {{"a=1;velmora-teacher=abc"}, "abc"},
      {{"velmora-teacher-x=abc; xvelmora-teacher=def"}, ""},
      {{"a=1", "velmora-teacher=abc"}, "abc"},
      {{"velmora-teacher"}, ""},
  };
  for (const auto& c : cases) {
    serve::Request request;
    // Adds a further Cookie field for each entry where set would replace the one before, so the
    // case with two fields really tests a search through both.
    for (const std::string& cookie : c.cookies) request.insert(boost::beast::http::field::cookie, cookie);
    // The last cookie is printed only if there is one, as back() on an empty vector is undefined.
    EXPECT_EQ(serve::sessionCookieOf(request), c.value) << (c.cookies.empty() ? "" : c.cookies.back());
  }
}

// No value and an empty value are different answers: "password=" and a bare "password" give an
// empty string, while a missing field, a repeated one or a broken percent escape gives nothing.
// The body is split before decoding, so %26 and %3D become an ampersand and an equals sign inside
// the value. The decoded zero byte does not end the string, hence the expected length of 2.
TEST(FormField, isDecodedOnceAndOnlyWhenGivenOnce) {
  const struct {
    std::string body;
    std::optional<std::string> password;
  } cases[] = {
      {"password=chalk", "chalk"},
      {"user=x&password=Bl%C3%A4ck+board%26%3D", "Bl\xc3\xa4" "ck board&="},
      {"password=", ""},
      {"password", ""},
      {"", std::nullopt},
      {"passwords=x", std::nullopt},
      {"password=a&password=b", std::nullopt},
      {"password=%", std::nullopt},
      {"password=%4", std::nullopt},
      {"password=%zz", std::nullopt},
      {"password=%00x", std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(serve::formField(c.body, "password"), c.password) << c.body;
}

TEST(TeacherSessions, lastTheSchoolDayUntilSignedOutAndKeepTheNewestWhenTooMany) {
  // Two sessions at most, so that the limit is reached within a few calls.
  serve::TeacherSessions sessions({.length = 10h, .most = 2});
  // The time is passed in with each call, so the test can move ten hours ahead without waiting.
  const auto morning = serve::TeacherSessions::Clock::now();
  const std::string first = sessions.open(morning);
  EXPECT_EQ(first.size(), 64u);
  EXPECT_TRUE(sessions.valid(first, morning + 9h));
  // The end is exclusive: a session of 10 hours is no longer valid at exactly 10 hours. Asking
  // about that later time must not remove the session, since the same token is expected to be
  // valid again at morning further down.
  EXPECT_FALSE(sessions.valid(first, morning + 10h)) << "the day is over";
  for (const std::string& wrong : {std::string(), first.substr(1), first + "0", std::string(64, '0')})
    EXPECT_FALSE(sessions.valid(wrong, morning)) << wrong;

  // The closed session also gives its place back. After it, first and third fill the two places,
  // and only fourth pushes out first. All were opened at the same moment, so the order of opening
  // has to decide which is the oldest.
  const std::string second = sessions.open(morning);
  sessions.close(second);
  EXPECT_FALSE(sessions.valid(second, morning)) << "signed out";
  EXPECT_TRUE(sessions.valid(first, morning));
  const std::string third = sessions.open(morning);
  const std::string fourth = sessions.open(morning);
  EXPECT_FALSE(sessions.valid(first, morning)) << "the oldest goes";
  EXPECT_TRUE(sessions.valid(third, morning) && sessions.valid(fourth, morning));
}

}  // namespace
