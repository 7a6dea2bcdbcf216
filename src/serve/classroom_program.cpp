#include "serve/classroom_program.h"

#include <sched.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>

#include "console/host/signal_watch.h"
#include "program/drive_setting.h"
#include "program/item_set_file.h"
#include "serve/journal/journal_folder.h"
#include "serve/journal/state_folder.h"
#include "serve/net/classroom_server.h"
#include "serve/net/client_address.h"
#include "serve/net/descriptor_budget.h"
#include "serve/net/host_names.h"
#include "serve/net/tls_context.h"
#include "serve/lessons/off_thread_files.h"
#include "serve/lessons/waiting_results.h"
#include "serve/room_settings.h"
#include "serve/serve_options.h"
#include "serve/teacher/password_command.h"
#include "serve/teacher/teacher_password.h"
#include "serve/teacher/teacher_token.h"

namespace serve {

namespace {

namespace asio = boost::asio;

constexpr int usageExitStatus = 2;
constexpr auto pagesToldWithin = std::chrono::seconds(2);
// What one thread carries with room to spare: its pages' connections and their lessons,
// whose steps due at the same tick (a class that started together) it takes one after another.
constexpr std::size_t connectionsPerThread = 500;

// Guards std::cout, so that lines written from different threads do not mix.
std::mutex outputMutex;

// In the state folder: the results the scores folder could not take yet.
constexpr std::string_view waitingResultsFolder = "waiting-results";

void say(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::cout << "velmora-serve: " << line << std::endl;
}

// Hands back the exit status, so a failed check in runClassroom can print its reason and leave in
// one statement.
int usageError(const std::string& message) {
  std::cerr << "velmora-serve: " << message << "\n";
  return usageExitStatus;
}

std::string hostForPages(const asio::ip::address& address) {
  if (address.is_unspecified()) {
    // The array starts as zeros and gethostname gets one byte less than its size, so the name is
    // terminated even when it fills the space.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return name;
  }
  if (address.is_v6()) return "[" + address.to_string() + "]";
  return address.to_string();
}

void sayEnding(const ServedLesson& lesson, const LessonEnding& ending) {
  const std::string who = "lesson " + std::to_string(lesson.serial());
  if (ending.kind == LessonEnding::Kind::failed)
    say(who + " failed: " + ending.failureReport + (ending.failureExplanation.empty() ? "" : " (" + ending.failureExplanation + ")"));
  if (ending.savedResultFile && ending.resultWaits)
    say(who + " was cut off; the scores folder cannot be reached, so its result waits in " +
        ending.savedResultFile->string() + " until it can be written");
  else if (ending.savedResultFile)
    say(who + " was cut off; its result was written to " + ending.savedResultFile->string());
}

// A token kept in its file stays out of a log such as the service's journal:
// the address is printed without it unless someone reads it at a terminal.
std::string teacherPage(const std::string& site, const std::string& token, const ServeOptions& options) {
  // The token stands after the '#', a part of the address that a browser does not send with its
  // request.
  const std::string page = site + "/teacher#token=";
  if (options.tokenFile && !isatty(STDOUT_FILENO)) return page + "(the token kept in " + options.tokenFile->string() + ")";
  return page + token;
}

// What the limit of open files leaves the connections, in the lines that say so.
std::vector<std::string> budgetLines(const DescriptorBudget& budget, std::size_t maxLessons) {
  std::vector<std::string> lines;
  if (budget.lessons < maxLessons)
    lines.push_back("the limit of " + std::to_string(budget.limit) + " open files allows " +
                    std::to_string(budget.lessons) + " lessons at once, not " + std::to_string(maxLessons) +
                    " (raise LimitNOFILE= of the service, or ulimit -n)");
  if (budget.journals < budget.lessons)
    lines.push_back("the limit of " + std::to_string(budget.limit) + " open files keeps " + std::to_string(budget.journals) +
                    " of the " + std::to_string(budget.lessons) +
                    " lessons' journals open at once; the others open theirs for each write");
  lines.push_back("up to " + std::to_string(budget.connections) + " connections at once (limit of " +
                  std::to_string(budget.limit) + " open files, " + std::to_string(budget.reserved) +
                  " kept for the lessons' files and the server's own)");
  return lines;
}

// The public address gives both the names the pages are reached by and the path of the teacher's cookie.
ServerSettings serverSettings(const ServeOptions& options, const DescriptorBudget& budget, const std::string& token,
                              const StateFolder& state, bool tls) {
  ServerSettings settings;
  settings.listen = {asio::ip::make_address(options.listenAddress), options.listenPort};
  settings.teacherToken = token;
  settings.stateFolder = state.path;
  settings.passwordCommand = state.passwordCommand;
  settings.cookie = {sitePrefix(options) + "teacher",
                     tls || (options.publicUrl && options.publicUrl->starts_with("https://"))};
  settings.limits.connections = {budget.connections, options.waitingPerAddress};
  settings.limits.newLessonsPerAddress = options.newLessonsPerAddress;
  settings.hostNames = options.allowHosts;
  settings.classroom = {classroomName(options), options.pageCapitals};
  if (options.publicUrl) settings.hostNames.push_back(*hostOfUrl(*options.publicUrl));
  for (const std::string& proxy : options.trustedProxies)
    settings.trustedProxies.push_back(plainAddress(asio::ip::make_address(proxy)));
  return settings;
}

// A classroom's setting file comes first, so that the command line has the last word.
ParsedServeOptions withRoomSettings(const std::vector<std::string>& arguments) {
  // The first parse finds out whether a room is named. Wrong arguments, help and version return at
  // once, without the setting file being read, so a broken file cannot hide them.
  ParsedServeOptions parsed = parseServeOptions(arguments);
  if (!parsed.error.empty() || !parsed.options.room || parsed.options.help || parsed.options.version) return parsed;
  RoomSettings settings = readRoomSettings(roomSettingFile(*parsed.options.room));
  if (!settings.error.empty()) return {{}, settings.error};
  // With A and B in the file and C on the command line, the second parse sees A, B, C.
  settings.arguments.insert(settings.arguments.end(), arguments.begin(), arguments.end());
  return parseServeOptions(settings.arguments);
}

// The address the pages are reached at, without its closing slash.
std::string siteOf(const ServeOptions& options, const asio::ip::tcp::endpoint& bound, bool tls) {
  if (options.publicUrl) {
    // Callers add "/" or "/teacher" themselves, so a closing slash left here would be doubled.
    std::string site = *options.publicUrl;
    while (site.ends_with('/')) site.pop_back();
    return site;
  }
  // Takes the port from the bound endpoint, not from the options: if port 0 was asked for, this is
  // the one the system chose.
  return std::string(tls ? "https://" : "http://") + hostForPages(bound.address()) + ":" + std::to_string(bound.port());
}

// One thread for each core the server may run on, unless told.
int threadsFor(const ServeOptions& options) {
  if (options.threads) return *options.threads;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(CPU_COUNT(&cores), 1);
}

std::string passwordLine(const StateFolder& state) {
  const KeptPassword kept = readKeptPassword(state.path);
  if (kept.line) return "teacher's password: kept in " + (state.path / passwordFileName).string();
  if (!kept.error.empty()) return "teacher's password: " + kept.error;
  return "teacher's password: none yet; " + state.passwordCommand + " sets one";
}

}  // namespace

int runClassroom(const std::vector<std::string>& arguments) {
  const ParsedServeOptions parsed = withRoomSettings(arguments);
  if (!parsed.error.empty()) return usageError(parsed.error);
  const ServeOptions& options = parsed.options;
  // Drive M: as for the terminal program, checked before any page opens.
  const program::DriveSetting drives = program::driveSettingAtStartUp(VELMORA_SETTING_FILE, options.lesson.drives);
  if (options.help) {
    std::cout << serveUsageText() << "\n" << program::describeDriveM(drives);
    return 0;
  }
  if (options.version) {
    std::cout << "velmora-serve " << VELMORA_VERSION << "\n";
    return 0;
  }
  const StateFolder state = stateFolder(options.stateDir, options.room);
  if (!state.usable()) return usageError(state.refusal);
  if (options.setTeacherPassword) return setTeacherPassword(state.path);
  if (!drives.usable()) return usageError(drives.refusal);
  const TokenResult token = teacherToken(options.tokenFile);
  if (!token.error.empty()) return usageError(token.error);
  TlsSetup tls;
  if (options.tlsCert) {
    tls = tlsContext(*options.tlsCert, *options.tlsKey, std::time(nullptr));
    if (!tls.error.empty()) return usageError(tls.error);
  }
  std::vector<frame::SharedItemSet> sets;
  for (const std::filesystem::path& file : options.itemSets) {
    const exercise::ItemSetReading reading = program::readItemSetFile(file);
    if (!reading.set) return usageError(program::refusalText(file, reading));
    sets.push_back(reading.set);
  }
  ItemShelf shelf(std::move(sets), state.path / "items");
  std::string journalsError;
  // A new run's journal goes to disk while its lesson alone waits, a few lessons at a time.
  FileTickets runStarts(runStartTickets);
  const auto startRun = [&runStarts](const std::function<void()>& calls) {
    const FileTickets::Ticket turn = runStarts.take();
    callOffThread(calls);
  };
  const auto journals = JournalFolder::open(state.path, say, journalsError, {.callAway = startRun});
  if (!journals) return usageError(journalsError);

  // Every signal that would end the server is noted instead, so that each lesson keeps its work.
  console::SignalWatch signalWatch;

  const int threads = threadsFor(options);
  const DescriptorBudget budget =
      budgetFor(raiseDescriptorLimit(), openDescriptors(), options.maxLessons, static_cast<std::size_t>(threads));
  if (budget.lessons == 0)
    return usageError("the limit of " + std::to_string(budget.limit) +
                      " open files leaves no room for a lesson: raise it (LimitNOFILE= of the service, or ulimit -n)");
  journals->keepOpenAtMost(budget.journals);
  std::vector<std::string> notices = budgetLines(budget, options.maxLessons);
  if (!tls.warning.empty()) notices.push_back(tls.warning);
  notices.insert(notices.end(), drives.unusedDrives.begin(), drives.unusedDrives.end());
  // A result the scores folder cannot take waits in the state folder, and is written once the folder is back.
  frame::DosDrives lessonDrives = drives.drives;
  lessonDrives.waitResultsIn({state.path / waitingResultsFolder, true});
  WaitingResults waiting(lessonDrives, state.path / waitingResultsFolder, say);
  LessonRegistry registry({.drives = lessonDrives,
                           .web = {.stepNs = options.lesson.stepNs, .grace = options.grace},
                           .maxLessons = budget.lessons,
                           .journals = journals.get(),
                           .threads = threads,
                           .connectionsPerThread = connectionsPerThread,
                           .shelf = &shelf},
                          sayEnding);
  std::optional<ClassroomServer> server;
  try {
    ServerSettings settings = serverSettings(options, budget, token.token, state, tls.context != nullptr);
    settings.waitingResults = [&waiting] { return waiting.waiting(); };
    server.emplace(std::move(settings), registry, tls.context.get());
  } catch (const boost::system::system_error& failure) {
    return usageError("cannot listen on " + options.listenAddress + ":" + std::to_string(options.listenPort) + ": " +
                      failure.code().message());
  }

  const std::string site = siteOf(options, server->endpoint(), tls.context != nullptr);
  server->joinAt(site + "/");
  {
    std::lock_guard lock(outputMutex);
    std::cout << "student page: " << site << "/\n"
              << "teacher page: " << teacherPage(site, token.token, options) << "\n"
              << passwordLine(state) << std::endl;
  }
  for (const std::string& notice : notices) say(notice);
  // The lessons a crash or a stop left, before any page may ask for one: each waits for its page, which comes back by itself.
  if (const std::size_t resumed = registry.resume(); resumed > 0)
    say("resumed " + std::to_string(resumed) + (resumed == 1 ? " lesson" : " lessons") + " from " + journals->path().string());
  server->startAccepting();

  // The signals are heard on the first thread of the network; this one waits for the stop.
  std::mutex stopMutex;
  std::condition_variable stopChanged;
  int stopSignal = 0;
  asio::io_context& network = registry.hall().network(0);
  asio::posix::stream_descriptor signalled(network, dup(signalWatch.wakeDescriptor()));
  std::function<void()> watchSignals = [&] {
    signalled.async_wait(asio::posix::descriptor_base::wait_read, [&](const boost::system::error_code& error) {
      if (error) return;
      if (const int signal = signalWatch.take().stop) {
        std::lock_guard lock(stopMutex);
        stopSignal = signal;
        stopChanged.notify_all();
        return;
      }
      watchSignals();
    });
  };
  asio::post(network, watchSignals);
  {
    std::unique_lock lock(stopMutex);
    stopChanged.wait(lock, [&] { return stopSignal != 0; });
  }
  say("stopping: every lesson that has a student writes its result file; each goes on when the server starts again");
  server->stopAccepting();
  registry.stopAll(stopSignal);
  // The lessons end in their turns in the hall; the pages are told, then the network stops.
  registry.waitUntilEmpty();
  server->waitForConnectionsToClose(std::chrono::steady_clock::now() + pagesToldWithin);
  std::promise<void> closed;
  asio::post(network, [&] {
    signalled.close();
    closed.set_value();
  });
  closed.get_future().wait();
  say("stopped");
  return 0;
}

}  // namespace serve
