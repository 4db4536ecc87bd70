#include "app/stack_guard.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace palox::app {
namespace {

constexpr std::size_t kAltStackSize = 20480 + 65536;  // the guarantee plus room for the handler
char g_alt_stack[kAltStackSize];
std::uintptr_t g_stack_low = 0;
const char* g_thread_name = "main";

void on_segv(int sig, siginfo_t* info, void*) {
  const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // A fault just below the lowest stack address is the guard page being hit.
  if (g_stack_low != 0 && addr < g_stack_low + 4096 && addr + 256 * 1024 > g_stack_low) {
    const char* a = "\nthread '";
    const char* b = "' has overflowed its stack\nfatal runtime error: stack overflow\n";
    (void)!write(STDERR_FILENO, a, std::strlen(a));
    (void)!write(STDERR_FILENO, g_thread_name, std::strlen(g_thread_name));
    (void)!write(STDERR_FILENO, b, std::strlen(b));
  }
  signal(sig, SIG_DFL);  // re-raise with the default action on return
}

}  // namespace

void install_stack_overflow_reporter(const char* thread_name) {
  g_thread_name = thread_name;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) g_stack_low = reinterpret_cast<std::uintptr_t>(low);
    pthread_attr_destroy(&attr);
  }
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = kAltStackSize;
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = on_segv;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
}

}  // namespace palox::app
