#include "serve/classroom_program.h"

#include <malloc.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>

#include "frame/drive_setting.h"
#include "serve/classroom_server.h"
#include "serve/journal_folder.h"
#include "serve/password_command.h"
#include "serve/room_settings.h"
#include "serve/serve_options.h"
#include "serve/state_folder.h"
#include "serve/teacher_password.h"
#include "serve/teacher_token.h"

namespace serve {

namespace {

namespace asio = boost::asio;

constexpr int usageExitStatus = 2;
constexpr int networkThreads = 1;
constexpr auto pagesToldWithin = std::chrono::seconds(2);

std::mutex outputMutex;

void say(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::cout << "velmora-serve: " << line << std::endl;
}

int usageError(const std::string& message) {
  std::cerr << "velmora-serve: " << message << "\n";
  return usageExitStatus;
}

std::string hostForPages(const asio::ip::address& address) {
  if (address.is_unspecified()) {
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
  if (ending.savedResultFile) say(who + " was cut off; its result was written to " + ending.savedResultFile->string());
}

std::unique_ptr<asio::ssl::context> tlsContext(const ServeOptions& options, std::string& error) {
  if (!options.tlsCert) return nullptr;
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  boost::system::error_code failed;
  context->use_certificate_chain_file(options.tlsCert->string(), failed);
  if (failed) {
    error = "cannot use the certificate " + options.tlsCert->string() + ": " + failed.message();
    return nullptr;
  }
  context->use_private_key_file(options.tlsKey->string(), asio::ssl::context::pem, failed);
  if (failed) {
    error = "cannot use the private key " + options.tlsKey->string() + ": " + failed.message();
    return nullptr;
  }
  return context;
}

// A token kept in its file stays out of a log such as the service's journal:
// the address is printed without it unless someone reads it at a terminal.
std::string teacherPage(const std::string& site, const std::string& token, const ServeOptions& options) {
  const std::string page = site + "/teacher#token=";
  if (options.tokenFile && !isatty(STDOUT_FILENO)) return page + "(the token kept in " + options.tokenFile->string() + ")";
  return page + token;
}

// A classroom's setting file comes first, so that the command line has the last word.
ParsedServeOptions withRoomSettings(const std::vector<std::string>& arguments) {
  ParsedServeOptions parsed = parseServeOptions(arguments);
  if (!parsed.error.empty() || !parsed.options.room || parsed.options.help || parsed.options.version) return parsed;
  RoomSettings settings = readRoomSettings(roomSettingFile(*parsed.options.room));
  if (!settings.error.empty()) return {{}, settings.error};
  settings.arguments.insert(settings.arguments.end(), arguments.begin(), arguments.end());
  return parseServeOptions(settings.arguments);
}

// The address the pages are reached at, without its closing slash.
std::string siteOf(const ServeOptions& options, const asio::ip::tcp::endpoint& bound, bool tls) {
  if (options.publicUrl) {
    std::string site = *options.publicUrl;
    while (site.ends_with('/')) site.pop_back();
    return site;
  }
  return std::string(tls ? "https://" : "http://") + hostForPages(bound.address()) + ":" + std::to_string(bound.port());
}

std::string passwordLine(const StateFolder& state, const ServeOptions& options) {
  const KeptPassword kept = readKeptPassword(state.path);
  if (kept.line) return "teacher's password: kept in " + (state.path / passwordFileName).string();
  if (!kept.error.empty()) return "teacher's password: " + kept.error;
  return "teacher's password: none yet; velmora-serve" + (options.room ? " --room " + *options.room : std::string()) +
         " --set-teacher-password sets one";
}

}  // namespace

int runClassroom(const std::vector<std::string>& arguments) {
  const ParsedServeOptions parsed = withRoomSettings(arguments);
  if (!parsed.error.empty()) return usageError(parsed.error);
  const ServeOptions& options = parsed.options;
  // Drive M: as for the terminal program, checked before any page opens.
  const frame::DriveSetting drives = frame::driveSettingAtStartUp(VELMORA_SETTING_FILE, options.lesson.drives);
  if (options.help) {
    std::cout << serveUsageText() << "\n" << frame::describeDriveM(drives);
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
  std::string tlsError;
  const auto tls = tlsContext(options, tlsError);
  if (!tlsError.empty()) return usageError(tlsError);
  std::string journalsError;
  const auto journals = JournalFolder::open(state.path, say, journalsError);
  if (!journals) return usageError(journalsError);

  // Every lesson has a thread of its own; one heap arena each would cost more than the lesson.
  mallopt(M_ARENA_MAX, 2);
  std::signal(SIGPIPE, SIG_IGN);

  LessonRegistry registry({.drives = drives.drives,
                           .web = {.stepNs = options.lesson.stepNs, .grace = options.grace},
                           .maxLessons = options.maxLessons,
                           .journals = journals.get()},
                          sayEnding);
  asio::io_context io;
  std::optional<ClassroomServer> server;
  try {
    ServerSettings settings;
    settings.listen = {asio::ip::make_address(options.listenAddress), options.listenPort};
    settings.teacherToken = token.token;
    settings.stateFolder = state.path;
    settings.cookie = {sitePrefix(options) + "teacher",
                       tls != nullptr || (options.publicUrl && options.publicUrl->starts_with("https://"))};
    server.emplace(io, settings, registry, tls.get());
  } catch (const boost::system::system_error& failure) {
    return usageError("cannot listen on " + options.listenAddress + ":" + std::to_string(options.listenPort) + ": " +
                      failure.code().message());
  }

  const std::string site = siteOf(options, server->endpoint(), tls != nullptr);
  server->joinAt(site + "/");
  {
    std::lock_guard lock(outputMutex);
    std::cout << "student page: " << site << "/\n"
              << "teacher page: " << teacherPage(site, token.token, options) << "\n"
              << passwordLine(state, options) << std::endl;
  }
  // The lessons a crash or a stop left: each waits for its page, which comes back by itself.
  if (const std::size_t resumed = registry.resume(); resumed > 0)
    say("resumed " + std::to_string(resumed) + (resumed == 1 ? " lesson" : " lessons") + " from " + journals->path().string());

  std::thread stopper;
  asio::signal_set signals(io, SIGINT, SIGTERM, SIGHUP);
  signals.async_wait([&](const boost::system::error_code& error, int signal) {
    if (error) return;
    say("stopping: every lesson that has a student writes its result file; each goes on when the server starts again");
    server->stopAccepting();
    registry.stopAll(signal);
    // The lessons end on their own threads; the pages are told, then the network stops.
    stopper = std::thread([&] {
      registry.waitUntilEmpty();
      const auto deadline = std::chrono::steady_clock::now() + pagesToldWithin;
      while (server->openConnections() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      io.stop();
    });
  });

  std::vector<std::thread> network;
  for (int i = 1; i < networkThreads; ++i) network.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& thread : network) thread.join();
  if (stopper.joinable()) stopper.join();
  say("stopped");
  return 0;
}

}  // namespace serve
