#include "fits/interrupt_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace skyflat {

namespace {

// A slot is free while dir_fd is -1; the name is written before the folder
// is published, so the handler reads a whole name.
struct Slot {
  std::atomic<int> dir_fd{-1};
  std::atomic<bool> taken{false};
  char name[64] = {};
};

std::array<Slot, 16> slots;
constexpr std::array<int, 2> caught{SIGINT, SIGTERM};
struct sigaction previous[2];

void on_signal(int sig, siginfo_t* info, void* context) {
  for (auto& slot : slots) {
    const int fd = slot.dir_fd.load(std::memory_order_acquire);
    if (fd >= 0) ::unlinkat(fd, slot.name, 0);
  }
  const std::size_t i = sig == caught[0] ? 0 : 1;
  const struct sigaction& old = previous[i];
  if (old.sa_flags & SA_SIGINFO) {
    old.sa_sigaction(sig, info, context);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(sig);
  } else {
    // End as the signal would have ended the process.
    ::sigaction(sig, &old, nullptr);
    ::raise(sig);
  }
}

// Installs the handler once, for the signals nobody ignores.
void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t i = 0; i < caught.size(); ++i) {
      struct sigaction old {};
      if (::sigaction(caught[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      previous[i] = old;
      struct sigaction sa {};
      sa.sa_sigaction = on_signal;
      sa.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&sa.sa_mask);
      ::sigaction(caught[i], &sa, nullptr);
    }
  });
}

}  // namespace

int interrupt_cleanup_register(int dir_fd, const char* name) {
  if (dir_fd < 0 || std::strlen(name) >= sizeof(Slot::name)) return -1;
  install();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    bool expected = false;
    if (!slots[i].taken.compare_exchange_strong(expected, true)) continue;
    std::strcpy(slots[i].name, name);
    slots[i].dir_fd.store(dir_fd, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void interrupt_cleanup_release(int slot) {
  if (slot < 0 || slot >= static_cast<int>(slots.size())) return;
  slots[static_cast<std::size_t>(slot)].dir_fd.store(-1, std::memory_order_release);
  slots[static_cast<std::size_t>(slot)].taken.store(false, std::memory_order_release);
}

}  // namespace skyflat
