// Any bytes from a terminal, cut into reads of any length, with sequences
// expiring or not between the reads.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/terminal/key_decoder.h"

namespace {

using console::KeyDecoder;
using console::Keystroke;

// Character 0 comes only with a scan code the decoder knows: Ctrl-@, the cursor and
// editing keys, and F1-F12 plain and held with Shift, Ctrl or Alt.
bool knownScan(std::uint8_t code) {
  constexpr std::array<std::uint8_t, 11> others = {3, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
  const bool functionKey = (code >= 59 && code <= 68) || (code >= 84 && code <= 113) || (code >= 133 && code <= 140);
  return functionKey || std::find(others.begin(), others.end(), code) != others.end();
}

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void checkKey(Keystroke key) {
  if (key.isExtended()) {
    require(knownScan(key.scanCode));
  } else {
    // LF and DEL always arrive as Enter and Backspace.
    require(key.scanCode == 0 && key.character != '\n' && key.character != 0x7F);
  }
}

std::vector<Keystroke> drain(KeyDecoder& decoder) {
  std::vector<Keystroke> keys;
  while (const auto key = decoder.take()) {
    checkKey(*key);
    keys.push_back(*key);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the length of the reads and whether sequences expire between them.
  const std::size_t readLength = data[0] % 16 + 1;
  const bool expireBetweenReads = (data[0] & 0x80) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  KeyDecoder whole;
  whole.feed(bytes);
  std::vector<Keystroke> wholeKeys = drain(whole);

  KeyDecoder inReads;
  std::vector<Keystroke> readKeys;
  for (std::size_t at = 0; at < bytes.size(); at += readLength) {
    inReads.feed(bytes.substr(at, readLength));
    if (expireBetweenReads) inReads.expire();
    const auto keys = drain(inReads);
    readKeys.insert(readKeys.end(), keys.begin(), keys.end());
  }
  // Without expiry the keys must not depend on where the reads end.
  if (!expireBetweenReads) require(readKeys == wholeKeys);

  for (KeyDecoder* decoder : {&whole, &inReads}) {
    decoder->expire();
    require(!decoder->partial());
    drain(*decoder);
  }
  return 0;
}
