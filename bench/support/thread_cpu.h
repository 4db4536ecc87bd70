#pragma once
// The CPU time of each of this process's threads, from the scheduler's own account
// (/proc/self/task/TID/schedstat, in nanoseconds): a benchmark can then tell the threads of
// what it measures apart without their handles.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace palox::bench {

struct ThreadCpu {
  std::string name;  // as the thread set it, else the program's
  double seconds = 0;
};

// By thread id; empty when the system keeps no such account.
inline std::map<int, ThreadCpu> thread_cpu() {
  std::map<int, ThreadCpu> out;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return out;
  while (const dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(dir + "/comm"), stat(dir + "/schedstat");
    ThreadCpu t;
    unsigned long long ns = 0;
    if (!std::getline(comm, t.name) || !(stat >> ns)) continue;  // ended meanwhile
    t.seconds = static_cast<double>(ns) / 1e9;
    out[std::atoi(e->d_name)] = t;
  }
  closedir(tasks);
  return out;
}

// The CPU of the threads `pick` chooses between two readings, counting those that started in between.
template <class Pick>
double cpu_between(const std::map<int, ThreadCpu>& before, const std::map<int, ThreadCpu>& after, Pick&& pick) {
  double sum = 0;
  for (const auto& [tid, t] : after) {
    if (!pick(tid, t)) continue;
    const auto was = before.find(tid);
    sum += t.seconds - (was == before.end() ? 0 : was->second.seconds);
  }
  return sum;
}

}  // namespace palox::bench
