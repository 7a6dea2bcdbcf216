#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace serve {

// A classroom's setting file, one option of velmora-serve a line without its
// dashes, as NAME=VALUE:
//   listen=127.0.0.1:8041
//   public-url=https://velmora.school.example/room1/
// Empty lines and lines starting with # are ignored.
struct RoomSettings {
  std::vector<std::string> arguments;  // as on the command line: "--listen=127.0.0.1:8041"
  // One line naming the file, the line and its fault; empty when every line is good.
  std::string error;
};

RoomSettings readRoomSettings(const std::filesystem::path& file);

// The setting file of a classroom, in the folder the program was built with.
std::filesystem::path roomSettingFile(const std::string& room);

}  // namespace serve
