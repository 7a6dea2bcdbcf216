#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace serve {

struct BrakeSettings {
  // Wrong or missing tokens from one address answered at once; later ones wait.
  int freeTries = 5;
  std::chrono::milliseconds firstWait{250};
  // Each further wrong token waits twice as long, up to this.
  std::chrono::milliseconds longestWait{8000};
  // An address that has sent no wrong token for this long starts afresh.
  std::chrono::milliseconds forgetAfter{60'000};
  // Requests of one address waiting at once; beyond them its connections are closed.
  int waitingPerAddress = 8;
  // Addresses remembered at once; the longest quiet is forgotten first.
  std::size_t addresses = 4096;
};

// Slows down whoever guesses the teacher's token. Once an address has sent
// its free tries, each wrong token brakes it for a wait that doubles with
// every further one, and the refusal comes when the wait is over. While an
// address is braked, no token of it is compared at all, however many
// connections it opens: each waits for the wait to be over, and only one token
// is compared per wait (the right one too, so that a guess cannot hide among
// the teacher's requests). Too many waiting at once are closed unanswered.
class WrongTokenBrake {
 public:
  using Clock = std::chrono::steady_clock;

  struct Verdict {
    enum class Kind {
      // The token was compared and matched.
      right,
      // Compared and wrong: refuse, after `wait`.
      wrong,
      // Not compared: ask again after `wait`.
      later,
      // Not compared: close without an answer.
      drop,
    };
    Kind kind = Kind::right;
    std::chrono::milliseconds wait{0};
  };

  explicit WrongTokenBrake(BrakeSettings settings = {}) : settings_(settings) {}

  // A token from `address`: `matches` compares it, when the address's turn has
  // come. A verdict that waits must be followed by answered() once it is over.
  Verdict check(const std::string& address, Clock::time_point now, const std::function<bool()>& matches);
  void answered(const std::string& address);

  // A guess compared elsewhere and later, such as a password: begin() gives the
  // address its turn (`right`) or a wait as check() does; after a turn, no other
  // guess of the address is compared until finish() gives the verdict on it, or
  // notCompared() says it was not compared after all.
  Verdict begin(const std::string& address, Clock::time_point now);
  Verdict finish(const std::string& address, Clock::time_point now, bool matched);
  void notCompared(const std::string& address);

 private:
  struct Address {
    int wrong = 0;
    int waiting = 0;
    Clock::time_point last;
    // No token is compared before this.
    Clock::time_point brakedUntil;
    // A guess of this address is being compared elsewhere.
    bool comparing = false;
  };
  Address& entryOf(const std::string& address);
  // A wait when the address's turn has not come; nothing when it has.
  std::optional<Verdict> turnOf(Address& from, Clock::time_point now);
  Verdict verdictOn(Address& from, Clock::time_point now, bool matched);
  Verdict waitFor(Address& from, Verdict::Kind kind, Clock::duration length);
  std::chrono::milliseconds waitAfter(int wrong) const;
  void forgetOne();

  const BrakeSettings settings_;
  std::mutex mutex_;
  std::map<std::string, Address, std::less<>> addresses_;
};

}  // namespace serve
