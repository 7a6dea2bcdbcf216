#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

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

Outcome run(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = report::runReport(arguments, out, err);
  return {status, out.str(), err.str()};
}

// A drive folder with two lessons and a truncated file.
class ReportProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    writeResultFile(scores(), lessonState(finishedLesson));
    writeResultFile(scores(), lessonState(earlyStop));
    const std::string bytes = resultFileBytes(lessonState(negativeScore));
    writeBytes(scores() / "AZEDKOW.GN1", bytes.substr(0, bytes.size() - 40));
  }
  fs::path scores() const { return drive.path() / "USER_PRG" / "SCORES"; }
  std::string in(const char* name) const { return (drive.path() / name).string(); }

  TempFolder drive;
};

TEST_F(ReportProgram, writesTheReportAndTheFilesAskedFor) {
  const Outcome result = run({"--csv", in("class.csv"), "--html=" + in("class.html"), drive.path().string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("OPC      KAVLOM"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("AZEDKOW.GN1: truncated: the file ends after line 83 of 103"), std::string::npos);
  EXPECT_TRUE(readBytes(in("class.csv")).starts_with("Section,Name,"));
  EXPECT_NE(readBytes(in("class.html")).find("<table id=\"students\">"), std::string::npos);
}

TEST_F(ReportProgram, exitStatusAndMessage) {
  const std::string folder = drive.path().string();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{}, 2, "velmora-report: give at least one folder of result files (try --help)\n"},
      {{"--pdf", "x", folder}, 2, "velmora-report: unknown option '--pdf' (try --help)\n"},
      {{folder, "--csv"}, 2, "velmora-report: --csv needs a file name\n"},
      {{"--html=", folder}, 2, "velmora-report: --html needs a file name\n"},
      {{"--csv", "a", "--csv", "b", folder}, 2, "velmora-report: --csv is given twice\n"},
      {{in("absent")}, 1, "velmora-report: cannot read folder '" + in("absent") + "': No such file or directory\n"},
      {{"--csv", in("no/such/folder.csv"), folder}, 1,
       "velmora-report: cannot write '" + in("no/such/folder.csv") + "': No such file or directory\n"},
      {{"--html", scores().string(), folder}, 1, "velmora-report: cannot write '" + scores().string() + "': Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const Outcome result = run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.message);
  }
  EXPECT_EQ(run({"--help"}).status, 0);
  EXPECT_TRUE(run({"--help"}).out.starts_with("usage: velmora-report [--html FILE] [--csv FILE] DIR...\n"));
  // A folder name that looks like an option, after "--".
  fs::create_directory(drive.path() / "--csv");
  EXPECT_EQ(run({"--", in("--csv")}).status, 0);
}

TEST_F(ReportProgram, theBuiltProgramRunsFromTheBuildFolder) {
  const std::string command = std::string(VELMORA_REPORT_PROGRAM) + " '" + drive.path().string() + "' > '" +
                              in("out.txt") + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(readBytes(in("out.txt")).starts_with("Velmora class report\n"));
  EXPECT_EQ(fs::path(VELMORA_REPORT_PROGRAM).parent_path(), fs::path(VELMORA_BUILD_FOLDER));
}

}  // namespace
