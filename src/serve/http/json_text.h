#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

// Whether `text` is all well-formed UTF-8 (no overlong forms, no surrogates).
bool validUtf8(std::string_view text);

// A JSON string literal of any bytes: quotes, backslashes and control
// characters escaped, and bytes that are not UTF-8 replaced, so that the
// result is always valid JSON.
std::string jsonString(std::string_view text);

// The strings of a JSON array of strings, as `["1", "Enter"]`, decoded to
// UTF-8; nullopt for any other JSON and for text that is not JSON. Nothing
// nests, so no input can make it recurse.
std::optional<std::vector<std::string>> jsonStringArray(std::string_view json);

// A value of a flat JSON object: a string or an array of strings.
struct JsonMember {
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> strings;
};

// The members of a JSON object whose values are strings or arrays of
// strings, as `{"keys": ["3", "Enter"], "stage": "teacherMenu"}`; nullopt for
// any other JSON and for a name given twice.
std::optional<std::map<std::string, JsonMember>> jsonFlatObject(std::string_view json);

}  // namespace serve
