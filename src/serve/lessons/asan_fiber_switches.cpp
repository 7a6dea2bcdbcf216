// AddressSanitizer keeps its own record of the stack each thread runs on; a
// fiber's switch of stacks that it is not told of leaves that record wrong, and
// then an exception thrown on a fiber's stack makes it report errors that are
// none. Boost.Context tells it only in its ucontext form, which Debian's
// Boost.Fiber is not built on: its switches are compiled into libboost_fiber
// and all go through Boost.Context's three assembler calls. A sanitized build
// therefore puts these wrappers before them, which tell the sanitizer of every
// switch and of every stack a fiber is given. A build without the sanitizer
// has none of this.
#if defined(__SANITIZE_ADDRESS__)

#include <boost/context/detail/fcontext.hpp>
#include <dlfcn.h>
#include <pthread.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>

namespace {

using boost::context::detail::fcontext_t;
using boost::context::detail::transfer_t;

struct Stack {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};

// The stacks handed to fibers, by their lowest address; one that overlaps a new stack is gone.
std::mutex stacksMutex;
std::map<std::uintptr_t, std::uintptr_t> fiberStacks;

Stack threadStack() {
  thread_local const Stack own = [] {
    pthread_attr_t attributes;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstack(&attributes, &low, &size);
      pthread_attr_destroy(&attributes);
    }
    const auto at = reinterpret_cast<std::uintptr_t>(low);
    return Stack{at, at + size};
  }();
  return own;
}

// The stack a switch goes to: the thread's own, or one a fiber was given.
Stack stackOf(fcontext_t context) {
  const auto at = reinterpret_cast<std::uintptr_t>(context);
  if (const Stack own = threadStack(); at >= own.low && at < own.high) return own;
  std::lock_guard lock(stacksMutex);
  auto from = fiberStacks.upper_bound(at);
  if (from == fiberStacks.begin()) return {};
  --from;
  return at < from->second ? Stack{from->first, from->second} : Stack{};
}

void noteStack(Stack stack) {
  __asan_unpoison_memory_region(reinterpret_cast<void*>(stack.low), stack.high - stack.low);
  std::lock_guard lock(stacksMutex);
  auto old = fiberStacks.lower_bound(stack.low);
  if (old != fiberStacks.begin() && std::prev(old)->second > stack.low) --old;
  while (old != fiberStacks.end() && old->first < stack.high) old = fiberStacks.erase(old);
  fiberStacks.emplace(stack.low, stack.high);
}

template <class Call>
Call boostsOwn(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (!found) std::abort();
  return reinterpret_cast<Call>(found);
}

// Between the start of a switch and its end on the other stack; a stack entered
// for the first time starts in Boost's code, and ends the switch at its own first one.
thread_local bool switching = false;

// Tells of a switch while it lives: its start on this stack, its end when this stack is back.
class Switch {
 public:
  explicit Switch(fcontext_t to) {
    if (switching) __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
    const Stack target = stackOf(to);
    __sanitizer_start_switch_fiber(&fakeStack_, reinterpret_cast<const void*>(target.low), target.high - target.low);
    switching = true;
  }
  ~Switch() {
    __sanitizer_finish_switch_fiber(fakeStack_, nullptr, nullptr);
    switching = false;
  }
  Switch(const Switch&) = delete;
  Switch& operator=(const Switch&) = delete;

 private:
  void* fakeStack_ = nullptr;
};

}  // namespace

namespace boost::context::detail {

extern "C" __attribute__((no_sanitize("address"))) fcontext_t make_fcontext(void* sp, std::size_t size,
                                                                           void (*fn)(transfer_t)) {
  static const auto made = boostsOwn<fcontext_t (*)(void*, std::size_t, void (*)(transfer_t))>("make_fcontext");
  const auto high = reinterpret_cast<std::uintptr_t>(sp);
  noteStack({high - size, high});
  return made(sp, size, fn);
}

extern "C" __attribute__((no_sanitize("address"))) transfer_t jump_fcontext(fcontext_t const to, void* vp) {
  static const auto jump = boostsOwn<transfer_t (*)(fcontext_t, void*)>("jump_fcontext");
  const Switch told(to);
  return jump(to, vp);
}

extern "C" __attribute__((no_sanitize("address"))) transfer_t ontop_fcontext(fcontext_t const to, void* vp,
                                                                            transfer_t (*fn)(transfer_t)) {
  static const auto ontop = boostsOwn<transfer_t (*)(fcontext_t, void*, transfer_t (*)(transfer_t))>("ontop_fcontext");
  const Switch told(to);
  return ontop(to, vp, fn);
}

}  // namespace boost::context::detail

#endif
