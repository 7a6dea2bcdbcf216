#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace serve {

// The QR code of the student page's address, as dark and light modules, for
// the teacher's page to draw: nothing is fetched from elsewhere.
struct JoinCode {
  // Modules per side; 0 when the address does not fit in a QR code.
  int size = 0;
  // Row after row, true for a dark module.
  std::vector<bool> dark;

  bool darkAt(int row, int column) const { return dark[static_cast<std::size_t>(row * size + column)]; }
};

JoinCode joinCode(std::string_view address);

// {"address":"...","qr":{"size":N,"rows":["1100...",...]}}, the rows as 0 and 1.
std::string joinJson(std::string_view address, const JoinCode& code);

}  // namespace serve
