#pragma once

#include <string>

namespace console {

// The printed form of a number: a blank or "-", the digits, one trailing blank.
std::string numberText(int value);
// The same without the trailing blank (" 5", "-2").
std::string numberToText(int value);

}  // namespace console
