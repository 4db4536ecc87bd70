#pragma once
namespace palox::app {
// Gives the calling thread an alternate signal stack of at least 20480 bytes and a
// SIGSEGV reporter that names a stack overflow before the process dies.
void install_stack_overflow_reporter(const char* thread_name);
}  // namespace palox::app
