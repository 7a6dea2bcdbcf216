/*
 * Turns an address into a grid of QR modules, then writes the address and grid as JSON text for a
 * page to draw.
 */
#include "serve/teacher/join_code.h"

#include <qrencode.h>

#include <memory>

#include "serve/http/json_text.h"

namespace serve {

JoinCode joinCode(std::string_view address) {
  // Medium error correction: read from a projector across a classroom, a smudge or a glare does not stop it.
  const std::unique_ptr<QRcode, void (*)(QRcode*)> encoded(
      QRcode_encodeData(static_cast<int>(address.size()), reinterpret_cast<const unsigned char*>(address.data()), 0,
                        QR_ECLEVEL_M),
      QRcode_free);
  JoinCode code;
  // Encoding failed: size stays 0, and joinJson then writes an empty list of rows.
  if (!encoded) return code;
  code.size = encoded->width;
  code.dark.resize(static_cast<std::size_t>(code.size) * static_cast<std::size_t>(code.size));
  // Only the lowest bit of a module's byte tells dark from light; the other bits are libqrencode's
  // own marks.
  for (std::size_t i = 0; i < code.dark.size(); ++i) code.dark[i] = (encoded->data[i] & 1) != 0;
  return code;
}

std::string joinJson(std::string_view address, const JoinCode& code) {
  std::string rows;
  for (int row = 0; row < code.size; ++row) {
    // Two modules a side could give "10","01": the comma goes before every row but the first.
    rows += row > 0 ? ",\"" : "\"";
    for (int column = 0; column < code.size; ++column) rows += code.darkAt(row, column) ? '1' : '0';
    rows += '"';
  }
  return "{\"address\":" + jsonString(address) + ",\"qr\":{\"size\":" + std::to_string(code.size) + ",\"rows\":[" + rows +
         "]}}";
}

}  // namespace serve
