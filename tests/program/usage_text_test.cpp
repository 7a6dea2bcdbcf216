/*
 * Pins the text that usageText builds from a program's head data and its table of options. The
 * table feeds two parts: the usage lines, where an InUsage value says how an option is grouped
 * with its neighbours, and the list below them, where help texts are lined up at the given column.
 * Rows that join the one before, such as --loud, --key and --csv-separator, depend on the order of
 * the table.
 */
#include "program/usage_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using program::InUsage;

// Every way an option may stand in the usage lines, and the help's column
// reached, passed and just missed.
constexpr program::OptionText options[] = {
    {"--room", "NAME", "one classroom of several", InUsage::everyForm},
    {"--quiet", "", "say nothing\nbut faults"},
    {"--loud", "", "say all", InUsage::orPrevious},
    {"--cert", "F", "this certificate ...", InUsage::once},
    {"--key", "F", "... and this key", InUsage::withPrevious},
    {"--csv", "DIR", "write tables into DIR", InUsage::once},
    {"--csv-separator", "';'", "separate by semicolons,\nwith a decimal comma", InUsage::underPrevious},
    {"--allow-host", "NAME", "another name;\nmay be given again", InUsage::repeated},
    {"--roster FILE", "", "one blank short of the column"},
    {"--forget", "", "forget it all", InUsage::formOfItsOwn},
};

TEST(UsageText, givesTheFormsThenEachOptionWithItsHelp) {
  // With column 16, '  --room NAME' is 13 characters and gets three blanks, '  --roster FILE' is
  // 15 and gets one, and '  --allow-host NAME' is 19, so its text follows after two blanks and
  // only its second line returns to the column. The second usage line is 84 characters long;
  // DIR... would make it 91 and goes below.
  EXPECT_EQ(program::usageText({.program = "tool", .operands = "DIR...", .about = "Reads DIR.\n", .column = 16}, options),
            "usage: tool [--room NAME] [--quiet | --loud] [--cert F --key F]\n"
            "            [--csv DIR [--csv-separator ';']] [--allow-host NAME]... [--roster FILE]\n"
            "            DIR...\n"
            "       tool [--room NAME] --forget\n"
            "       tool --help | --version\n"
            "\n"
            "Reads DIR.\n"
            "\n"
            "  --room NAME   one classroom of several\n"
            "  --quiet       say nothing\n"
            "                but faults\n"
            "  --loud        say all\n"
            "  --cert F      this certificate ...\n"
            "  --key F       ... and this key\n"
            "  --csv DIR     write tables into DIR\n"
            "  --csv-separator ';'  separate by semicolons,\n"
            "                with a decimal comma\n"
            "  --allow-host NAME  another name;\n"
            "                may be given again\n"
            "  --roster FILE one blank short of the column\n"
            "  --forget      forget it all\n"
            "  --help        show this help\n"
            "  --version     show the version\n");
}

TEST(UsageText, goesOnBelowTheProgramWhereALineWouldPassItsWidth) {
  const program::OptionText many[] = {
      {"--alpha", "AAAAAAAAAAAAAAAAAAAA", "a"}, {"--beta", "BBBBBBBBBBBBBBBBBBBB", "b"},
      {"--gamma", "CCCCCCCCCCCCCCCCCCCC", "c"}, {"--delta", "DDDDDDDDDDDDDDDDDDDD", "d"}};
  const std::string text = program::usageText({.program = "tool", .column = 30}, many);
  // Only the head is compared, so the option rows after it are not pinned here. The break falls
  // between two bracketed groups, not between an option and its value.
  EXPECT_TRUE(text.starts_with("usage: tool [--alpha AAAAAAAAAAAAAAAAAAAA] [--beta BBBBBBBBBBBBBBBBBBBB]\n"
                               "            [--gamma CCCCCCCCCCCCCCCCCCCC] [--delta DDDDDDDDDDDDDDDDDDDD]\n"
                               "       tool --help | --version\n\n"))
      << text;
}

}  // namespace
