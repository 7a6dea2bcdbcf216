/*
 * Checks how KeyDecoder turns the bytes a terminal sends into PC keystrokes, each either a code
 * page 437 character or an extended scan code. Bytes go in through feed() and finished keys come
 * out through take(); an unfinished sequence stays inside until more bytes or expire() settle it.
 * Table tests send the same bytes in one piece and one at a time, because a read may split a
 * sequence anywhere and the keys must not depend on that. Text the PC cannot show is reported
 * separately through takeRefused().
 */
#include "console/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace console {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// Keystroke. The int conversions print the codes as numbers; as bytes they would go out as raw,
// perhaps unprintable, characters.
void PrintTo(const Keystroke& key, std::ostream* out) {
  if (key.isExtended()) *out << "scan " << int{key.scanCode};
  else *out << "char " << int{key.character};
}

}  // namespace console

namespace {

using namespace console;
using Keys = std::vector<Keystroke>;

// Drains what is finished, and take() returns an empty optional after that. It does not call
// expire(), so a sequence cut off at the end of the input yields no key here.
Keys takeAll(KeyDecoder& decoder) {
  Keys keys;
  while (const auto key = decoder.take()) keys.push_back(*key);
  return keys;
}

Keys decode(std::string_view bytes, std::string_view characterSet = "UTF-8") {
  KeyDecoder decoder(characterSet);
  decoder.feed(bytes);
  return takeAll(decoder);
}

// The same bytes arriving one read at a time.
Keys decodeByteByByte(std::string_view bytes, std::string_view characterSet = "UTF-8") {
  KeyDecoder decoder(characterSet);
  // char may be signed, and a byte such as 0xC3 would then be negative; the cast keeps it at 195
  // and picks the overload for a single byte.
  for (char byte : bytes) decoder.feed(static_cast<unsigned char>(byte));
  return takeAll(decoder);
}

// The argument is a code page 437 code, not a Unicode one: e acute is 0x82 here, though it is
// U+00E9.
Keystroke ch(unsigned char c) { return Keystroke::of(c); }
Keystroke ext(std::uint8_t code) { return Keystroke::extended(code); }
// Scan codes run on from F1 to F10 and then jump: F1 is 58 + 1 = 59, F10 is 68, F11 is 122 + 11 =
// 133 and F12 is 134. Only 1 to 12 make sense as n.
Keystroke fn(int n) { return ext(static_cast<std::uint8_t>(n <= 10 ? 58 + n : 122 + n)); }

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

void expectDecoded(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
    EXPECT_EQ(decodeByteByByte(c.bytes), c.keys) << c.name << ", byte by byte";
  }
}

TEST(KeyDecoder, plainAndControlKeys) {
  // A line feed is swallowed only directly after a carriage return. In "\r\r\n\n" the first CR is
  // an Enter, the second CR and the LF behind it are one, and the last LF is the third. Fed byte
  // by byte, this needs the decoder to remember the CR between calls.
  expectDecoded({
      {"letters keep their case", "Ss|", {ch('S'), ch('s'), ch('|')}},
      {"CR is Enter", "\r", {ch(13)}},
      {"LF is Enter", "\n", {ch(13)}},
      {"CR LF of a new-line-mode terminal is one Enter", "\r\n", {ch(13)}},
      {"two Enters stay two", "\r\r\n\n", {ch(13), ch(13), ch(13)}},
      {"DEL and BS are Backspace", std::string("\x7f\b"), {ch(8), ch(8)}},
      {"Tab", "\t", {ch(9)}},
      {"other controls as their code", "\x01\x13\x11", {ch(1), ch(19), ch(17)}},
      {"NUL is Ctrl-@ with its scan code", std::string("\0", 1), {ext(3)}},
  });
}

TEST(KeyDecoder, utf8LettersBecomeCodePage437OrNothing) {
  // Malformed input must cost no valid byte after it: in C3 41 the lead byte is dropped and the A
  // still read. E0 80 AF would come to a slash if overlong forms were accepted, ED A0 80 is U+D800
  // and F4 90 80 80 is U+110000. Some literals are split in two because a hex escape would take a
  // following A or b as another digit.
  expectDecoded({
      {"e acute", "\xC3\xA9", {ch(0x82)}},
      {"C cedilla, n tilde, sharp s", "\xC3\x87\xC3\xB1\xC3\x9F", {ch(0x80), ch(0xA4), ch(0xE1)}},
      {"box drawing", "\xE2\x94\xBC", {ch(0xC5)}},
      {"euro sign is not in the code page", "a\xE2\x82\xAC" "b", {ch('a'), ch('b')}},
      {"four-byte emoji", "\xF0\x9F\x98\x80", {}},
      {"cut short by an ASCII byte", "\xC3" "A", {ch('A')}},
      {"stray continuation bytes", "\x80\xBF" "x", {ch('x')}},
      {"bytes UTF-8 never uses", "\xC0\xC1\xF5\xFF" "y", {ch('y')}},
      {"overlong slash", "\xE0\x80\xAF", {}},
      {"surrogate", "\xED\xA0\x80", {}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {}},
      {"C1 control", "\xC2\x9B", {}},
  });
}

// Typed text is read in the locale's character set; a character the PC lacks
// gives its closest letter, and one without any is refused (the terminal beeps).
TEST(KeyDecoder, typedTextInTheLocalesCharacterSet) {
  struct TextCase {
    const char* name;
    const char* characterSet;
    std::string bytes;
    Keys keys;
    bool refused;
  };
  // The same byte means different things by set: DE is thorn in Latin-1, which is refused, but S
  // cedilla in Latin-5, which becomes S. Escape sequences must still be recognised between letters
  // of an 8-bit set. A C1 control is dropped without being refused, as it was no typed letter.
  const TextCase cases[] = {
      {"UTF-8 letters the PC lacks", "UTF-8", "\xC5\x9E" "EYMA \xC3\x87" "A\xC4\x9E" "LA",
       {ch('S'), ch('E'), ch('Y'), ch('M'), ch('A'), ch(' '), ch(0x80), ch('A'), ch('G'), ch('L'), ch('A')}, false},
      {"UTF-8 dotted capital I", "UTF-8", "\xC4\xB0", {ch('I')}, false},
      {"UTF-8 euro sign, no letter", "UTF-8", "a\xE2\x82\xAC" "b", {ch('a'), ch('b')}, true},
      {"UTF-8 emoji", "UTF-8", "\xF0\x9F\x98\x80", {}, true},
      {"UTF-8 broken sequence", "UTF-8", "\xC3" "A", {ch('A')}, true},
      {"UTF-8 C1 control is no key", "UTF-8", "\xC2\x9B", {}, false},
      {"Latin-1 C cedilla and e acute", "ISO-8859-1", "\xC7\xE9", {ch(0x80), ch(0x82)}, false},
      {"Latin-1 sharp s and one half", "ISO-8859-1", "\xDF\xBD", {ch(0xE1), ch(0xAB)}, false},
      {"Latin-1 letters after an Esc and a sequence", "ISO-8859-1", "\x1b[21~\xC7\x1b\xE9",
       {f10Key, ch(0x80), ch(27), ch(0x82)}, false},
      {"Latin-1 thorn has no single letter", "ISO-8859-1", "\xDE" "x", {ch('x')}, true},
      {"Latin-9 euro sign", "ISO-8859-15", "\xA4", {}, true},
      {"Latin-5 S cedilla", "ISO-8859-9", "\xDE\xD0\xDD", {ch('S'), ch('G'), ch('I')}, false},
      {"GB18030 e acute in two bytes", "GB18030", "\xA8\xA6" "A", {ch(0x82), ch('A')}, false},
      {"ASCII refuses every byte above 127", "ANSI_X3.4-1968", "A\xC3\x87" "B", {ch('A'), ch('B')}, true},
      {"an unknown set is read as UTF-8", "NO-SUCH-SET", "\xC3\xA9", {ch(0x82)}, false},
      {"ASCII alone refuses nothing", "ANSI_X3.4-1968", "AB\r", {ch('A'), ch('B'), ch(13)}, false},
  };
  for (const auto& c : cases) {
    for (const bool byteByByte : {false, true}) {
      KeyDecoder decoder(c.characterSet);
      if (byteByByte) {
        for (char byte : c.bytes) decoder.feed(static_cast<unsigned char>(byte));
      } else {
        decoder.feed(c.bytes);
      }
      EXPECT_EQ(takeAll(decoder), c.keys) << c.name << (byteByByte ? ", byte by byte" : "");
      // The flag covers everything fed so far, however many characters were refused, and reading
      // it clears it, so one input gives one beep.
      EXPECT_EQ(decoder.takeRefused(), c.refused) << c.name;
      EXPECT_FALSE(decoder.takeRefused()) << c.name << ": told once";
    }
  }
}

TEST(KeyDecoder, escapeSequencesOfTheCommonTerminals) {
  // The VT220 numbers have gaps, with 16 and 22 unused: F5 is 15, F6 is 17, F10 is 21 and F11 is
  // 23, so one fixed offset cannot map them. On cursor and editing keys the modifier is dropped:
  // in "\x1b[1;5A" the 5 means Ctrl, and the result is plain Up, 72.
  expectDecoded({
      {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
      {"xterm home and end", "\x1b[H\x1b[F", {ext(71), ext(79)}},
      {"application cursor keys", "\x1bOA\x1bOD\x1bOH\x1bOF", {ext(72), ext(75), ext(71), ext(79)}},
      {"SS3 F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {fn(1), fn(2), fn(3), fn(4)}},
      {"VT220 F5 to F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {fn(5), fn(6), fn(7), fn(8), fn(9), fn(10), fn(11), fn(12)}},
      {"VT220 editing keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
       {ext(71), ext(82), ext(83), ext(79), ext(73), ext(81)}},
      {"VT220 and rxvt F1 to F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {fn(1), fn(2), fn(3), fn(4)}},
      {"rxvt home and end", "\x1b[7~\x1b[8~", {ext(71), ext(79)}},
      {"rxvt shifted and Ctrl arrows", "\x1b[a\x1bOd", {ext(72), ext(75)}},
      {"Linux console F1 to F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {fn(1), fn(2), fn(3), fn(4), fn(5)}},
      {"modified cursor and editing keys are the plain keys", "\x1b[1;5A\x1b[3;5~\x1b[1;3H\x1b[2$",
       {ext(72), ext(83), ext(71), ext(82)}},
      {"keypad in application mode", "\x1bOM\x1bOp\x1bOy\x1bOk\x1bOn", {ch(13), ch('0'), ch('9'), ch('+'), ch('.')}},
  });
  // Ties the constant f10Key to the decoded sequence itself, independently of the arithmetic in
  // fn().
  EXPECT_EQ(decode("\x1b[21~"), Keys{f10Key});
}

// The PC gives a function key held with Shift, Ctrl or Alt a scan code of its own
// (Alt counts before Ctrl, Ctrl before Shift), so only a plain F10 is F10.
TEST(KeyDecoder, modifiedFunctionKeysAreKeysOfTheirOwn) {
  // F1 to F10 have consecutive codes for each modifier: 83 + n with Shift, 93 + n with Ctrl and
  // 103 + n with Alt. So Ctrl-F4 is 97 and Alt-F2 is 105.
  const Keystroke shiftF10 = ext(93), ctrlF10 = ext(103), altF10 = ext(113);
  // The xterm modifier is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4. A 6 thus holds Ctrl and Shift
  // and gives the Ctrl key, while a 7 holds Ctrl and Alt and gives the Alt key. From 9 on other
  // modifiers are set, and 0 is no valid value; those sequences give no key, so that only the X
  // remains.
  expectDecoded({
      {"xterm Shift, Alt and Ctrl F10", "\x1b[21;2~\x1b[21;3~\x1b[21;5~", {shiftF10, altF10, ctrlF10}},
      {"xterm Ctrl-Shift and Ctrl-Alt F10", "\x1b[21;6~\x1b[21;7~", {ctrlF10, altF10}},
      {"xterm modifier 1 is none", "\x1b[21;1~\x1b[21;~", {f10Key, f10Key}},
      {"rxvt Shift, Ctrl and Ctrl-Shift F10", "\x1b[21$\x1b[21^\x1b[21@", {shiftF10, ctrlF10, ctrlF10}},
      {"rxvt and Linux Shift-F10 and Shift-F3", "\x1b[34~\x1b[25~", {shiftF10, ext(86)}},
      {"rxvt Ctrl on a shifted number", "\x1b[34^", {ctrlF10}},
      {"xterm Shift-F1 and Ctrl-F4", "\x1b[1;2P\x1b[1;5S", {ext(84), ext(97)}},
      {"old xterm SS3 modifier", "\x1bO2P\x1bO3Q", {ext(84), ext(105)}},
      {"F11 and F12 held", "\x1b[23;2~\x1b[24;5~\x1b[23;3~\x1b[24$", {ext(135), ext(138), ext(139), ext(136)}},
      {"Meta, Super and Hyper have no PC key", "\x1b[21;9~\x1b[21;17~\x1b[1;9P\x1b[21;0~X", {ch('X')}},
  });
}

TEST(KeyDecoder, unknownSequencesAreSwallowedWhole) {
  const std::vector<std::string> unknown = {
      "\x1b[99~",          "\x1b[~",          "\x1b[200~",    "\x1b[201~",      "\x1b[?1;2c",
      "\x1b[<0;10;5M",     "\x1b[1;2;3A",     "\x1b[Z",       "\x1b[E",         "\x1b[27;5;13~",
      "\x1b[97;5u",        "\x1b[2 q",        "\x1b[?1$y",    "\x1b[1:2A",
      "\x1b[12345678901234567890~",           "\x1bOz",       "\x1b[[Z",
  };
  for (const auto& sequence : unknown) {
    // The X shows that swallowing stops exactly at the final byte: stopping early would leak parts
    // of the sequence as typed characters, stopping late would eat the X. The twenty-digit
    // parameter is beyond a signed 64-bit integer, so adding up digits must not overflow.
    EXPECT_EQ(decode(sequence + "X"), Keys{ch('X')}) << testing::PrintToString(sequence);
    EXPECT_EQ(decodeByteByByte(sequence + "X"), Keys{ch('X')}) << testing::PrintToString(sequence);
  }
}

TEST(KeyDecoder, pasteMarkersAreDroppedAndThePastedTextKept) {
  EXPECT_EQ(decode("\x1b[200~HI\r\x1b[201~"), (Keys{ch('H'), ch('I'), ch(13)}));
}

TEST(KeyDecoder, aByteThatCannotContinueASequenceIsReadAfresh) {
  // Once a parameter or a second bracket has come, the broken sequence is dropped and only the
  // byte that broke it counts. A bare introducer is treated differently, as the next test shows.
  expectDecoded({
      {"Enter inside CSI", "\x1b[1\r", {ch(13)}},
      {"a new sequence inside CSI", "\x1b[1\x1b[A", {ext(72)}},
      {"Enter after SS3 with a parameter", "\x1bO2\r", {ch(13)}},
      {"Enter after the Linux prefix", "\x1b[[\r", {ch(13)}},
      {"Esc before a control", "\x1b\r", {ch(27), ch(13)}},
      {"Esc before a UTF-8 letter", "\x1b\xC3\xA9", {ch(27), ch(0x82)}},
      {"Esc Esc then a sequence", "\x1b\x1b[B", {ch(27), ext(80)}},
  });
}

// The lesson has no Alt: Esc and the key typed after it are two keys, however
// quickly they come, while a whole function-key sequence stays one key.
TEST(KeyDecoder, escThenAnotherKeyAreTwoKeys) {
  // Nothing but Esc and [ or O has come when the breaking byte arrives, so these can have been
  // typed by hand and are given back as keys: "\x1b[\r" is three keys, while "\x1b[1\r" is just
  // Enter.
  expectDecoded({
      {"Esc then a letter", "\x1bx\x1bS", {ch(27), ch('x'), ch(27), ch('S')}},
      {"Esc then a digit, a blank and DEL", "\x1b" "1\x1b \x1b\x7f", {ch(27), ch('1'), ch(27), ch(' '), ch(27), ch(8)}},
      {"Esc then a bar", "\x1b|", {ch(27), ch('|')}},
      {"Esc, [ and Enter", "\x1b[\r", {ch(27), ch('['), ch(13)}},
      {"Esc, O and DEL", "\x1bO\x7f", {ch(27), ch('O'), ch(8)}},
      {"Esc, [ and a cursor key", "\x1b[\x1b[A", {ch(27), ch('['), ext(72)}},
      {"a function key stays one key", "\x1bOP\x1b[21~", {fn(1), f10Key}},
  });
  for (const std::string introducer : {"[", "O"}) {
    KeyDecoder decoder;
    decoder.feed("\x1b" + introducer);
    EXPECT_FALSE(decoder.ready()) << "it may still become a function key";
    decoder.expire();
    EXPECT_EQ(takeAll(decoder), (Keys{ch(27), ch(static_cast<unsigned char>(introducer[0]))})) << introducer;
  }
}

TEST(KeyDecoder, aLoneEscWaitsForExpiryThenIsTheEscKey) {
  KeyDecoder decoder;
  decoder.feed("\x1b");
  EXPECT_TRUE(decoder.partial());
  EXPECT_FALSE(decoder.ready());
  decoder.expire();
  EXPECT_FALSE(decoder.partial());
  EXPECT_EQ(takeAll(decoder), Keys{ch(27)});

  // The second Esc settles the first, which is ready at once, but may itself begin a sequence and
  // so waits for expire().
  decoder.feed("\x1b\x1b");
  EXPECT_EQ(takeAll(decoder), Keys{ch(27)});
  decoder.expire();
  EXPECT_EQ(takeAll(decoder), Keys{ch(27)});
}

TEST(KeyDecoder, expiryDropsOtherUnfinishedSequences) {
  for (const std::string partial : {"\x1b[1;", "\x1bO5", "\x1b[[", "\x1b[?", "\xC3", "\xF0\x9F"}) {
    KeyDecoder decoder;
    decoder.feed(partial);
    EXPECT_TRUE(decoder.partial()) << testing::PrintToString(partial);
    decoder.expire();
    EXPECT_FALSE(decoder.partial());
    // A leftover state would show here: "\x1b[1;" followed by A would be the Up arrow instead of
    // the letter.
    decoder.feed("A");
    EXPECT_EQ(takeAll(decoder), Keys{ch('A')}) << testing::PrintToString(partial);
  }
}

}  // namespace
