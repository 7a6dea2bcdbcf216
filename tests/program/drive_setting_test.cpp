/*
 * Resolves where drive M: lies from a settings file, an environment lookup and command-line
 * options, and checks either the usable setting or the one-line refusal. The fixture builds a
 * scratch tree of good and bad folders, and its resolve helper writes the file, fills in the
 * scratch path and makes the call, so a case is plain data. Cases in one test share that tree and
 * the file's name, so the file must be removed between them. The later tests put other things than
 * a plain file at that name, or change its mode and owner.
 */
#include "program/drive_setting.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using program::DriveSource;

// A scratch folder with drive folders in every state a setting can name.
class DriveSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folders ready, other and lower can serve as drives, the last with its names in another
    // letter case. The folder halfway lacks SCORES, bare lacks both levels, and filed gets a plain
    // file where SCORES should be.
    for (const char* scores : {"ready/USER_PRG/SCORES", "other/USER_PRG/SCORES", "lower/user_prg/Scores",
                               "halfway/USER_PRG", "bare", "filed/USER_PRG"})
      fs::create_directories(root_ / scores);
    std::ofstream(root_ / "afile") << "x";
    std::ofstream(root_ / "filed" / "USER_PRG" / "SCORES") << "x";
  }

  // "{root}" in a case's text stands for the scratch folder.
  std::string filled(std::string text) const {
    // Searches from the start after each replacement until no mark is left. This ends because the
    // scratch path does not itself contain the mark.
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root_.string());
    return text;
  }

  fs::path settingFile() const { return root_ / "drives"; }

  // Without a value for file nothing is written, and whatever a test has put at the file's name
  // stays there. That differs from an empty text, which makes an empty file.
  program::DriveSetting resolve(std::optional<std::string> file, std::map<std::string, std::string> environment,
                              std::map<char, fs::path> commandLine = {}) {
    // Binary mode keeps a CR LF in a case as it stands, and opening the file this way replaces the
    // text of an earlier call.
    if (file) std::ofstream(settingFile(), std::ios::binary) << filled(*file);
    for (auto& [name, value] : environment) value = filled(value);
    for (auto& [letter, folder] : commandLine) folder = filled(folder.string());
    // The lookup owns a copy of the variables. It returns nothing for a name that is not set but
    // an empty string for one set to nothing, so the resolver can be tested on both.
    const auto lookup = [environment](const char* name) -> std::optional<std::string> {
      const auto found = environment.find(name);
      return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    return program::resolveDrives({settingFile(), lookup, commandLine});
  }

  // Lists the paths below the scratch folder, sorted because directory iteration has no fixed
  // order. Two lists can then be compared to see whether anything was made or removed.
  std::vector<std::string> scratchContents() const {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  velmora_test::ScratchFolder scratch_{"velmora-setting"};
  // Members are initialized in the order of their declaration, so the scratch folder must stand
  // before the path taken from it.
  const fs::path root_ = scratch_.path();
};

// The least environment that gives a default folder, for cases where the variables are not the
// point.
const std::map<std::string, std::string> homeOnly = {{"HOME", "/home/kim"}};

TEST_F(DriveSettingTest, theLastSourceGivenSetsDriveMAndSaysWhichItWas) {
  // The three sources, then the folder that should win, which source it came from and the words
  // that tell the user so.
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::map<std::string, std::string> environment;
    std::map<char, fs::path> commandLine;
    std::string folder;
    DriveSource source;
    std::string setBy;
  };
  // The cases that expect this text put their M= on the third line. Comments and blank lines
  // before it count, so the number matches what an editor shows.
  const std::string fileLine3 = "set by {root}/drives line 3";
  // The order of precedence is the option, then the environment, then the file, then the default.
  // Folders are compared in tidied form: blanks, a CR and a closing slash are dropped, and
  // "{root}/ready/./" becomes "{root}/ready". An option for drive N: does not displace the file's
  // line for M:.
  const Case cases[] = {
      {"no setting: the user's data folder", std::nullopt, homeOnly, {},
       "/home/kim/.local/share/velmora/M", DriveSource::userData, "the default under the home folder"},
      {"an absolute XDG_DATA_HOME", std::nullopt, {{"HOME", "/home/kim"}, {"XDG_DATA_HOME", "/data"}}, {},
       "/data/velmora/M", DriveSource::userData, "the default under the home folder"},
      {"a relative XDG_DATA_HOME is ignored", std::nullopt, {{"HOME", "/home/kim"}, {"XDG_DATA_HOME", "data"}}, {},
       "/home/kim/.local/share/velmora/M", DriveSource::userData, "the default under the home folder"},
      {"a file of comments only", "# M=/srv/school/m\n\n", homeOnly, {},
       "/home/kim/.local/share/velmora/M", DriveSource::userData, "the default under the home folder"},
      {"the file", "# the school's share\n\n  M = {root}/ready/  \r\n", homeOnly, {},
       "{root}/ready", DriveSource::settingFile, fileLine3},
      {"the file in lower case, without a home", "# the share\n\nm={root}/lower", {}, {},
       "{root}/lower", DriveSource::settingFile, fileLine3},
      {"the environment over the file", "M={root}/ready", {{"HOME", "/h"}, {"VELMORA_DRIVE_M", "{root}/other"}}, {},
       "{root}/other", DriveSource::environment, "set by $VELMORA_DRIVE_M"},
      {"an empty environment value is no setting", "\n\nM={root}/ready", {{"VELMORA_DRIVE_M", ""}}, {},
       "{root}/ready", DriveSource::settingFile, fileLine3},
      {"the option over both", "M={root}/ready", {{"VELMORA_DRIVE_M", "{root}/other"}}, {{'M', "{root}/lower"}},
       "{root}/lower", DriveSource::commandLine, "set by --drive"},
      {"the option without a home", std::nullopt, {}, {{'M', "{root}/ready/./"}},
       "{root}/ready", DriveSource::commandLine, "set by --drive"},
      {"another drive's option leaves M: alone", "N={root}/bare\n\nM={root}/other", homeOnly, {{'N', "{root}/ready"}},
       "{root}/other", DriveSource::settingFile, fileLine3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const program::DriveSetting setting = resolve(c.file, c.environment, c.commandLine);
    ASSERT_TRUE(setting.usable()) << setting.refusal;
    EXPECT_EQ(setting.folderOfM, filled(c.folder));
    EXPECT_EQ(setting.source, c.source);
    EXPECT_EQ(setting.setBy, filled(c.setBy));
    // The folder is checked a second time through the drive map, as folderOfM and the map are
    // separate fields and must agree.
    const auto mapped = setting.drives.mapping('M');
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->folder, filled(c.folder));
    EXPECT_EQ(mapped->createsFolders, c.source == DriveSource::userData) << "only the default makes its folders";
    // The help puts the folder and its source on neighbouring lines, so both are searched for as
    // one text.
    EXPECT_NE(program::describeDriveM(setting).find(filled(c.folder) + "\n  (" + filled(c.setBy) + ")"),
              std::string::npos)
        << program::describeDriveM(setting);
    // The next case may have no file at all, and would otherwise read this one's.
    fs::remove(settingFile());
  }
}

// The file's form allows any letter, so another drive's line is kept, but shown: most likely an M= mistyped.
TEST_F(DriveSettingTest, aLineForADriveNoLessonUsesIsShownInTheHelp) {
  // N: points to a folder without USER_PRG and the setting is still usable, so the folder check
  // applies to M: alone. The letter c is reported as C:, as letters are taken in either case.
  const program::DriveSetting setting = resolve("N={root}/bare\nM={root}/ready\nc=/srv/c\n", homeOnly);
  ASSERT_TRUE(setting.usable()) << setting.refusal;
  EXPECT_EQ(setting.folderOfM, root_ / "ready");
  const std::vector<std::string> unused{filled("{root}/drives line 1 maps drive N:, which no lesson uses"),
                                        filled("{root}/drives line 3 maps drive C:, which no lesson uses")};
  EXPECT_EQ(setting.unusedDrives, unused);
  const std::string help = program::describeDriveM(setting);
  // The notes close the help text, one for each unused line and in the order of the file.
  EXPECT_TRUE(help.ends_with("Note: " + unused[0] + ".\nNote: " + unused[1] + ".\n")) << help;

  EXPECT_TRUE(resolve("M={root}/ready\n", homeOnly).unusedDrives.empty());
  // With no line for M: the default takes over without a refusal. The note is then the one sign to
  // the user that the line was read but had no effect on lessons.
  const program::DriveSetting mistyped = resolve("N={root}/ready\n", homeOnly);
  EXPECT_EQ(mistyped.source, DriveSource::userData);
  EXPECT_NE(program::describeDriveM(mistyped).find("(the default under the home folder)\nNote: " +
                                                   filled("{root}/drives line 1 maps drive N:")),
            std::string::npos)
      << program::describeDriveM(mistyped);
}

TEST_F(DriveSettingTest, refusesABadSettingOrAFolderNotReadyWithOneLineNamingIt) {
  // The same three sources, with the full text of the refusal they must lead to.
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::map<std::string, std::string> environment;
    std::map<char, fs::path> commandLine;
    std::string refusal;
  };
  // Faults in the file's text begin with its path and, where one line is to blame, the line's
  // number. Faults of the folder begin with the drive and say who set it. M and m are one drive,
  // so setting both is a repeat, reported at the second line with the first one named. The control
  // character comes back as the visible text \x1B, and the flood is 70 * 1024 = 71680 bytes.
  const Case cases[] = {
      {"no home", std::nullopt, {}, {},
       "drive M: has no folder: neither HOME nor XDG_DATA_HOME is an absolute path; "
       "give --drive M=DIR or set VELMORA_DRIVE_M"},
      {"a relative home", std::nullopt, {{"HOME", "kim"}, {"XDG_DATA_HOME", "data"}}, {},
       "drive M: has no folder: neither HOME nor XDG_DATA_HOME is an absolute path; "
       "give --drive M=DIR or set VELMORA_DRIVE_M"},
      {"no equals sign", "# share\nM /srv/m\n", homeOnly, {},
       "{root}/drives:2: expected a drive and its folder, like M=/srv/school/m, not 'M /srv/m'"},
      {"not a letter", "MM=/srv/m", homeOnly, {},
       "{root}/drives:1: expected a drive and its folder, like M=/srv/school/m, not 'MM=/srv/m'"},
      {"no folder", "M=", homeOnly, {}, "{root}/drives:1: the folder of drive M: must be an absolute path, not ''"},
      {"a relative folder", "m=srv/m", homeOnly, {},
       "{root}/drives:1: the folder of drive M: must be an absolute path, not 'srv/m'"},
      {"a control character", "M=/srv/\x1b[2Jm", homeOnly, {},
       "{root}/drives:1: the folder of drive M: must be an absolute path, not '/srv/\\x1B[2Jm'"},
      {"set twice", "M=/a\n\nm=/b\n", homeOnly, {}, "{root}/drives:3: drive M: is set again (first on line 1)"},
      {"a relative set of items", "items=week3.items", homeOnly, {},
       "{root}/drives:1: the set of items must be an absolute path, not 'week3.items'"},
      {"items set twice", "items=/a.items\nitems = /b.items\n", homeOnly, {},
       "{root}/drives:2: items is set again (first on line 1)"},
      {"a flood", std::string(70 * 1024, '#'), homeOnly, {},
       "{root}/drives: is too large to be a setting (71680 bytes)"},
      // The file's errors stand even when the option would name a good folder.
      {"a bad file under a good option", "M: /srv/m", homeOnly, {{'M', "{root}/ready"}},
       "{root}/drives:1: expected a drive and its folder, like M=/srv/school/m, not 'M: /srv/m'"},
      {"a missing folder", "M={root}/gone", homeOnly, {},
       "drive M: is {root}/gone (set by {root}/drives line 1), which does not exist"},
      {"a file for a folder", std::nullopt, homeOnly, {{'M', "{root}/afile"}},
       "drive M: is {root}/afile (set by --drive), which is not a folder"},
      {"no USER_PRG", std::nullopt, {{"VELMORA_DRIVE_M", "{root}/bare"}}, {},
       "drive M: is {root}/bare (set by $VELMORA_DRIVE_M), which has no folder USER_PRG/SCORES "
       "({root}/bare/USER_PRG is missing)"},
      {"no SCORES", std::nullopt, homeOnly, {{'M', "{root}/halfway"}},
       "drive M: is {root}/halfway (set by --drive), which has no folder USER_PRG/SCORES "
       "({root}/halfway/USER_PRG/SCORES is missing)"},
      {"a file for SCORES", std::nullopt, homeOnly, {{'M', "{root}/filed"}},
       "drive M: is {root}/filed (set by --drive), which has no folder USER_PRG/SCORES "
       "({root}/filed/USER_PRG/SCORES is not a folder)"},
  };
  // Taken before a settings file exists, so it describes the tree with nothing added.
  const auto before = scratchContents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const program::DriveSetting setting = resolve(c.file, c.environment, c.commandLine);
    EXPECT_EQ(setting.refusal, filled(c.refusal));
    // A line break from a path or a quoted text would split the message, so none may get through.
    EXPECT_EQ(setting.refusal.find('\n'), std::string::npos);
    EXPECT_NE(program::describeDriveM(setting).find("cannot be used:\n  " + setting.refusal), std::string::npos);
    // The file has to go before the comparison below, since the list to compare with was taken
    // without it.
    fs::remove(settingFile());
    EXPECT_EQ(scratchContents(), before) << "a refusal makes nothing";
  }
}

TEST_F(DriveSettingTest, aLineItemsNamesTheSetEveryLessonPlays) {
  // The line for the items is trimmed like one for a drive, and its word takes the place of the
  // drive letter. It does not disturb the folder of M:.
  const program::DriveSetting setting =
      resolve("M=" + (root_ / "ready").string() + "\n  items = /usr/share/velmora/items/much-many.items \n", homeOnly);
  ASSERT_TRUE(setting.usable()) << setting.refusal;
  EXPECT_EQ(setting.itemsFile, fs::path("/usr/share/velmora/items/much-many.items"));
  EXPECT_EQ(setting.folderOfM, root_ / "ready");
  // This call rewrites the file without the items line, and an empty path then means that no set
  // was named.
  EXPECT_EQ(resolve("M=" + (root_ / "ready").string() + "\n", homeOnly).itemsFile, fs::path());
}

TEST_F(DriveSettingTest, somethingOtherThanAFileAtTheSettingsNameIsRefusedAtOnce) {
  // The calls in this test pass no text, so resolve leaves the directory, the FIFO and the link in
  // place. Each is removed before the next takes its name.
  fs::create_directory(settingFile());
  EXPECT_EQ(resolve(std::nullopt, homeOnly).refusal, settingFile().string() + ": is not a regular file");
  fs::remove(settingFile());
  // Opening a FIFO for reading would wait for a writer for good.
  ASSERT_EQ(mkfifo(settingFile().c_str(), 0644), 0);
  EXPECT_EQ(resolve(std::nullopt, homeOnly).refusal, settingFile().string() + ": is not a regular file");
  fs::remove(settingFile());
  fs::create_symlink(root_ / "nowhere", settingFile());
  // A link to a share that is not mounted must not send the results to each home folder.
  EXPECT_EQ(resolve(std::nullopt, homeOnly).refusal, settingFile().string() + ": is a link to a missing file");
}

TEST_F(DriveSettingTest, aSettingOtherAccountsCanChangeIsRefused) {
  std::ofstream(settingFile()) << "M=" << (root_ / "ready").string() << "\n";
  // The first mode lets the group write and the second lets others write; either one alone is
  // enough for a refusal.
  for (const fs::perms mode : {fs::perms(0664), fs::perms(0646)}) {
    fs::permissions(settingFile(), mode);
    const std::string refusal = resolve(std::nullopt, homeOnly).refusal;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The text stops before the uid, because that depends on who runs the tests.
    EXPECT_EQ(refusal.rfind(settingFile().string() + ": can be changed by other accounts (owner uid ", 0), 0u)
        << refusal;
    EXPECT_NE(refusal.find(", mode 06"), std::string::npos) << refusal;
  }
  // With the write bits gone the same file is accepted, so the refusals above came from the mode
  // and not from the text or the folder.
  fs::permissions(settingFile(), fs::perms(0644));
  EXPECT_TRUE(resolve(std::nullopt, homeOnly).usable());
  // Giving a file to another account takes root's rights, so this part is left out for other
  // users. The mode is still 0644 here, which leaves the owner as the sole reason for the refusal.
  if (::geteuid() == 0) {
    // Another account's file, even read-only to others, is not the machine's setting.
    ASSERT_EQ(::chown(settingFile().c_str(), 65534, 65534), 0);
    EXPECT_EQ(resolve(std::nullopt, homeOnly).refusal,
              settingFile().string() +
                  ": can be changed by other accounts (owner uid 65534, mode 0644); it must be root's and writable "
                  "by root only");
  }
}

}  // namespace
