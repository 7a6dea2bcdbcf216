// Google Benchmark figures of the pieces that run at every step: drawing a lane
// step on the grid, decoding terminal input, and a whole headless lesson; and
// of writing the result file at the lesson's end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "console/console.h"
#include "console/headless/headless_backend.h"
#include "console/host/file_service.h"
#include "console/terminal/key_decoder.h"
#include "finish/score_file.h"
#include "headless_lesson.h"
#include "scenario.h"

namespace {

void laneStepDrawing(benchmark::State& state) {
  console::HeadlessBackend backend;
  console::Console screen(backend.backend());
  int column = 1;
  for (auto _ : state) {
    for (int row : {14, 18}) {
      screen.locate(row, column);
      screen.print(" ");
      screen.print("THE FIRST OF");
      screen.endLine();
    }
    column = column % 38 + 1;
  }
  benchmark::DoNotOptimize(screen.grid().version());
}
BENCHMARK(laneStepDrawing);

void keyDecoding(benchmark::State& state) {
  // Typing, UTF-8 letters, function and cursor keys in the common forms.
  const std::string input = "KAVLOM\r\xC3\xA9\x1b[21~\x1b[A\x1bOP\x1b[[A\x1b[1;5D\x7f";
  console::KeyDecoder decoder;
  for (auto _ : state) {
    decoder.feed(input);
    while (decoder.take()) {
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(keyDecoding);

void wholeHeadlessLesson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::playHeadlessLesson());
}
BENCHMARK(wholeHeadlessLesson)->Unit(benchmark::kMillisecond);

// The host's file calls without the flush to the disk, for comparison.
class WithoutFlush : public console::PosixFileService {
 public:
  int sync(int) override { return 0; }
};

// The result file as the stop screen writes it, in the folder of temporary files:
// beside the older one, flushed (flushed=1) or not, then put in its place.
void resultFileWrite(benchmark::State& state) {
  velmora_test::Scenario s;
  std::filesystem::create_directories(s.driveFolder() / "USER_PRG" / "SCORES");
  WithoutFlush withoutFlush;
  if (state.range(0) == 0) s.lesson().drives.useFileService(withoutFlush);
  s.state().playerCount = 1;
  s.state().players[1] = {"BENCH", "OPC", 24};
  for (auto _ : state) s.run([](frame::Lesson& lesson) { finish::writeScoreFile(lesson); });
}
BENCHMARK(resultFileWrite)->ArgName("flushed")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
