/*
 * Feeds texts to readItemSet() and compares what comes back: either a set of items or the list of
 * faults it was refused for. Two tables cover single lines, good and bad; the tests after them
 * cover what belongs to a whole set, such as its title, hash, size and line numbers. The built-in
 * questions and the example sets then pass through the same reader, and setFileText() is checked
 * by reading its output again.
 */
#include "exercise/item_set_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exercise/first_pass.h"
#include "frame/question_bank.h"

namespace {

using exercise::readItemSet;
using frame::Question;

// The line is UTF-8 as it stands in a file, while the item holds the screen's code page 437, where
// Ü is the single byte 9A. Spaces around the fields and a carriage return at the end are expected
// to be gone.
struct GoodLine {
  const char* line;
  Question item;
};

// Lines that are read as the item beside them, as the screens will show it.
const GoodLine goodLines[] = {
    {"THIS IS ..... HOME. | THERE | THEIR | 2", {"THIS IS ..... HOME.", "THERE", "THEIR", 2}},
    {"  I ..... YOU.|SEE|SAW|1  ", {"I ..... YOU.", "SEE", "SAW", 1}},
    {"ER WOHNT IN ..... . | MÜNCHEN | PARIS | 1\r", {"ER WOHNT IN ..... .", "M\x9A" "NCHEN", "PARIS", 1}},
    {"..... | A | B | 2", {".....", "A", "B", 2}},
    // Full stops after the gap are the sentence's own.
    {"THEY WANT TO ..... THE U.S.A. | GO | SEE | 2", {"THEY WANT TO ..... THE U.S.A.", "GO", "SEE", 2}},
    // Exactly the 40 columns of the completed sentence's row, as item 12 of the built-in table.
    {"THIS QUESTION'S ..... THE ONE BEFORE IT. | LIKES | LIKE | 2",
     {"THIS QUESTION'S ..... THE ONE BEFORE IT.", "LIKES", "LIKE", 2}},
    // An answer as long as a lane shows, the wrong one, so the completed sentence still fits.
    {"I ..... . | AM | BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB | 1",
     {"I ..... .", "AM", std::string(39, 'B'), 1}},
};

TEST(ItemSetReader, readsEachGoodLineAsTheItemTheScreensShow) {
  for (const GoodLine& good : goodLines) {
    const auto reading = readItemSet(good.line, "week.items");
    // Stops here on a refusal, since the next lines look into the set. The message asks for the
    // first fault only if there is one, because front() of an empty list is undefined.
    ASSERT_TRUE(reading.set) << good.line << ": " << (reading.faults.empty() ? "" : reading.faults.front());
    ASSERT_EQ(reading.set->items.size(), 1u) << good.line;
    EXPECT_EQ(reading.set->items[0], good.item) << good.line;
  }
}

// The fault is the full text, line number included. Some lines differ in one detail: a line ending
// in a bar has four fields with an empty choice, one without it has three. C3 alone is a lead byte
// with nothing to follow it, and C0 AF is an overlong form of a slash. EOF is ordinary text here,
// not an end mark.
struct BadLine {
  const char* line;
  const char* fault;
};

// Each line alone in a set, and the one fault it is refused with.
const BadLine badLines[] = {
    {"THIS IS HOME. | THERE | THEIR | 2", "line 1: the sentence has no gap \".....\""},
    {"THIS IS .... HOME. | THERE | THEIR | 2", "line 1: the sentence has no gap \".....\""},
    {"MR. SMITH IS ..... . | HOME | HOUSE | 1",
     "line 1: the sentence has a full stop before its gap \".....\" (the gap is found by the first full stop)"},
    {"I ...... HOME. | AM | IS | 1", "line 1: the sentence's gap has more than five full stops"},
    {"I ..... AND ..... . | AM | IS | 1", "line 1: the sentence has more than one gap \".....\""},
    {"THIS IS ..... HOME. | THERE | THEIR", "line 1: expected SENTENCE | TOP ANSWER | BOTTOM ANSWER | 1 or 2, found 3 fields"},
    {"THIS IS ..... HOME. | A | B | 1 | 2", "line 1: expected SENTENCE | TOP ANSWER | BOTTOM ANSWER | 1 or 2, found 5 fields"},
    {"THIS IS ..... HOME.", "line 1: expected SENTENCE | TOP ANSWER | BOTTOM ANSWER | 1 or 2, found 1 field"},
    {"THIS IS ..... HOME. | THERE | THEIR | 3", "line 1: the choice is \"3\", not 1 or 2"},
    {"THIS IS ..... HOME. | THERE | THEIR | ", "line 1: the choice is \"\", not 1 or 2"},
    {"THIS IS ..... HOME. |  | THEIR | 1", "line 1: the top answer is empty"},
    {"THIS IS ..... HOME. | THERE |   | 1", "line 1: the bottom answer is empty"},
    {"IT COSTS 5 ..... . | € | EURO | 2",
     "line 1: the top answer holds \"€\", which the screen's code page 437 does not have"},
    {"IT IS ..... \t. | A | B | 2",
     "line 1: the sentence holds a control character, which the screen's code page 437 does not have"},
    {"IT IS ..... . | \xC3 | B | 2", "line 1: the top answer is not UTF-8 text"},
    {"IT IS ..... . | \xC0\xAF | B | 2", "line 1: the top answer is not UTF-8 text"},
    {"I ..... . | AM | BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB | 1",
     "line 1: the bottom answer is 40 characters long, more than the 39 its lane shows"},
    // Item 12 of the built-in table with a longer answer: one column past the row.
    {"THIS QUESTION'S ..... THE ONE BEFORE IT. | LIKES | LIKED | 2",
     "line 1: the completed sentence is 41 characters long, more than the 40 of its row"},
    {"EOF | EOF | EOF | 1", "line 1: the sentence has no gap \".....\""},
};

TEST(ItemSetReader, refusesEachBadLineNamingItsLineFieldAndLimit) {
  for (const BadLine& bad : badLines) {
    const auto reading = readItemSet(bad.line, "week.items");
    EXPECT_FALSE(reading.set) << bad.line;
    // Comparing the whole list also fails when a line draws a second fault, so each bad line has
    // to break just one rule.
    EXPECT_EQ(reading.faults, std::vector<std::string>{bad.fault}) << bad.line;
  }
}

TEST(ItemSetReader, namesEveryFaultOfEveryLineAndRefusesTheWholeSet) {
  const auto reading = readItemSet(
      "# Week 3\n"
      "\n"
      "THIS IS ..... HOME. | THERE | THEIR | 2\n"
      "# a remark\n"
      "THIS IS HOME. | | THEIR | 7\n"
      "A SENTENCE FAR TOO LONG FOR THE QUESTION SCREEN'S ROWS, WITH ITS ..... AT THE END OF IT | HI | HO | 1\n",
      "week3.items");
  EXPECT_FALSE(reading.set);
  // The order within a line is part of the expectation: answers, choice, then sentence. The
  // completed length is one more than the plain exchange of gap for answer: 87 less 5 full stops
  // plus 2 for "HI" is 84, reported as 85. In the same way "LIKED" in the table above makes 40 - 5
  // + 5 + 1 = 41.
  EXPECT_EQ(reading.faults, (std::vector<std::string>{
                                "line 5: the top answer is empty",
                                "line 5: the choice is \"7\", not 1 or 2",
                                "line 5: the sentence has no gap \".....\"",
                                "line 6: the sentence is 87 characters long, more than the 76 the question screen's two rows show",
                                "line 6: the completed sentence is 85 characters long, more than the 40 of its row",
                            }));
}

TEST(ItemSetReader, takesTheTitleOrElseTheNameAndHashesTheItemsAlone) {
  const std::string items = "A ..... . | B | C | 1\n\nD ..... . | E | F | 2\n";
  // Puts a byte order mark before the title and a carriage return after it; neither may end up in
  // the title.
  const auto titled = readItemSet("\xEF\xBB\xBF# Week 3: THERE/THEIR\r\n" + items, "week3.items");
  ASSERT_TRUE(titled.set);
  EXPECT_EQ(titled.set->title, "Week 3: THERE/THEIR");
  EXPECT_EQ(titled.set->name, "week3.items");
  EXPECT_EQ(titled.set->items.size(), 2u);
  EXPECT_EQ(titled.set->hash.size(), 64u);

  const auto untitled = readItemSet(items, "week3.items");
  ASSERT_TRUE(untitled.set);
  // Without a title line the file name serves, less its ending.
  EXPECT_EQ(untitled.set->title, "week3");
  EXPECT_EQ(untitled.set->hash, titled.set->hash) << "the title is not an item";
  // The first item's choice is 2 instead of 1, the one change to the items themselves, and it has
  // to change the hash.
  EXPECT_NE(readItemSet("A ..... . | B | C | 2\nD ..... . | E | F | 2\n", "x.items").set->hash, titled.set->hash);
}

TEST(ItemSetReader, holdsNinetyNineItemsAndNoMore) {
  std::string text;
  for (int i = 0; i < 99; ++i) text += "A ..... . | B | C | 1\n";
  ASSERT_TRUE(readItemSet(text, "full.items").set);
  const auto over = readItemSet(text + "\n# last\nA ..... . | B | C | 1\n", "over.items");
  EXPECT_FALSE(over.set);
  EXPECT_EQ(over.faults, std::vector<std::string>{"line 102: more than 99 items; a lesson has room for 99"});
}

// A set without items is a fault of the whole text and names no line, while a bad title is
// reported on its own line.
TEST(ItemSetReader, refusesASetWithoutItemsAndATitleTheWallCannotShow) {
  EXPECT_EQ(readItemSet("# Only a title\n\n# and a remark\n", "empty.items").faults,
            std::vector<std::string>{"the set holds no items"});
  EXPECT_EQ(readItemSet("# Tab\there\nA ..... . | B | C | 1\n", "t.items").faults,
            std::vector<std::string>{"line 1: the title holds a control character"});
}

// Writes the bank out in the reader's own format, so a built-in item that broke one of the limits
// would fail here with its fault. Line n of the text is item n, which makes the reported line
// number the item's number.
TEST(ItemSetReader, everyBuiltInItemWouldPassTheSameChecks) {
  frame::QuestionBank bank;
  frame::loadQuestionBank(bank);
  std::string text;
  // The bank is read from index 1, not 0.
  for (int n = 1; n <= 53; ++n) {
    const Question& q = bank[n];
    text += q.sentence + " | " + q.choiceTop + " | " + q.choiceBottom + " | " + std::to_string(q.correctChoice) + "\n";
  }
  const auto reading = readItemSet(text, "builtin.items");
  EXPECT_TRUE(reading.set) << (reading.faults.empty() ? "" : reading.faults.front());
}

// Each entry of the folder is taken for a set, so a file of another kind placed there would make
// this fail.
TEST(ItemSetReader, everyExampleSetOfThePackageIsPlayable) {
  int sets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VELMORA_EXAMPLE_SETS)) {
    // Binary mode hands the reader the bytes unchanged, line ends included.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto reading = readItemSet(text, entry.path().filename().string());
    EXPECT_TRUE(reading.set) << entry.path() << ": " << (reading.faults.empty() ? "" : reading.faults.front());
    ++sets;
  }
  // Guards against a folder with too few sets, where the loop would find little or nothing to
  // refuse.
  EXPECT_GE(sets, 3);
}

}  // namespace

namespace {

// The second item is spaced unevenly, so the items are compared, not the texts. The Ü of the first
// is one code page byte in the set, which is not valid UTF-8 by itself: setFileText() has to turn
// it back or the second reading would be refused.
TEST(ItemSetReader, writesASetAsTextThatReadsBackAsTheSameSet) {
  const auto first = exercise::readItemSet("# Über\nER WOHNT IN ..... . | MÜNCHEN | PARIS | 1\n B ..... . |C|D|2\n", "a.items");
  ASSERT_TRUE(first.set);
  const auto again = exercise::readItemSet(exercise::setFileText(*first.set), "a.items");
  ASSERT_TRUE(again.set);
  EXPECT_EQ(again.set->items, first.set->items);
  EXPECT_EQ(again.set->title, "Über");
  EXPECT_EQ(again.set->hash, first.set->hash);
}

}  // namespace
