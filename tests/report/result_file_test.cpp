/*
 * Tests the parser of result files on bytes from the lesson's own writer, whole, reshaped, cut
 * short or altered in one place, and on a few foreign texts. A good file must give back the fields
 * that went in. A bad one must give no result but a problem text, which says "truncated" for a
 * nonempty prefix of a good file. The expected line numbers rest on the layout: three heading
 * lines, then one line for each of 100 items, so that item n stands on line n + 3 of 103.
 */
#include <gtest/gtest.h>

#include "report/result_file.h"
#include "report_fixtures.h"

namespace {

using report::ItemNote;
using report::parseResultFile;
using namespace report_test;

// Each comparison adds 1 or 0 to the sum.
int count(const report::ResultFile& file, ItemNote wanted) {
  int n = 0;
  for (const ItemNote note : file.notes) n += note == wanted;
  return n;
}

// Takes out each carriage return, wherever it stands, which leaves bare line feeds as the line
// ends.
std::string withLineFeeds(std::string bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c != '\r') out += c;
  }
  return out;
}

TEST(ResultFile, readsWhatTheLessonWrites) {
  struct Case {
    Lesson lesson;
    const char* name;
    const char* section;
    int right, missed, missedAgain, notPlayed;
  };
  // The four counts of a row add up to the 100 items. A lesson stopped at 12 has played items 1 to
  // 11: one missed leaves 10 right, and items 12 to 100 are the 89 not played.
  const Case cases[] = {
      {finishedLesson, "KAVLOM", "OPC", 50, 2, 1, 47},
      {earlyStop, "JO ANN", "OPB", 10, 1, 0, 89},
      {negativeScore, "ZEDKOWSK", "OPA", 49, 1, 3, 47},
      {fourCharacterName, "ABCD", "OPA", 53, 0, 0, 47},
      {unregistered, "", "", 0, 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = resultFileBytes(lessonState(c.lesson), "12-01-2025", "08:05:59");
    for (const std::string& form : {bytes, withLineFeeds(bytes)}) {
      const auto parsed = parseResultFile(form);
      // This has to stop the test on failure, because the next line dereferences the result.
      ASSERT_TRUE(parsed.result) << parsed.problem;
      const report::ResultFile& file = *parsed.result;
      EXPECT_EQ(file.loginName, c.name);
      EXPECT_EQ(file.classSection, c.section);
      EXPECT_EQ(file.dateText, "12-01-2025");
      EXPECT_EQ(file.timeText, "08:05:59");
      EXPECT_EQ(file.stoppedAt, c.lesson.stoppedAt);
      EXPECT_EQ(file.score, c.lesson.score);
      EXPECT_EQ(count(file, ItemNote::rightFirstTime), c.right);
      EXPECT_EQ(count(file, ItemNote::missed), c.missed);
      EXPECT_EQ(count(file, ItemNote::missedAgain), c.missedAgain);
      EXPECT_EQ(count(file, ItemNote::notPlayed), c.notPlayed);
    }
  }
  const auto kavlom = parseResultFile(resultFileBytes(lessonState(finishedLesson)));
  // Notes are indexed by item number. Item 54, where the lesson stopped, already counts as not
  // played.
  EXPECT_EQ(kavlom.result->notes[7], ItemNote::missed);
  EXPECT_EQ(kavlom.result->notes[12], ItemNote::missedAgain);
  EXPECT_EQ(kavlom.result->notes[13], ItemNote::rightFirstTime);
  EXPECT_EQ(kavlom.result->notes[54], ItemNote::notPlayed);
}

// A copy made on DOS may end with the end-of-file byte 0x1A after the last line.
TEST(ResultFile, oneDosEndOfFileByteAfterTheLastLineIsAccepted) {
  const std::string bytes = resultFileBytes(lessonState(finishedLesson));
  const auto plain = parseResultFile(bytes);
  for (const std::string& form : {bytes + "\x1a", withLineFeeds(bytes) + "\x1a"}) {
    const auto parsed = parseResultFile(form);
    ASSERT_TRUE(parsed.result) << parsed.problem;
    EXPECT_EQ(parsed.result->notes, plain.result->notes);
    EXPECT_EQ(parsed.result->score, 24);
  }
  // The end-of-file byte does not complete a file: after 300 bytes most lines are still to come,
  // so the problem stays "truncated:", which is ten characters long.
  EXPECT_EQ(parseResultFile(bytes.substr(0, 300) + "\x1a").problem.substr(0, 10), "truncated:");
}

// The zone fill, not blanks, tells where each name ends.
TEST(ResultFile, namesAndSectionsOfAnyShape) {
  struct Case {
    std::string name;
    std::string section;
  };
  // Blanks inside and at the end of a name, punctuation, bytes above 0x7F and empty names must all
  // come back unchanged. The last section contains the score heading itself with a score of 1, so
  // a parser that trusted the first heading it met would not return the 3 set below.
  const Case cases[] = {
      {"JO ANN", "OPB"},       {"AB  ", "OPC"},      {"A: B", "OPD"},       {"X\"Y,Z", "OPE"},
      {"\x82T\x82", "OPF"},    {"ABCDEFGH", "OPA"},  {"KAVLOM", ""},        {"", ""},
      {"AB   ", ""},           {"KAV", std::string(11, 'Q') + "OVERALL SCORES FOR X:  1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.name + "][" + c.section + "]");
    frame::LessonState state;
    state.playerCount = 1;
    state.players[1] = {c.name, c.section, 3};
    const auto parsed = parseResultFile(resultFileBytes(state));
    ASSERT_TRUE(parsed.result) << parsed.problem;
    EXPECT_EQ(parsed.result->loginName, c.name);
    EXPECT_EQ(parsed.result->classSection, c.section);
    EXPECT_EQ(parsed.result->score, 3);
  }
}

// With two players in the state the parser must still answer with the first. The second is at
// first an exact copy, so the same name and section occur again, and then a player with another
// name, another section and a negative score.
TEST(ResultFile, lineOneOfSeveralPlayersGivesTheFirst) {
  frame::LessonState state = lessonState(finishedLesson);
  state.playerCount = 2;
  state.players[2] = state.players[1];
  auto parsed = parseResultFile(resultFileBytes(state));
  ASSERT_TRUE(parsed.result) << parsed.problem;
  EXPECT_EQ(parsed.result->loginName, "KAVLOM");
  EXPECT_EQ(parsed.result->classSection, "OPC");

  state.players[2] = {"ZED", "OPA", -2};
  parsed = parseResultFile(resultFileBytes(state));
  ASSERT_TRUE(parsed.result) << parsed.problem;
  EXPECT_EQ(parsed.result->classSection, "OPC");
}

// A lesson that fails part-way leaves a prefix of its file: never a result.
TEST(ResultFile, everyCutOfAResultFileIsTruncated) {
  // The unregistered lesson has no names and no notes, so its cuts fall in a much barer file.
  for (const Lesson& lesson : {finishedLesson, unregistered}) {
    const std::string bytes = resultFileBytes(lessonState(lesson));
    // Size 0 is left out because an empty file has a problem text of its own, and the full size
    // because that file is good.
    for (std::size_t size = 1; size < bytes.size(); ++size) {
      const auto parsed = parseResultFile(std::string_view(bytes).substr(0, size));
      ASSERT_FALSE(parsed.result) << size;
      ASSERT_TRUE(parsed.problem.starts_with("truncated: ")) << size << ": " << parsed.problem;
    }
  }
  const std::string bytes = resultFileBytes(lessonState(finishedLesson));
  EXPECT_EQ(parseResultFile(bytes.substr(0, bytes.find("\r\n") + 2)).problem,
            "truncated: the file ends after line 1 of 103");
  EXPECT_EQ(parseResultFile(bytes.substr(0, 10)).problem, "truncated: the file ends in line 1 of 103");
}

TEST(ResultFile, badFilesGiveTheirReason) {
  const std::string good = resultFileBytes(lessonState(finishedLesson));
  // Changes the first place where the text occurs. If it occurs nowhere, replace throws, so a row
  // that no longer fits the writer's output fails instead of testing an unchanged file.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string bytes = good;
    bytes.replace(bytes.find(from), from.size(), to);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", "", "empty file"},
      {"binary", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00", 10) + good, "binary data, not a result file"},
      {"other text", "Dear parents,\r\nthe school trip\r\n", "not a result file: line 1 does not start with the scores folder"},
      {"no zone fill",
       "M:\\USER_PRG\\SCORES\\CKAVLOM.GN1 03-15-1996 10:42:07 KAVLOMOPC OVERALL SCORES FOR KAVLOM:  24" +
           good.substr(good.find("\r\n")),
       "not a result file: line 1 has no date where the zone fill after the path puts it"},
      {"date out of its zone", replaced("    03-15", "   03-15-"), "not a result file: line 1 has no date"},
      {"time out of its zone", replaced("    10:42:07", "   10:42:07 "), "not a result file: line 1 has no time"},
      {"no scores", replaced("OVERALL SCORES FOR KAVLOM:  24", "SCORES  24"), "not a result file: line 1 has no names"},
      {"score not a number", replaced("KAVLOM:  24", "KAVLOM: 24"), "not a result file: line 1 has no names"},
      {"names not matching", replaced("KAVLOMOPC", "KAVLONOPC"), "not a result file: line 1 has no names"},
      {"stopping point", replaced("STOPPED AT # 54 ", "STOPPED AT #54"), "not a result file: line 2 is not"},
      {"score without its fill", replaced("SCORE=         24 ", "SCORE= 24 "), "not a result file: line 3 is not"},
      {"note of another item", replaced(" 7. WRONG", " 8. WRONG"), "not a result file: line 10 is not a note on item 7"},
      {"note half-written", replaced(" 12. WRONG     12. WRONG AGAIN!", " 12. WRONG     12"),
       "not a result file: line 15 is not a note on item 12"},
      {"a line too many", good + "\r\n", "not a result file: more than 103 lines"},
      {"text after the last line", good + "x", "not a result file: more than 103 lines"},
      {"two end-of-file bytes", good + "\x1a\x1a", "not a result file: more than 103 lines"},
      {"end-of-file byte and a line", good + "\x1a\r\n", "not a result file: more than 103 lines"},
      {"far too large", good + std::string(report::maxResultFileBytes, ' '), "too large for a result file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parseResultFile(c.bytes);
    EXPECT_FALSE(parsed.result);
    // Each reason is only the beginning of the problem text, so the wording after it is left open.
    EXPECT_TRUE(parsed.problem.starts_with(c.reason)) << parsed.problem;
  }
}

}  // namespace
