/*
 * Walks /proc once, reads the stat line of each numeric entry and keeps the pids whose parent is
 * the calling process and whose state is not zombie.
 */
#pragma once
// The web processes this program started: its children named WebKitWebProcess, not yet reaped.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace palox::gtk_check {

inline std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return found;
  while (dirent* e = readdir(dir)) {
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // The name may itself hold parentheses, so it ends at the last ')'; state and parent pid
    // follow it.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = text.substr(open + 1, close - open - 1);
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &ppid) != 2) continue;
    // Linux cuts the name to 15 characters, hence no final "s".
    if (ppid == getpid() && state != 'Z' && comm.starts_with("WebKitWebProces")) found.push_back(pid);
  }
  closedir(dir);
  return found;
}

}  // namespace palox::gtk_check
