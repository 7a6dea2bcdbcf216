// The measured figures of the real program, printed as one table: CPU while
// waiting, timing of the lane steps, output per step, F10 latency, start-up and
// memory, and the CPU time of a whole headless lesson.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "figure_table.h"
#include "headless_lesson.h"
#include "pty_session.h"
#include "scratch_folder.h"
#include "wait_timing.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;
using bench::PtySession;
using bench::Row;
using bench::format;
using bench::percentile;
using bench::seconds;

constexpr int rows = 30;
constexpr int columns = 80;
// The xterm bytes for F10, in keeping with the TERM that startInPty gives the child.
constexpr const char* f10 = "\x1b[21~";
// 10 us per counting step, so a lane step of 18000 steps lasts 180 ms.
constexpr long defaultStepNs = 10'000;
// Medium speed: one lane step is 2 x 9000 counting steps.
constexpr double laneStepSteps = 2 * 9000;

// Holds launch settings only: each measurement starts processes of its own, which end when their
// sessions go out of scope, so none begins on a screen that another left behind. The drive folder
// is shared between them, though.
class Program {
 public:
  Program(std::string binary, std::filesystem::path drive) : binary_(std::move(binary)), drive_(std::move(drive)) {}

  std::unique_ptr<PtySession> start(long stepNs = defaultStepNs, int height = rows, int width = columns) const {
    return std::make_unique<PtySession>(
        std::vector<std::string>{binary_, "--drive", "M=" + drive_.string(), "--step-ns", std::to_string(stepNs)},
        height, width);
  }

  // From launch to the first item's question screen, at medium speed.
  static bool toQuestionScreen(PtySession& session) {
    // Each waitFor consumes the output up to its match, so the prompts must stand in the order the
    // program shows them. A key is sent only after the prompt before it was seen, and && gives up
    // at the first timeout.
    return session.waitFor("CAPS", 5s) && (session.send("x"), session.waitFor("PRESS S", 5s)) &&
           (session.send("S"), session.waitFor("LOGIN", 5s)) && (session.send("BENCH\r"), session.waitFor("SECTION", 5s)) &&
           (session.send("OPA\r"), session.waitFor("CONTINUE", 5s)) && (session.send("C"), session.waitFor("SPEED", 5s)) &&
           (session.send("2"), session.waitFor("Q=UP", 10s));
  }

 private:
  std::string binary_;
  std::filesystem::path drive_;
};

// The baseline for waitingCpu: this process's CPU time over wall time while it never sleeps, near
// 1 when it has a core to itself.
double spinningCpuRatio(Clock::duration length) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  // volatile keeps the compiler from dropping the increments.
  volatile unsigned long counter = 0;
  while (Clock::now() - start < length) counter = counter + 1;
  getrusage(RUSAGE_SELF, &after);
  const auto cpu = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  return (cpu(after) - cpu(before)) / seconds(Clock::now() - start);
}

// A program that never reaches the question screen gets a failed row here, whereas laneSteps,
// shortStepLaneSteps and stopScreenBlinks then add no row.
void waitingCpu(const Program& program, std::vector<Row>& table) {
  auto session = program.start();
  if (!Program::toQuestionScreen(*session)) {
    table.push_back({"CPU while waiting", "did not reach the question screen", "", "< 1 %", false});
    return;
  }
  const double cpuBefore = session->cpuSeconds();
  const auto start = Clock::now();
  // Reading instead of sleeping keeps the terminal drained, so the child cannot block on a full
  // buffer. CPU time comes in clock ticks: at 100 a second, one tick over 5 s is 0.2 %, fine
  // enough for the 1 % goal.
  session->collect(5s);
  const double ratio = (session->cpuSeconds() - cpuBefore) / seconds(Clock::now() - start);
  const double spinning = spinningCpuRatio(5s);
  table.push_back({"CPU while waiting (5 s, question screen)", format("%.2f %% of a core", ratio * 100),
                   format("spinning loop %.0f %%", spinning * 100), "< 1 %", ratio < 0.01});
}

// The moments output began after a pause of more than `gap`.
std::vector<Clock::time_point> burstsOf(const std::vector<bench::OutputChunk>& chunks, Clock::duration gap) {
  std::vector<Clock::time_point> bursts;
  for (const auto& chunk : chunks) {
    // The gap counts from the start of the last burst, not from the chunk before. With 20 ms,
    // chunks at 0, 15 and 25 ms give bursts at 0 and 25.
    if (bursts.empty() || chunk.at - bursts.back() > gap) bursts.push_back(chunk.at);
  }
  return bursts;
}

// Interval i runs from burst i - 1 to burst i, so `from` must be at least 1. With 5 bursts, 1
// gives all 4 intervals and 2 drops the first, leaving 3; too few bursts give an empty list.
std::vector<double> intervalsMs(const std::vector<Clock::time_point>& bursts, std::size_t from) {
  std::vector<double> intervals;
  for (std::size_t i = from; i < bursts.size(); ++i) intervals.push_back(seconds(bursts[i] - bursts[i - 1]) * 1000);
  return intervals;
}

// No values give 0, so callers test for an empty list before they judge a goal.
double mean(const std::vector<double>& values) {
  return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

std::string sizeName(int height, int width) { return std::to_string(width) + " x " + std::to_string(height); }

// At 30 x 80 this adds the jitter, memory and output rows; at 25 x 40, the lesson's own size, only
// the output row.
void laneSteps(const Program& program, std::vector<Row>& table, int height, int width) {
  auto session = program.start(defaultStepNs, height, width);
  if (!Program::toQuestionScreen(*session)) return;
  const auto chunks = session->collect(4s);
  // 18000 steps of 10000 ns are 0.18 s, so the 4 s collected hold about 22 lane steps.
  const double stepSeconds = laneStepSteps * static_cast<double>(defaultStepNs) * 1e-9;
  // 20 ms is long enough to join the chunks of one drawing and far shorter than the 180 ms to the
  // next step.
  const auto bursts = burstsOf(chunks, 20ms);
  std::size_t bytes = 0;
  for (const auto& chunk : chunks) bytes += chunk.bytes;
  // Item 1 moves " THERE" and " THEIR" one column: six changed cells in each lane.
  constexpr double changedCells = 12;
  const double perStep = bursts.empty() ? 0 : static_cast<double>(bytes) / static_cast<double>(bursts.size());
  const bool lessonsOwnSize = height == 25 && width == 40;
  if (!lessonsOwnSize) {
    // The first burst may be the end of a step that began before the collection.
    std::vector<double> jitter;
    for (double interval : intervalsMs(bursts, 2)) jitter.push_back(std::abs(interval - stepSeconds * 1000));
    // percentile gives 0 for an empty list, which would look like perfect timing; hence the
    // emptiness test in the row below.
    const double p99 = percentile(jitter, 0.99);
    table.push_back({"lane step jitter p99", format("%.2f ms", p99),
                     format("p50 %.2f ms", percentile(jitter, 0.5)) + format(", step %.0f ms", stepSeconds * 1000),
                     "< 2 ms", !jitter.empty() && p99 < 2.0});
    // peakResidentKib gives 0 when it finds no figure, so the goal also asks for a peak above 0.
    const long peak = session->peakResidentKib();
    table.push_back({"peak memory (question screen)", format("%.1f MB", static_cast<double>(peak) / 1024), "",
                     "< 8 MB", peak > 0 && peak < 8 * 1024});
  }
  // A resize makes the back-end draw the whole grid again.
  session->resize(height + 1, width);
  // collect returns only the chunks read during its own call, so the steps counted above stay out.
  // The redraw is shown for comparison and has no part in the goal.
  std::size_t redraw = 0;
  for (const auto& chunk : session->collect(100ms)) redraw += chunk.bytes;
  table.push_back({"output per lane step at " + sizeName(height, width), format("%.1f bytes", perStep),
                   format("full redraw %.0f bytes", static_cast<double>(redraw)), "<= 2 x 12 changed cells",
                   perStep <= 2 * changedCells});
}

// The lesson's pace at a short step: a lane step's two waits of 9000 steps of 1 us.
void shortStepLaneSteps(const Program& program, std::vector<Row>& table) {
  constexpr long stepNs = 1000;
  auto session = program.start(stepNs);
  if (!Program::toQuestionScreen(*session)) return;
  // 18000 steps of 1000 ns are 18 ms, so 1 % allows 0.18 ms either way. The burst gap below has to
  // stay under this step, hence 5 ms instead of 20.
  const double expectedMs = laneStepSteps * static_cast<double>(stepNs) * 1e-6;
  // One item's steps: they run some 0.7 s before the item times out.
  const auto intervals = intervalsMs(burstsOf(session->collect(500ms), 5ms), 2);
  const double measured = mean(intervals);
  table.push_back({"lane step at --step-ns 1000 (mean)", format("%.3f ms", measured),
                   format("%.3f ms expected", expectedMs), "within 1 %",
                   !intervals.empty() && std::abs(measured - expectedMs) <= expectedMs * 0.01});
}

// The stop screen's call for the teacher blinks with waits of 500 steps, seen from outside.
void stopScreenBlinks(const Program& program, std::vector<Row>& table) {
  auto session = program.start();
  if (!Program::toQuestionScreen(*session)) return;
  session->collect(100ms);
  session->send(f10);
  if (!session->waitFor("STOPPED", 2s)) return;
  // Ten prints, each followed by a wait of 500 steps: nine intervals between them.
  const auto bursts = burstsOf(session->collect(150ms), 2ms);
  std::vector<double> intervals = intervalsMs(bursts, 1);
  // Output after the tenth print would add intervals that are not blinks. Fewer than nine fail the
  // goal.
  if (intervals.size() > 9) intervals.resize(9);
  // 500 steps of 10000 ns are 5 ms, which is why the burst gap is only 2 ms; the mean may be off
  // by 0.05 ms.
  const double expectedMs = 500 * static_cast<double>(defaultStepNs) * 1e-6;
  const double measured = mean(intervals);
  table.push_back({"stop screen blink, 500 steps (mean of 9)", format("%.3f ms", measured),
                   format("%.3f ms expected", expectedMs), "within 1 %",
                   intervals.size() == 9 && std::abs(measured - expectedMs) <= expectedMs * 0.01});
}

// Every run needs a fresh program, since F10 leaves the question screen. A failed run ends the
// loop, and the row shows how many runs counted. With ten runs, percentile picks index 0.99 x 9 +
// 0.5, cut to 9: the slowest run.
void f10Latency(const Program& program, std::vector<Row>& table) {
  std::vector<double> latencies;
  for (int run = 0; run < 10; ++run) {
    auto session = program.start();
    if (!Program::toQuestionScreen(*session)) break;
    // Discards the text received so far, so that "STOPPED" can match only output read after this
    // point.
    session->collect(150ms);
    const auto pressed = Clock::now();
    session->send(f10);
    const auto drawn = session->timeOf("STOPPED", 2s);
    if (drawn == Clock::time_point{}) break;
    latencies.push_back(seconds(drawn - pressed) * 1000);
  }
  const double p99 = percentile(latencies, 0.99);
  table.push_back({"F10 to stop screen p99", format("%.2f ms", p99), format("%.0f runs", static_cast<double>(latencies.size())),
                   "< 20 ms", !latencies.empty() && p99 < 20});
}

// The clock starts before the session is made, so the figure includes the fork and exec. With ten
// runs the median is index 0.5 x 9 + 0.5 = 5, the sixth fastest.
void startUp(const Program& program, std::vector<Row>& table) {
  std::vector<double> startUps;
  for (int run = 0; run < 10; ++run) {
    const auto launched = Clock::now();
    auto session = program.start();
    const auto shown = session->timeOf("CAPS LOCK", 5s);
    if (shown == Clock::time_point{}) break;
    startUps.push_back(seconds(shown - launched) * 1000);
  }
  const double median = percentile(startUps, 0.5);
  table.push_back({"start-up to the caps-lock notice (median)", format("%.1f ms", median),
                   format("%.0f runs", static_cast<double>(startUps.size())), "< 30 ms",
                   !startUps.empty() && median < 30});
}

// Played inside this process, without a terminal or child. A lesson that stopped early would look
// cheap, so the goal also requires that it reached its end.
void headlessLesson(std::vector<Row>& table) {
  const auto figures = bench::playHeadlessLesson();
  table.push_back({"whole headless lesson (CPU)", format("%.1f ms", figures.cpuSeconds * 1000),
                   std::to_string(figures.itemsPlayed) + " items, " + std::to_string(figures.bonusGames) + " games",
                   "< 100 ms", figures.reachedTheEnd && figures.cpuSeconds < 0.1});
}

void waitTiming(std::vector<Row>& table) {
  for (const auto& timing : bench::timeTerminalWaits(defaultStepNs)) {
    // Relative and signed: for an expected 90 ms, a median from 89.1 to 90.9 ms passes. The mean
    // is printed but not judged, as a few late wake-ups can pull it up.
    const double error = (timing.medianSeconds - timing.expectedSeconds) / timing.expectedSeconds;
    table.push_back({"wait of " + std::to_string(timing.steps) + " steps (median)",
                     format("%.3f ms", timing.medianSeconds * 1000),
                     format("%.3f ms expected", timing.expectedSeconds * 1000) +
                         format(", mean %.3f", timing.meanSeconds * 1000),
                     "within 1 %", std::abs(error) <= 0.01});
  }
}

}  // namespace

// Takes the program's path as an optional argument; the default is relative to the working
// directory. Missed goals show only as NO in the table, and the exit status stays 0.
int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "build/velmora";
  const velmora_test::ScratchFolder scratch("velmora-bench");
  const auto& drive = scratch.path();
  // The folders must exist before the first launch, as each program gets this drive as its M.
  std::filesystem::create_directories(drive / "USER_PRG" / "SCORES");
  const Program program(binary, drive);

  std::vector<Row> table;
  headlessLesson(table);
  waitTiming(table);
  startUp(program, table);
  f10Latency(program, table);
  laneSteps(program, table, rows, columns);
  laneSteps(program, table, 25, 40);
  shortStepLaneSteps(program, table);
  stopScreenBlinks(program, table);
  waitingCpu(program, table);

  bench::printTable(table, 38);
  return 0;
}
