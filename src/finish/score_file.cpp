#include "finish/score_file.h"

#include "console/number_text.h"

namespace finish {

namespace {

using frame::scoresFolder;
constexpr std::string_view scoreExtension = ".GN1";
constexpr std::string_view lineEnd = "\r\n";
constexpr std::size_t zoneWidth = 14;
constexpr std::size_t nameCharacters = 6;

// Collects the pieces of the file and the length of the line being written.
class FieldWriter {
 public:
  void field(std::string text) {
    column_ += text.size();
    pieces_.push_back(std::move(text));
  }
  // Blanks up to the start of the next zone: 1 to 14 of them.
  void zoneFill() { field(std::string(zoneWidth - column_ % zoneWidth, ' ')); }
  void endLine() {
    pieces_.emplace_back(lineEnd);
    column_ = 0;
  }
  std::vector<std::string> pieces() && { return std::move(pieces_); }

 private:
  std::vector<std::string> pieces_;
  std::size_t column_ = 0;
};

std::string scoreFileName(const frame::LessonState& state) {
  const frame::Player& first = state.players[1];
  std::string name;
  if (!first.classSection.empty()) name += first.classSection.back();
  name += first.loginName.substr(0, nameCharacters);
  name += scoreExtension;
  return name;
}

}  // namespace

std::string scorePath(const frame::LessonState& state) {
  return std::string(scoresFolder) + scoreFileName(state);
}

std::vector<std::string> scoreFileFields(const frame::LessonState& state, std::string_view dateText,
                                         std::string_view timeText) {
  std::string scoreNames;
  std::string overallScores;
  for (int p = 1; p <= state.playerCount; ++p) {
    const frame::Player& player = state.players[p];
    scoreNames += player.loginName + player.classSection;
    overallScores += "OVERALL SCORES FOR " + player.loginName + ": " + console::numberToText(player.score);
  }

  FieldWriter file;
  file.field(scorePath(state));
  file.zoneFill();
  file.field(std::string(dateText));
  file.zoneFill();
  file.field(std::string(timeText));
  file.zoneFill();
  file.field(scoreNames);
  file.zoneFill();
  file.field(overallScores);
  file.endLine();

  file.field("STOPPED AT #" + console::numberText(state.stoppedAt));
  file.endLine();

  file.field("SCORE=");
  file.zoneFill();
  file.field(console::numberText(state.players[1].score));
  file.endLine();

  for (const std::string& note : state.reviewNote) {
    file.field(note);
    file.endLine();
  }
  return std::move(file).pieces();
}

std::filesystem::path writeScoreFile(frame::Lesson& lesson) {
  const auto pieces = scoreFileFields(lesson.state, lesson.console.dateText(), lesson.console.timeText());
  // The login name only names a file inside the scores folder, never a folder of its own.
  console::HostFile file = lesson.drives.create(scoresFolder, scoreFileName(lesson.state));
  for (const std::string& piece : pieces) file.write(piece);
  file.close();
  return file.path();
}

}  // namespace finish
