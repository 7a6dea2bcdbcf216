/*
 * Reads a page's first message: the seat is cut off the end first, then what remains must be
 * exactly "new" or start with "attach ".
 */
#include "serve/page_hello.h"

namespace serve {

namespace {

constexpr std::size_t longestSeat = 16;
constexpr std::string_view newWord = "new";
constexpr std::string_view attachWord = "attach ";
constexpr std::string_view seatWord = " seat=";

bool isSeatCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

bool isSeat(std::string_view text) {
  if (text.empty() || text.size() > longestSeat) return false;
  for (const char c : text) {
    if (!isSeatCharacter(c)) return false;
  }
  return true;
}

std::optional<PageHello> readPageHello(std::string_view text) {
  PageHello hello;
  if (const std::size_t at = text.find(seatWord); at != std::string_view::npos) {
    // All that follows the first " seat=" counts as the seat, so "new seat=PC 07" gives no seat,
    // for its space, but is still a good "new".
    const std::string_view seat = text.substr(at + seatWord.size());
    if (isSeat(seat)) hello.seat = seat;
    text = text.substr(0, at);
  }
  if (text == newWord) return hello;
  if (!text.starts_with(attachWord)) return std::nullopt;
  // A copy, so that the hello outlives the message's buffer.
  hello.attachId = std::string(text.substr(attachWord.size()));
  return hello;
}

}  // namespace serve
