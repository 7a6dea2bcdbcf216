/*
 * Checks console::PosixFileService::appendWhole on real files in a scratch folder, where 0 means
 * appended and another value is an error number. One test has two forked processes append to the
 * same file and then takes the bytes apart line by line, as a torn write shows only there. The
 * other puts things that are not regular files at the name and expects a refusal.
 */
#include "console/host/file_service.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "scratch_folder.h"

namespace {

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lines long enough that a write made in pieces would show among the other writer's.
std::string lineOf(char writer, int number) {
  // The number stands between the letters so that a line can be rebuilt from itself: lineOf('a',
  // 12) is "a12", 3000 more a's and a newline.
  return std::string(1, writer) + std::to_string(number) + std::string(3000, writer) + "\n";
}

TEST(AppendWhole, twoWritersAtOnceNeverMixTheirLines) {
  velmora_test::ScratchFolder folder("velmora-append");
  const auto index = folder.path() / "ITEMSETS.IDX";
  constexpr int linesEach = 300;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      console::PosixFileService files;
      for (int n = 0; n < linesEach; ++n) {
        // _exit skips destructors and gtest's reporting, which belong to the parent.
        if (files.appendWhole(index, lineOf(static_cast<char>('a' + w), n)) != 0) ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (const pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream lines(fileBytes(index));
  for (std::string line; std::getline(lines, line);) {
    // In "a12aaa" the next a after the first is at 3, so substr(1, 2) gives 12; a foreign piece
    // inside the line spoils the comparison.
    ASSERT_EQ(line + "\n", lineOf(line[0], std::stoi(line.substr(1, line.find(line[0], 1) - 1)))) << "a whole line";
  }
  // Of the numbers 0 to 299, 10 have one digit, 90 have two and 200 have three; a lost or doubled
  // line changes the sum.
  EXPECT_EQ(fileBytes(index).size(), 2 * (lineOf('a', 0).size() * 10 + lineOf('a', 10).size() * 90 +
                                          lineOf('a', 100).size() * 200));
}

TEST(AppendWhole, neverWritesThroughALinkNorWaitsOnAFifo) {
  velmora_test::ScratchFolder folder("velmora-append");
  const auto target = folder.path() / "elsewhere";
  { std::ofstream(target) << "kept\n"; }
  std::filesystem::create_symlink(target, folder.path() / "LINKED.IDX");
  ASSERT_EQ(::mkfifo((folder.path() / "FIFO.IDX").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.path() / "FOLDER.IDX");

  console::PosixFileService files;
  EXPECT_EQ(files.appendWhole(folder.path() / "LINKED.IDX", "line\n"), ELOOP);
  EXPECT_EQ(fileBytes(target), "kept\n");
  // Nobody reads this FIFO, so a plain blocking open for writing would hang here.
  EXPECT_NE(files.appendWhole(folder.path() / "FIFO.IDX", "line\n"), 0) << "refused, not waited on";
  EXPECT_NE(files.appendWhole(folder.path() / "FOLDER.IDX", "line\n"), 0);
  EXPECT_EQ(files.appendWhole(folder.path() / "NEW.IDX", "line\n"), 0);
  EXPECT_EQ(files.appendWhole(folder.path() / "NEW.IDX", "more\n"), 0);
  EXPECT_EQ(fileBytes(folder.path() / "NEW.IDX"), "line\nmore\n");
}

}  // namespace
