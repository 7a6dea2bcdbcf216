/*
 * Runs argument lists through the host's parseOptions and through the shared readCommandLine, and
 * checks the error text each gives back; an empty text means the list was accepted. The second
 * reader works on a small table declared here, whose two rows show two ways to refuse a value: one
 * answers yes or no and leaves the wording to the reader, the other returns the words itself.
 */
#include "program/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help_check.h"
#include "program/command_line.h"

namespace {

TEST(Options, acceptsTheHostOptionsAndRejectsBadOnes) {
  const auto good = program::parseOptions({"--drive", "M=/srv/m", "--step-ns=1000", "--display", "window"});
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(good.options.lesson.drives.at('M'), "/srv/m");
  EXPECT_EQ(good.options.lesson.stepNs, 1000);
  EXPECT_EQ(good.options.display, program::Options::Display::window);

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--drive"}, {"--drive", "M"}, {"--drive", "1=/x"}, {"--step-ns", "0"},
           {"--step-ns", "ten"}, {"--step-ns", "5x"}, {"--display", "paper"}, {"--frobnicate"}, {"lesson"}}) {
    EXPECT_NE(program::parseOptions(bad).error, "") << bad.front();
  }
}

TEST(Options, theHelpShowsEveryRowWithItsText) {
  velmora_test::expectHelpShowsEveryRow<program::Options>(program::usageText(), program::optionTable());
}

// One reader for every program: a value of the expected form, a value refused in
// its option's own words, and operands for the programs that take them.
struct ReadOptions {
  std::string colour;
  // Empty also means not given yet, which is how the table's take notices a second --name.
  std::string name;
  bool help = false;
  bool version = false;
};

constexpr program::ValueOption<ReadOptions> readOptions[] = {
    {.name = "--colour",
     .parse = [](const std::string& v, ReadOptions& o) {
       // Stored before it is judged, so colour holds 'green' even though --colour=green is
       // refused.
       o.colour = v;
       return v == "red" || v == "blue";
     },
     .expected = "red or blue"},
    {.name = "--name",
     .expected = "a name",
     .take = [](const std::string& v, ReadOptions& o) {
       // The reader puts the option's name in front: A, then B, gives '--name is given twice'. An
       // empty value does not get its error here, for the text expected for --name= is built from
       // the row's expected words.
       if (!o.name.empty()) return std::string("is given twice");
       o.name = v;
       return std::string();
     }},
};

TEST(CommandLine, readsEachFormAndSaysWhatIsWrong) {
  const struct {
    std::vector<std::string> arguments;
    // False hands the reader a null pointer, and then a bare word such as week1 is an unknown
    // option.
    bool operands;
    std::string error;
    // Operands collected before an error stay: week1 is kept although the -x after it is refused.
    std::vector<std::string> read;
  } cases[] = {
      {{"--colour", "red", "--name=KAVLOM", "-h", "--version"}, false, "", {}},
      {{"--colour"}, false, "--colour needs red or blue", {}},
      {{"--colour=green"}, false, "--colour needs red or blue, not 'green'", {}},
      {{"--colour="}, false, "--colour needs red or blue, not ''", {}},
      {{"--name="}, false, "--name needs a name", {}},
      {{"--name", "A", "--name", "B"}, false, "--name is given twice", {}},
      {{"--size", "3"}, false, "unknown option '--size' (try --help)", {}},
      {{"week1"}, false, "unknown option 'week1' (try --help)", {}},
      {{"--"}, false, "unknown option '--' (try --help)", {}},
      {{"week1", "-", "", "--colour", "blue", "--", "--name", "-h"}, true, "", {"week1", "-", "", "--name", "-h"}},
      {{"week1", "-x"}, true, "unknown option '-x' (try --help)", {"week1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    ReadOptions options;
    std::vector<std::string> operands;
    EXPECT_EQ(program::readCommandLine<ReadOptions>(c.arguments, readOptions, options, c.operands ? &operands : nullptr),
              c.error);
    EXPECT_EQ(operands, c.read);
  }
}

}  // namespace
