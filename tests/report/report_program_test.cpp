/*
 * Checks the class report from end to end, mostly by calling report::runReport in this process and
 * comparing its exit status, its two output streams and the files it leaves. The tests share a
 * starting point of two whole lessons and one cut short, add what their case needs, run the report
 * and read the outputs back. The status they expect is 0 for a report made, 1 when something named
 * could not be read or written, and 2 for arguments that are refused. One test starts the built
 * program through the shell, and one forks so that a file-size limit stays in the child.
 */
#include <gtest/gtest.h>

#include "exercise/item_set_reader.h"
#include "frame/set_index.h"
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "help_check.h"
#include "report/csv_report.h"
#include "report/report_options.h"
#include "report/report_program.h"
#include "report_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace report_test;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Passes a fixed time of making, so the report's text does not depend on the clock, and string
// streams, so both outputs can be compared whole and printed with a failed check.
Outcome run(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = report::runReport(arguments, out, err, "2026-01-05 08:00");
  return {status, out.str(), err.str()};
}

// A drive folder with two lessons and a truncated file.
class ReportProgram : public ::testing::Test {
 protected:
  // Leaves CKAVLOM.GN1 and BJO ANN.GN1 whole, and AZEDKOW.GN1 without its last 40 bytes. The tests
  // refer to these names directly, so another lesson here means other names and rows there.
  void SetUp() override {
    writeResultFile(scores(), lessonState(finishedLesson));
    writeResultFile(scores(), lessonState(earlyStop));
    const std::string bytes = resultFileBytes(lessonState(negativeScore));
    writeBytes(scores() / "AZEDKOW.GN1", bytes.substr(0, bytes.size() - 40));
  }
  // Nothing creates this folder by itself: the first write into it does, because writeBytes makes
  // the missing parents.
  fs::path scores() const { return drive.path() / "USER_PRG" / "SCORES"; }
  std::string in(const char* name) const { return (drive.path() / name).string(); }

  // GoogleTest builds a new fixture object for each test, so each gets its own folder, and files
  // of one test cannot upset the directory counts of another.
  TempFolder drive;
};

// A truncated result file does not raise the status: the report names it and says where it ends,
// while the run gives 0 and an empty error stream.
TEST_F(ReportProgram, writesTheReportAndTheFilesAskedFor) {
  const Outcome result = run({"--csv", in("csv"), "--html=" + in("class.html"), drive.path().string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("\nKAVLOM        1  1996-03-15"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("AZEDKOW.GN1: truncated: the file ends after line 83 of 103"), std::string::npos);
  // Each table has to open with the UTF-8 byte order mark, EF BB BF, by which spreadsheet programs
  // recognise the encoding.
  for (const report::CsvFile& file : report::csvFiles)
    EXPECT_TRUE(readBytes(in("csv") + "/" + std::string(file.fileName)).starts_with("\xEF\xBB\xBF")) << file.fileName;
  EXPECT_TRUE(readBytes(in("csv") + "/students.csv").starts_with("\xEF\xBB\xBFSection,Name,"));
  EXPECT_NE(readBytes(in("class.html")).find("<table class=\"students\">"), std::string::npos);
  // Written whole and renamed into place: nothing of the writing is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(in("csv")), fs::directory_iterator()), 5);
  EXPECT_TRUE(readBytes(in("csv") + "/gradebook.csv").starts_with("\xEF\xBB\xBFUsername,Section,Score,"));

  // Semicolons between the fields, for every table.
  ASSERT_EQ(run({"--csv", in("csv"), "--csv-separator", ";", drive.path().string()}).status, 0);
  // This run wrote over the tables of the first one. Only the header row is held free of commas;
  // the rows below may contain them, as the decimal in 22,6 does.
  for (const report::CsvFile& file : report::csvFiles) {
    const std::string table = readBytes(in("csv") + "/" + std::string(file.fileName));
    const std::string header = table.substr(0, table.find("\r\n"));
    EXPECT_NE(header.find(';'), std::string::npos) << header;
    EXPECT_EQ(header.find(','), std::string::npos) << header;
  }
  // 53 items played at 2 points each make 106 possible, and 24 of 106 is 22.64 percent. With
  // semicolons between the fields the decimal mark becomes a comma; with commas the same figure is
  // 22.6.
  EXPECT_NE(readBytes(in("csv") + "/gradebook.csv").find("\r\nKAVLOM;OPC;24;106;22,6;1996-03-15;yes\r\n"),
            std::string::npos);
  // Renaming keeps the mode of the file that was written, so an owner-only temporary file would
  // end as a page that others cannot open.
  EXPECT_EQ(fs::status(in("class.html")).permissions() & fs::perms::others_read, fs::perms::others_read);
}

// The class list gives the gradebook the platform's accounts; one that cannot be read writes no gradebook at all.
TEST_F(ReportProgram, aClassListNamesTheGradebooksStudentsByTheirAccounts) {
  // The list uses semicolons and spells the name Kavlom, yet has to match the lesson's KAVLOM. The
  // e-mail then becomes the username, and the login name moves to an extra last column.
  writeBytes(in("class.csv"), "Login name;Section;E-mail\r\nKavlom;OPC;kavlom@school.example\r\n");
  const Outcome result = run({"--roster", in("class.csv"), "--csv", in("csv"), drive.path().string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(readBytes(in("csv") + "/gradebook.csv").find("\r\nkavlom@school.example,OPC,24,106,22.6,1996-03-15,yes,KAVLOM\r\n"),
            std::string::npos);
  // A student missing from the class list is mentioned in the report's text; the status stays 0.
  EXPECT_NE(result.out.find("OPB      JO ANN  1996-03-15  BJO ANN.GN1  not in the class list"), std::string::npos)
      << result.out;

  // The list has to be read before anything is written: an unreadable one must leave standard
  // output empty and the csv folder unmade.
  const Outcome unread = run({"--roster", in("no-such.csv"), "--csv", in("other"), drive.path().string()});
  EXPECT_EQ(unread.status, 1);
  EXPECT_EQ(unread.out, "");
  EXPECT_FALSE(fs::exists(in("other")));
}

// A set given with --items names its lessons' items; one that does not fit is said and costs only itself.
TEST_F(ReportProgram, theSetsGivenNameTheirLessonsItems) {
  std::string eleven = "# Week 3\n";
  // Eleven items suit the lesson used here, which stopped at 12 and so played 1 to 11. The closing
  // 1 picks the first word, so item 7 reads SENTENCE 7 IS UP . once its gap is filled.
  for (int n = 1; n <= 11; ++n) eleven += "SENTENCE " + std::to_string(n) + " IS ..... . | UP | DOWN | 1\n";
  writeBytes(in("week3.items"), eleven);
  writeBytes(in("bad.items"), "NO GAP | UP | DOWN | 1\n");
  const auto set = exercise::readItemSet(eleven, "week3.items").set;
  // The index line ties the set to one lesson by file name, date and time. The date and time
  // repeat the defaults that SetUp wrote the lesson with, so they have to change together.
  writeBytes(scores() / "ITEMSETS.IDX", frame::set_index::lineOf("BJO ANN.GN1", "03-15-1996", "10:42:07", *set));
  // The option is given twice and in both spellings, with a space and with an equals sign. The set
  // without a gap makes the status 1, but the good one must still be used.
  const Outcome result = run({"--items", in("week3.items"), "--items=" + in("bad.items"), "--csv", in("csv"),
                              drive.path().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "velmora-report: the set of items " + in("bad.items") +
                            " cannot be played:\n  line 1: the sentence has no gap \".....\"\n");
  EXPECT_NE(result.out.find("JO ANN, lesson of 1996-03-15, set Week 3:\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("missed          7  SENTENCE 7 IS UP ."), std::string::npos) << result.out;
  // 11 items at 2 points make 22 possible, and 14 of 22 is 63.6 percent.
  EXPECT_NE(readBytes(in("csv") + "/gradebook.csv").find("\r\nJO ANN,OPB,14,22,63.6,1996-03-15,yes\r\n"),
            std::string::npos)
      << readBytes(in("csv") + "/gradebook.csv");
}

// Runs each argument list against the same drive folder and compares the whole error text, so a
// changed word in a message fails here. The rows run in order and see the files that earlier rows
// wrote.
TEST_F(ReportProgram, exitStatusAndMessage) {
  const std::string folder = drive.path().string();
  writeBytes(in("plain-file"), "x");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  // Where --csv-separator stands just before the folder, the folder is taken as its value, so the
  // message quotes the path. CKAVLOM.gn1 differs from the file on disk only in case and must still
  // be refused.
  const Case cases[] = {
      {{}, 2, "velmora-report: give at least one folder of result files (try --help)\n"},
      {{"--pdf", "x", folder}, 2, "velmora-report: unknown option '--pdf' (try --help)\n"},
      {{folder, "--csv"}, 2, "velmora-report: --csv needs a folder name\n"},
      {{"--html=", folder}, 2, "velmora-report: --html needs a file name\n"},
      {{"--csv", "a", "--csv", "b", folder}, 2, "velmora-report: --csv is given twice\n"},
      {{"--sort", "age", folder}, 2, "velmora-report: --sort takes name or need, not 'age'\n"},
      {{"--sort=need", folder}, 0, ""},
      {{"--csv", in("csv"), "--csv-separator", "|", folder}, 2,
       "velmora-report: --csv-separator takes ',' or ';', not '|'\n"},
      {{"--csv", in("csv"), "--csv-separator=;", "--csv-separator=,", folder}, 2,
       "velmora-report: --csv-separator is given twice\n"},
      {{"--csv-separator", ";", folder}, 2,
       "velmora-report: --csv-separator is for the tables of --csv DIR, which is not given\n"},
      {{"--csv", in("csv"), "--csv-separator", folder}, 2, "velmora-report: --csv-separator takes ',' or ';', not '" + folder + "'\n"},
      {{"--csv=" + in("csv"), "--csv-separator=,", folder}, 0, ""},
      {{"--html", (scores() / "CKAVLOM.gn1").string(), folder}, 2,
       "velmora-report: --html would write over a result file: '" + (scores() / "CKAVLOM.gn1").string() + "'\n"},
      {{in("absent"), folder}, 1, "velmora-report: " + in("absent") + ": cannot be read: No such file or directory\n"},
      {{"--csv", in("plain-file"), folder}, 1,
       "velmora-report: cannot make the folder '" + in("plain-file") + "': Not a directory\n"},
      {{"--html", in("no/such/folder.html"), folder}, 1,
       "velmora-report: cannot write '" + in("no/such/folder.html") + "': No such file or directory\n"},
      {{"--html", scores().string(), folder}, 1,
       "velmora-report: cannot write '" + scores().string() + "': Is a directory\n"},
      {{"--roster", in("absent.csv"), folder}, 1,
       "velmora-report: cannot read the class list '" + in("absent.csv") + "': no such file\n"},
      {{"--roster", folder, folder}, 1,
       "velmora-report: cannot read the class list '" + folder + "': not a regular file\n"},
      {{"--roster", "a.csv", "--roster", "b.csv", folder}, 2, "velmora-report: --roster is given twice\n"},
  };
  for (const Case& c : cases) {
    // All rows fail at the same two checks, so the arguments are printed to tell which row it was.
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const Outcome result = run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.message);
  }
  // After all the rows the student's file must still be byte for byte what the writer makes, even
  // though some rows aimed --html at its name or its folder.
  EXPECT_EQ(resultFileBytes(lessonState(finishedLesson)), readBytes(scores() / "CKAVLOM.GN1"));
  EXPECT_EQ(run({"--help"}).status, 0);
  EXPECT_TRUE(run({"--help"}).out.starts_with(
      "usage: velmora-report [--sort name|need] [--html FILE] [--csv DIR [--csv-separator ';']]"));
  // The help is checked against the option table the program itself provides, so the two cannot
  // drift apart unnoticed.
  velmora_test::expectHelpShowsEveryRow<report::ReportOptions>(run({"--help"}).out, report::reportOptionTable());
  EXPECT_EQ(run({"--version"}).status, 0);
  EXPECT_TRUE(run({"--version"}).out.starts_with("velmora-report "));
  // A folder name that looks like an option, after "--".
  fs::create_directory(drive.path() / "--csv");
  EXPECT_EQ(run({"--", in("--csv")}).status, 0);
}

// A folder that cannot be read is listed, and the others are still reported.
TEST_F(ReportProgram, anUnreadableInputCostsOnlyItself) {
  // The second input is a result file, not a folder, and is read as well. Status 1 does not hold
  // the report back: it still goes to standard output.
  const Outcome result = run({in("absent"), (scores() / "CKAVLOM.GN1").string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("\nKAVLOM        1"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nSkipped files\n-------------\n" + in("absent") + ": cannot be read: No such file"),
            std::string::npos)
      << result.out;
}

// An earlier output stays whole when the new one cannot be written.
TEST_F(ReportProgram, aFailedWriteKeepsTheEarlierOutput) {
  ASSERT_EQ(run({"--html", in("class.html"), drive.path().string()}).status, 0);
  const std::string earlier = readBytes(in("class.html"));
  // One more student makes the second page differ from the first, so a page that was replaced
  // after all would not compare equal.
  writeResultFile(scores(), lessonState(fourCharacterName));
  // A file-size limit below the page's size, as a full disk would do.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // Only the child gets the limit. Returning from it would run the fixture's clean-up and delete
  // the folder the parent still has to check, so it leaves through _exit, with 0 for the expected
  // failure and 3 for anything else.
  if (child == 0) {
    // By default SIGXFSZ ends a process that writes past its limit. Ignored, it lets the write
    // fail with EFBIG, whose text is "File too large".
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{2000, 2000};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::ostringstream out, err;
    _exit(report::runReport({"--html", in("class.html"), drive.path().string()}, out, err, "now") == 1 &&
                  err.str().find("File too large") != std::string::npos
              ? 0
              : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readBytes(in("class.html")), earlier);
  // A third entry would be a partly written file left behind by the failed run.
  EXPECT_EQ(std::distance(fs::directory_iterator(drive.path()), fs::directory_iterator()), 2);  // USER_PRG and the page
}

// A link planted at an output's name is replaced, not written through.
TEST_F(ReportProgram, outputsNeverWriteThroughALink) {
  writeBytes(in("victim"), "precious");
  fs::create_directory(in("csv"));
  // Opening either name for writing would follow the link and change victim. Renaming a finished
  // file over the name replaces the link itself.
  fs::create_symlink(in("victim"), in("csv") + "/students.csv");
  fs::create_symlink(in("victim"), in("page.html"));
  EXPECT_EQ(run({"--csv", in("csv"), "--html", in("page.html"), drive.path().string()}).status, 0);
  EXPECT_EQ(readBytes(in("victim")), "precious");
  EXPECT_FALSE(fs::is_symlink(in("csv") + "/students.csv"));
  EXPECT_FALSE(fs::is_symlink(in("page.html")));
}

TEST_F(ReportProgram, theBuiltProgramRunsFromTheBuildFolder) {
  // The single quotes keep each path one word for the shell. Errors go to the same file, so a
  // message printed ahead of the report would break the check of its first line.
  const std::string command = std::string(VELMORA_REPORT_PROGRAM) + " '" + drive.path().string() + "' > '" +
                              in("out.txt") + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string out = readBytes(in("out.txt"));
  // The program takes the time from the clock, unlike run, so only the first two digits of the
  // year are compared.
  EXPECT_TRUE(out.starts_with("Velmora class report\nMade 20")) << out;
  EXPECT_EQ(fs::path(VELMORA_REPORT_PROGRAM).parent_path(), fs::path(VELMORA_BUILD_FOLDER));
}

// Whether `text` is UTF-8 without control characters other than the line ends.
bool cleanUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F) return false;
    if (c < 0x80) continue;
    // The first byte gives the length. 80 to BF can only continue a character, and C0 and C1 could
    // only begin an overlong one, so they give 0: a lone 9B fails here.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    // C2 9B is well formed but stands for the control code U+009B. These codes end at C2 9F, so a
    // second byte from A0 up passes.
    if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;  // C1
    // The loop's own step adds the last byte: a three-byte character moves i by 2 here and by 1
    // there.
    i += length - 1;
  }
  return true;
}

// A host file name holding C1 codes or bytes that are not UTF-8 reaches no output as is.
TEST_F(ReportProgram, hostileFileNamesGiveCleanOutputs) {
  const std::string good = resultFileBytes(lessonState(fourCharacterName));
  // The literal is split because a hex escape takes in all hex digits that follow: joined, \x9b2
  // would be read as one value.
  writeBytes(scores() / "A\x9b" "2J.GN1", good);
  writeBytes(scores() / "A\xc2\x9b" "31m.GN1", good.substr(0, 200));
  writeBytes(scores() / "A\x1b]0;owned\x07.GN1", "junk");
  const fs::path oddFolder = drive.path() / "week\xff\x85";
  // The later date sets this lesson apart from the one SetUp wrote for the same student.
  writeResultFile(oddFolder, lessonState(finishedLesson), "03-22-1996");
  const Outcome result = run({"--csv", in("csv"), "--html", in("class.html"), drive.path().string(), oddFolder.string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(cleanUtf8(result.out));
  EXPECT_NE(result.out.find("A\\x9B2J.GN1"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("A\\u009B31m.GN1: truncated"), std::string::npos);
  EXPECT_NE(result.out.find("A\\x1B]0;owned\\x07.GN1: not a result file"), std::string::npos);
  EXPECT_NE(result.out.find("/week\\xFF\\x85\n"), std::string::npos);
  EXPECT_TRUE(cleanUtf8(readBytes(in("class.html"))));
  for (const report::CsvFile& file : report::csvFiles)
    EXPECT_TRUE(cleanUtf8(readBytes(in("csv") + "/" + std::string(file.fileName)))) << file.fileName;
}

}  // namespace
