// Preloaded into the processes a GTK check starts: a web process that starts while the file named by
// PALOX_TEST_HOLD_WEB_PROCESS exists stops itself before its main, so that the check finds it
// before it has told the program its id, however busy the machine, instead of racing that moment.
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void hold_young_web_process(void) {
  const char* flag = getenv("PALOX_TEST_HOLD_WEB_PROCESS");
  if (flag == NULL || strncmp(program_invocation_short_name, "WebKitWebProcess", 16) != 0) return;
  if (access(flag, F_OK) == 0) raise(SIGSTOP);
}
