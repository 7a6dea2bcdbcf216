#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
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
  // Refusals of one address waiting at once; beyond them its connections are closed.
  int waitingPerAddress = 8;
  // Addresses remembered at once; the longest quiet is forgotten first.
  std::size_t addresses = 4096;
};

// Slows down whoever guesses the teacher's token: the refusals of an address
// that keeps sending wrong tokens wait longer and longer. A right token is
// never slowed, so a guesser sharing the teacher's address (behind a proxy)
// does not lock the teacher out.
class WrongTokenBrake {
 public:
  using Clock = std::chrono::steady_clock;

  struct Refusal {
    std::chrono::milliseconds wait{0};
    // Too many refusals of this address are waiting already: close without an answer.
    bool drop = false;
  };

  explicit WrongTokenBrake(BrakeSettings settings = {}) : settings_(settings) {}

  // A wrong or missing token from `address`. A refusal that waits must be
  // followed by answered() once it has been sent.
  Refusal refuse(const std::string& address, Clock::time_point now);
  void answered(const std::string& address);

 private:
  struct Address {
    int wrong = 0;
    int waiting = 0;
    Clock::time_point last;
  };
  void forgetOne();

  const BrakeSettings settings_;
  std::mutex mutex_;
  std::map<std::string, Address, std::less<>> addresses_;
};

}  // namespace serve
