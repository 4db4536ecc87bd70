// What watching costs: CPU of the GTK program's whole process tree (the program and its web
// processes) under a private Xvfb screen, offline and hidden, live and shown, hidden to the tray,
// next to a bare WebKitGTK window on about:blank and one that draws the live view's five
// streaming charts (five_charts.html), both measured in the same run; and the tree's memory
// after a settle time next to the bare window's. Then the long watch: the live view, the
// five-chart page, a blank window and the program hidden to the tray all at once, each on a
// screen of its own, their tree PSS and CPU read every minute for --minutes (60 by default),
// with the slope after minute 15 and the ratios against the five-chart page. Everything talks
// to 127.0.0.1 only. Goals are printed, never asserted: the exit code says only whether every
// scenario could run. The machine's other load moves the CPU figures; the ratios of pages
// measured side by side in the same minutes are what to read.
// The streaming charts, side by side in interleaved rounds: the live view at each streaming
// range and the five-chart page (each chart holding its full window), the same page redrawn
// once a second and its lines drawn with plain canvas 2D; CPU as ratios against the five-chart
// page of the same round, the frames a second that changed the plot on the screen, and a pixel
// comparison of the charts drawn today's way and the front end's way at the same instants.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_paths.h"

// The build's programs and front end, from the one generated unit of paths (an object that
// embedded them would differ per checkout, and the compiler cache could serve no clone).
#define PALOX_BIN (std::string(PALOX_BINARY_DIR) + "/palox")
#define PALOX_FAKE_TERMINAL_BIN (std::string(PALOX_BINARY_DIR) + "/fake-terminal")
#define PALOX_BARE_WEBKIT_BIN (std::string(PALOX_BINARY_DIR) + "/bench/shell/watch/bare-webkit")
#define PALOX_DIST_DIR (std::string(PALOX_BINARY_DIR) + "/dist/pro")

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kClosed = "127.0.0.1:9";
constexpr const char* kIdentifier = "uk.co.quartzmantle.pro";
constexpr int kWidth = 1600, kHeight = 1100;  // the main window's first size

struct Options {
  double seconds = 60;
  double memory_seconds = 600;
  double warmup = 15;
  double minutes = 60;  // the long watch; 0 leaves it out
  bool bare_as_program = false;  // the bare window drawn the program's way, not WebKitGTK's default
  std::string palox = PALOX_BIN, fake = PALOX_FAKE_TERMINAL_BIN, bare = PALOX_BARE_WEBKIT_BIN;
  std::string dist = PALOX_DIST_DIR;  // the front end the chart page loads its libraries from
  std::set<std::string> only;  // empty: every scenario
  std::set<std::string> watched = {"live", "charts", "blank", "tray"};  // the pages of the long watch
  int rounds = 3;  // of the streaming comparison
  std::vector<int> ranges = {2, 5, 15};  // the live view's streaming ranges compared, in minutes
  int moments = 6;  // instants of the pixel comparison per range
};

void sleep_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// ---- children ----

// One started program in its own process group, its standard output and error read into one
// text. Ending it ends the group and whatever of its tree is left; it also dies with this tool.
class Child {
 public:
  static std::unique_ptr<Child> start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                      std::string label) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return nullptr;
    // Built before fork: the child of a threaded process may only make async-signal-safe calls.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      return nullptr;
    }
    if (pid == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      dup2(pipe_fds[1], 1);
      dup2(pipe_fds[1], 2);
      const int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) dup2(devnull, 0);
      execvpe(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(pipe_fds[1]);
    setpgid(pid, pid);
    auto child = std::unique_ptr<Child>(new Child(pid, pipe_fds[0], std::move(label)));
    return child;
  }

  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  const std::string& label() const { return label_; }
  bool alive() {
    if (reaped_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
  }
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // The first match of `pattern` in the output within `timeout` seconds.
  std::optional<std::smatch> wait_for(const std::regex& pattern, double timeout) {
    const auto end = Clock::now() + std::chrono::duration<double>(timeout);
    while (Clock::now() < end) {
      held_ = output();
      std::smatch m;
      if (std::regex_search(held_, m, pattern)) return m;
      if (!alive()) return std::nullopt;
      sleep_for(0.1);
    }
    return std::nullopt;
  }
  bool seen(const std::string& text) { return output().find(text) != std::string::npos; }

  // SIGTERM to the group and every descendant, then SIGKILL after 5 s.
  void stop();

 private:
  Child(pid_t pid, int fd, std::string label) : pid_(pid), fd_(fd), label_(std::move(label)) {
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
        if (output_.size() > (8u << 20)) output_.erase(0, output_.size() - (4u << 20));
      }
    });
  }

  pid_t pid_;
  int fd_;
  std::string label_;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
  std::string held_;  // the text the last wait_for matched in
  bool reaped_ = false;
  bool stopped_ = false;
};

// ---- /proc ----

struct ProcInfo {
  pid_t ppid = 0;
  unsigned long long ticks = 0;  // utime + stime
  unsigned long long started = 0;
  std::string comm;
};

std::map<pid_t, ProcInfo> read_processes() {
  std::map<pid_t, ProcInfo> all;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return all;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0') continue;
    std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
    std::string text;
    if (!std::getline(in, text)) continue;
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcInfo info;
    info.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    // Fields after the name, counted from state (field 3): ppid 4, utime 14, stime 15, starttime 22.
    if (f.size() < 20) continue;
    info.ppid = static_cast<pid_t>(std::stol(f[1]));
    info.ticks = std::stoull(f[11]) + std::stoull(f[12]);
    info.started = std::stoull(f[19]);
    all[static_cast<pid_t>(pid)] = info;
  }
  closedir(dir);
  return all;
}

std::vector<pid_t> tree_of(pid_t root, const std::map<pid_t, ProcInfo>& all) {
  std::vector<pid_t> tree;
  if (!all.contains(root)) return tree;
  tree.push_back(root);
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, info] : all)
      if (info.ppid == tree[i]) tree.push_back(pid);
  return tree;
}

void Child::stop() {
  if (stopped_) return;
  stopped_ = true;
  const auto tree = tree_of(pid_, read_processes());
  kill(-pid_, SIGTERM);
  for (pid_t p : tree) kill(p, SIGTERM);
  const auto end = Clock::now() + 5s;
  while (alive() && Clock::now() < end) sleep_for(0.05);
  if (alive()) {
    kill(-pid_, SIGKILL);
    for (pid_t p : tree) kill(p, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
  kill(-pid_, SIGKILL);  // what of the group outlived its leader
  for (pid_t p : tree) kill(p, SIGKILL);
  if (reader_.joinable()) reader_.join();
  close(fd_);
}

struct Memory {
  double pss_mib = 0, rss_mib = 0;
  std::string each;  // "comm[pid] PSS" per process
};

Memory tree_memory(pid_t root) {
  Memory m;
  const auto all = read_processes();
  for (pid_t pid : tree_of(root, all)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    double pss = 0;
    for (std::string line; std::getline(in, line);) {
      const auto take = [&](const char* key, double& into) {
        if (line.starts_with(key)) into += std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024.0;
      };
      take("Pss:", pss);
      take("Rss:", m.rss_mib);
    }
    m.pss_mib += pss;
    char part[96];
    std::snprintf(part, sizeof part, " %s[%d] %.1f", all.at(pid).comm.c_str(), static_cast<int>(pid), pss);
    m.each += part;
  }
  return m;
}

// The program's own threads: name[tid] → utime + stime.
std::map<std::string, unsigned long long> thread_ticks(pid_t pid) {
  std::map<std::string, unsigned long long> ticks;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string text;
    if (!std::getline(in, text)) continue;
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    if (f.size() < 13) continue;
    ticks[text.substr(open + 1, close - open - 1) + "[" + entry.path().filename().string() + "]"] =
        std::stoull(f[11]) + std::stoull(f[12]);
  }
  return ticks;
}

bool is_web_process(const std::string& comm) { return comm.starts_with("WebKit"); }

struct CpuShare {
  double tree = 0, own = 0, web = 0, other = 0;  // % of one core
  std::vector<std::pair<std::string, double>> each;  // "comm[pid]" → %
  std::vector<std::pair<std::string, double>> threads;  // the root's threads, "name[tid]" → %
};

// CPU of the tree of `root` over `seconds`, processes appearing during the window included.
CpuShare sample_cpu(pid_t root, double seconds) {
  struct Key {
    pid_t pid;
    unsigned long long started;
    auto operator<=>(const Key&) const = default;
  };
  struct Seen {
    std::string comm;
    unsigned long long first = 0, last = 0;
  };
  std::map<Key, Seen> seen;
  const auto take = [&](bool at_start) {
    const auto all = read_processes();
    for (pid_t pid : tree_of(root, all)) {
      const ProcInfo& info = all.at(pid);
      auto [it, fresh] = seen.try_emplace(Key{pid, info.started}, Seen{info.comm, at_start ? info.ticks : 0, 0});
      it->second.last = info.ticks;
      it->second.comm = info.comm;
    }
  };
  const auto start = Clock::now();
  const auto threads_before = thread_ticks(root);
  take(true);
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    sleep_for(std::min(0.25, std::chrono::duration<double>(end - Clock::now()).count()));
    take(false);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  CpuShare share;
  for (const auto& [key, s] : seen) {
    const double pct = static_cast<double>(s.last - s.first) / tick / wall * 100.0;
    share.tree += pct;
    if (key.pid == root) share.own += pct;
    else if (is_web_process(s.comm)) share.web += pct;
    else share.other += pct;
    share.each.emplace_back(s.comm + "[" + std::to_string(key.pid) + "]", pct);
  }
  for (const auto& [name, ticks] : thread_ticks(root)) {
    const auto before = threads_before.find(name);
    const unsigned long long from = before == threads_before.end() ? 0 : before->second;
    if (ticks > from) share.threads.emplace_back(name, static_cast<double>(ticks - from) / tick / wall * 100.0);
  }
  const auto by_share = [](auto& a, auto& b) { return a.second > b.second; };
  std::sort(share.each.begin(), share.each.end(), by_share);
  std::sort(share.threads.begin(), share.threads.end(), by_share);
  return share;
}

// ---- the X screen ----

// Gives the largest shown top-level window the keyboard and presses Return in it.
bool press_return(const std::string& display_name) {
  Display* dpy = XOpenDisplay(display_name.c_str());
  if (dpy == nullptr) return false;
  Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window best = 0;
  long best_area = 0;
  if (XQueryTree(dpy, root, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy, children[i], &a) == 0 || a.map_state != IsViewable) continue;
      const long area = static_cast<long>(a.width) * a.height;
      if (area > best_area) best_area = area, best = children[i];
    }
    if (children != nullptr) XFree(children);
  }
  bool pressed = false;
  if (best != 0) {
    XSetInputFocus(dpy, best, RevertToPointerRoot, CurrentTime);
    const KeyCode key = XKeysymToKeycode(dpy, XK_Return);
    XTestFakeKeyEvent(dpy, key, True, 0);
    XTestFakeKeyEvent(dpy, key, False, 0);
    XSync(dpy, False);
    pressed = true;
  }
  XCloseDisplay(dpy);
  return pressed;
}

// A click of the first button at (x, y) of the screen.
bool click_at(const std::string& display_name, int x, int y) {
  Display* dpy = XOpenDisplay(display_name.c_str());
  if (dpy == nullptr) return false;
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XTestFakeMotionEvent(dpy, -1, kWidth - 1, kHeight - 1, CurrentTime);  // the pointer off the charts
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return true;
}

// A band across the top chart's plot, where the five-chart page and the live view both draw it.
constexpr int kPlotLeft = 340, kPlotTop = 150, kPlotWidth = 1220, kPlotHeight = 50;

// How many times a second the band's picture on the screen changed over `seconds` (what the
// page put on the screen), read every 20 ms; below 0 when the screen could not be read.
double screen_frames(const std::string& display_name, double seconds) {
  Display* dpy = XOpenDisplay(display_name.c_str());
  if (dpy == nullptr) return -1;
  const Window root = DefaultRootWindow(dpy);
  std::string last;
  int changes = -1;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    XImage* image = XGetImage(dpy, root, kPlotLeft, kPlotTop, kPlotWidth, kPlotHeight, AllPlanes, ZPixmap);
    if (image == nullptr) break;
    std::string now(image->data, static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height));
    XDestroyImage(image);
    if (now != last) ++changes, last = std::move(now);
    sleep_for(0.02);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  XCloseDisplay(dpy);
  return changes < 0 || wall <= 0 ? -1 : changes / wall;
}

// ---- one run's surroundings ----

std::vector<std::string> base_env() {
  static const std::vector<std::string> dropped = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME",
                                                   "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                                   "XDG_DOWNLOAD_DIR", "XDG_RUNTIME_DIR"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (std::find(dropped.begin(), dropped.end(), name) == dropped.end() && !name.starts_with("PALOX_")) env.push_back(entry);
  }
  return env;
}

// A private screen, a private session bus and a fresh home; all gone with the object.
struct Stage {
  fs::path home;
  std::unique_ptr<Child> xvfb, bus, fake;
  std::string display, bus_address, dish = kClosed, router = kClosed;
  std::vector<std::string> env;

  ~Stage() {
    fake.reset();
    bus.reset();
    xvfb.reset();
    std::error_code ec;
    if (!home.empty()) fs::remove_all(home, ec);
  }
};

std::string fail(const std::string& what, Child* child = nullptr) {
  std::string text = what;
  if (child != nullptr) {
    std::string out = child->output();
    if (out.size() > 2000) out = "…" + out.substr(out.size() - 2000);
    text += "\n" + out;
  }
  return text;
}

// The dish fixture with a full one-second history ring (900 samples), so that the live charts
// hold their whole 15-minute window from the start, as after a quarter of an hour of watching.
std::string write_full_history(const std::string& from, const fs::path& to) {
  std::ifstream in(from);
  auto fixture = nlohmann::json::parse(in, nullptr, false);
  if (fixture.is_discarded() || !fixture.contains("commands")) return "cannot read the dish fixture " + from;
  constexpr int kRing = 900;
  nlohmann::json down = nlohmann::json::array(), up = nlohmann::json::array(), latency = nlohmann::json::array(),
                 drop = nlohmann::json::array(), power = nlohmann::json::array();
  for (int i = 0; i < kRing; ++i) {
    const double wave = std::sin(i / 37.0) * 0.5 + std::sin(i / 5.3) * 0.3 + std::sin(i * 1.7) * 0.2;
    down.push_back(std::lround(1.8e8 * (1 + 0.2 * wave)));
    up.push_back(std::lround(1.4e7 * (1 - 0.2 * wave)));
    latency.push_back(28 + 6 * wave);
    drop.push_back(i % 97 == 0 ? 0.02 : 0.0);
    power.push_back(48 + 3 * wave);
  }
  auto& history = fixture["commands"]["get_history"]["answer"]["dishGetHistory"];
  history["current"] = "0";
  history["downlinkThroughputBps"] = down;
  history["uplinkThroughputBps"] = up;
  history["popPingLatencyMs"] = latency;
  history["popPingDropRate"] = drop;
  history["powerIn"] = power;
  std::ofstream out(to);
  out << fixture.dump();
  return out ? std::string{} : "cannot write " + to.string();
}

// Fills `stage`; an empty answer is success, else what failed.
std::string prepare(Stage& stage, const Options& opt, bool online) {
  char tmpl[] = "/tmp/palox-watch-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return "cannot make a temporary folder";
  stage.home = tmpl;
  const auto env0 = base_env();
  stage.xvfb = Child::start({"Xvfb", "-displayfd", "1", "-screen", "0",
                             std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten", "tcp",
                             "-noreset"},
                            env0, "Xvfb");
  if (!stage.xvfb) return "Xvfb did not start";
  auto screen = stage.xvfb->wait_for(std::regex(R"(^(\d+)\s*$)", std::regex::multiline), 15);
  if (!screen) return fail("Xvfb did not start", stage.xvfb.get());
  stage.display = ":" + (*screen)[1].str();

  stage.env = env0;
  for (const auto& [name, dir] : std::vector<std::pair<std::string, std::string>>{
           {"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
           {"XDG_DOWNLOAD_DIR", "downloads"}, {"XDG_RUNTIME_DIR", "runtime"}}) {
    fs::create_directories(stage.home / dir);
    stage.env.push_back(name + "=" + (stage.home / dir).string());
  }
  fs::permissions(stage.home / "runtime", fs::perms::owner_all);
  stage.env.push_back("DISPLAY=" + stage.display);
  stage.env.push_back("NO_AT_BRIDGE=1");
  stage.env.push_back("GTK_A11Y=none");

  // A bus of its own, so the tray icon registers nowhere real and nothing is auto-launched.
  stage.bus = Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, stage.env, "dbus-daemon");
  if (stage.bus) {
    if (auto address = stage.bus->wait_for(std::regex(R"(^(unix:\S+)\s*$)", std::regex::multiline), 10)) {
      stage.bus_address = (*address)[1].str();
      stage.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + stage.bus_address);
    }
  }
  if (stage.bus_address.empty()) stage.env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent");

  const std::string closed = std::string("http://") + kClosed;
  for (const auto& entry : {"PALOX_UPDATE_ENDPOINT=" + closed + "/pro/latest.json", "PALOX_PUBLIC_IP_BASE_URL=" + closed,
                            "PALOX_WEATHER_BASE_URL=" + closed, "PALOX_ACCOUNT_SERVICE_URL=" + closed,
                            "PALOX_SATELLITE_DATA_URL=" + closed})
    stage.env.push_back(entry);

  if (online) {
    const std::string fixtures = std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/";
    const fs::path full = stage.home / "dish.json";
    if (auto e = write_full_history(fixtures + "dish.json", full); !e.empty()) return e;
    stage.fake = Child::start({opt.fake, "--port", "0", "--fixture", full.string(), "--router-fixture",
                               fixtures + "router.json", "--router-port", "0"},
                              env0, "fake-terminal");
    if (!stage.fake) return "the fake terminal did not start";
    // Each match points into the text its own wait read: take the port before the next wait.
    auto router = stage.fake->wait_for(std::regex(R"(router listening 127\.0\.0\.1:(\d+))"), 15);
    if (!router) return fail("the fake terminal did not start", stage.fake.get());
    stage.router = "127.0.0.1:" + (*router)[1].str();
    auto dish = stage.fake->wait_for(std::regex(R"((^|\n)listening 127\.0\.0\.1:(\d+))"), 1);
    if (!dish) return fail("the fake terminal did not start", stage.fake.get());
    stage.dish = "127.0.0.1:" + (*dish)[2].str();
  }

  const fs::path app_data = stage.home / "data" / kIdentifier;
  fs::create_directories(app_data);
  std::ofstream config(app_data / "config.json");
  config << R"({"version":26,"language":"en","network":{"dishAddress":")" << stage.dish << R"(","routerAddress":")"
         << stage.router
         << R"(","connectTimeoutSecs":2,"requestTimeoutSecs":2,"bindInterfaceEnabled":false,"bindInterface":"en0",)"
         << R"("routerAbsent":false},"analytics":{"enabled":false,"consent_asked":true},)"
         << R"("hardware_insights":{"enabled":false,"consent_asked":true},)"
         << R"("mapServices":{"tileBaseUrl":"","rasterBaseUrl":"http://127.0.0.1:9","placeSearchBaseUrl":"http://127.0.0.1:9",)"
         << R"("docsBaseUrl":"http://127.0.0.1:9"},"accountService":{"baseUrl":"http://127.0.0.1:9"}})";
  if (!config) return "cannot write the settings file";
  return {};
}

// Starts the program and waits for its live view; `shown` passes the start-up screen with Return
// (its Continue button takes the focus once the dish answers).
std::unique_ptr<Child> start_palox(Stage& stage, const Options& opt, bool hidden, std::string& error) {
  std::vector<std::string> argv = {opt.palox};
  if (hidden) argv.push_back("--hidden");
  auto palox = Child::start(argv, stage.env, "palox");
  if (!palox) {
    error = "palox did not start";
    return nullptr;
  }
  const std::regex live(R"(\[Index\] Live view shown)");
  if (hidden) {
    if (!palox->wait_for(live, 60)) error = fail("palox showed no live view", palox.get());
    return palox;
  }
  if (!palox->wait_for(std::regex(R"(\[Splash\] Shown)"), 60)) {
    error = fail("palox showed no start-up screen", palox.get());
    return palox;
  }
  const auto end = Clock::now() + 60s;
  while (Clock::now() < end && palox->alive()) {
    if (palox->seen("[Index] Live view shown")) return palox;
    if (palox->seen("[Splash] Complete")) {
      sleep_for(0.25);
      continue;
    }
    sleep_for(1.0);
    if (!palox->seen("[Splash] Complete")) press_return(stage.display);
  }
  error = fail("palox did not pass its start-up screen", palox.get());
  return palox;
}

// A bare window on about:blank, or (`charts`) on the five-chart page drawn the program's way.
// `page` picks one of the chart page's variants (its address's fragment; see five_charts.html).
std::unique_ptr<Child> start_bare(Stage& stage, const Options& opt, bool charts, std::string& error,
                                  const std::string& page = {}) {
  std::vector<std::string> argv = {opt.bare, "--width", std::to_string(kWidth), "--height", std::to_string(kHeight)};
  if (opt.bare_as_program || charts) argv.push_back("--drawn-as-program");
  if (charts)
    argv.insert(argv.end(), {"--page", std::string(PALOX_SOURCE_DIR) + "/bench/shell/watch/five_charts.html", "--base",
                             opt.dist});
  if (charts && !page.empty()) argv.insert(argv.end(), {"--fragment", page});
  auto child = Child::start(argv, stage.env, "bare-webkit");
  if (!child || !child->wait_for(std::regex("bare-webkit: loaded"), 60)) {
    error = fail("the bare window did not load", child.get());
    return child;
  }
  // The charts are made by a module script: its title says it ran.
  if (charts && !child->wait_for(std::regex("bare-webkit: title five charts"), 60))
    error = fail("the chart page did not start its charts", child.get());
  return child;
}

// ---- reporting ----

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// Goals, × a baseline of the same run. The five-chart page drew 71 % of a core here when the
// program's own goals were 0.5 % offline and hidden, 1 % hidden to the tray and 25 % live and
// shown. After minute 15 of an hour the program's PSS was to grow less than 1 MiB a minute: 45 MiB
// of the live view's 270-300 MiB, of the tray's 200, against the five-chart page's own growth.
constexpr double kOfflineCpuGoal = 0.007, kTrayCpuGoal = 0.014, kLiveCpuGoal = 0.35;
constexpr double kLiveGrowthGoal = 1.15, kTrayGrowthGoal = 1.20;

// The tree's share against a baseline of the same run, with the most it may be (× the baseline).
struct Ratio {
  std::string against;
  std::optional<double> baseline;
  std::optional<double> goal;
};

// A line with no ratio is a baseline. A blank window idles at a few hundredths of a per cent, too
// near nothing to divide by: goals are against the five-chart page, which a slower or busier
// machine slows as much as the program.
void print_cpu(const std::string& name, const CpuShare& c, const std::vector<Ratio>& ratios) {
  std::printf("%-18s tree %6.2f %%  palox %6.2f %%  web %6.2f %%  other %5.2f %%", name.c_str(), c.tree, c.own, c.web,
              c.other);
  for (const auto& r : ratios) {
    if (!r.baseline || *r.baseline <= 0.005) continue;
    const double x = c.tree / *r.baseline;
    // Hidden, the program costs hundredths of the chart page: three figures whatever the size.
    std::printf("  %.3g x %s", x, r.against.c_str());
    if (r.goal) std::printf(" (goal <= %.3g x  %s)", *r.goal, verdict(x <= *r.goal));
  }
  if (ratios.empty()) std::printf("  (baseline)");
  std::printf("\n   by process:");
  int shown = 0;
  for (const auto& [who, pct] : c.each) {
    if (shown++ == 6) break;
    std::printf(" %s %.2f%%", who.c_str(), pct);
  }
  if (!c.threads.empty()) {
    std::printf("\n   busiest threads of the root:");
    shown = 0;
    for (const auto& [who, pct] : c.threads) {
      if (shown++ == 6) break;
      std::printf(" %s %.2f%%", who.c_str(), pct);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
}

struct Run {
  Options opt;
  int failures = 0;
  std::optional<double> bare_cpu, charts_cpu;
  std::optional<Memory> bare_memory;
  double bare_settle = 0;

  void failed(const std::string& scenario, const std::string& why) {
    ++failures;
    std::printf("%-18s COULD NOT RUN: %s\n", scenario.c_str(), why.c_str());
    std::fflush(stdout);
  }
  bool wanted(const std::string& key) const { return opt.only.empty() || opt.only.contains(key); }

  // A bare window on about:blank, or (`charts`) on the five-chart page drawn the program's way;
  // the memory baseline is the blank one's.
  void bare(bool charts) {
    const std::string name = charts ? "bare, five charts" : opt.bare_as_program ? "bare, drawn as ours" : "bare webkit";
    Stage stage;
    if (auto e = prepare(stage, opt, false); !e.empty()) return failed(name, e);
    std::string error;
    auto child = start_bare(stage, opt, charts, error);
    if (!error.empty()) return failed(name, error);
    const auto shown = Clock::now();
    sleep_for(opt.warmup);
    const CpuShare c = sample_cpu(child->pid(), opt.seconds);
    print_cpu(name, c, {});
    if (charts) {
      charts_cpu = c.tree;
      return;
    }
    bare_cpu = c.tree;
    settle_until(shown);
    bare_memory = tree_memory(child->pid());
    bare_settle = std::chrono::duration<double>(Clock::now() - shown).count();
  }

  void settle_until(Clock::time_point since) const {
    const double left = opt.memory_seconds - std::chrono::duration<double>(Clock::now() - since).count();
    if (left > 0) sleep_for(left);
  }

  // One scenario of the program; `live_memory` also takes the memory after the settle time.
  // `charts_goal`: the most its CPU may be, × the five-chart page's.
  void palox(const std::string& name, bool online, bool hidden, double charts_goal, bool live_memory) {
    Stage stage;
    if (auto e = prepare(stage, opt, online); !e.empty()) return failed(name, e);
    std::string error;
    auto child = start_palox(stage, opt, hidden, error);
    if (!error.empty()) return failed(name, error);
    const auto live_since = Clock::now();
    sleep_for(opt.warmup);
    if (!child->alive()) return failed(name, fail("palox ended during the warm-up", child.get()));
    const CpuShare c = sample_cpu(child->pid(), opt.seconds);
    if (!child->alive()) return failed(name, fail("palox ended while measured", child.get()));
    if (!charts_cpu) std::printf("%-18s (no five-chart page measured in this run: no verdict)\n", name.c_str());
    print_cpu(name, c, {{"bare", bare_cpu, std::nullopt}, {"five charts", charts_cpu, charts_goal}});
    if (!live_memory || opt.memory_seconds <= 0) return;
    settle_until(live_since);
    const Memory m = tree_memory(child->pid());
    const double settle = std::chrono::duration<double>(Clock::now() - live_since).count();
    std::printf("memory (live %.0f s)  tree PSS %.1f MiB  RSS %.1f MiB", settle, m.pss_mib, m.rss_mib);
    if (bare_memory && bare_memory->pss_mib > 0) {
      const double ratio = m.pss_mib / bare_memory->pss_mib;
      std::printf("  |  bare (%.0f s) PSS %.1f MiB  RSS %.1f MiB  |  PSS %.2f x  RSS %.2f x  goal PSS <= 1.25 x  %s",
                  bare_settle, bare_memory->pss_mib, bare_memory->rss_mib, ratio,
                  m.rss_mib / std::max(bare_memory->rss_mib, 0.001), verdict(ratio <= 1.25));
    }
    std::printf("\n   PSS MiB by process:%s", m.each.c_str());
    if (bare_memory) std::printf("  |  bare:%s", bare_memory->each.c_str());
    std::printf("\n");
    std::fflush(stdout);
  }

  void watch();
  void streaming();
  void compare();
};

// ---- the streaming charts ----

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The live view's range buttons (in the 1600 × 1100 window, English texts).
std::optional<int> range_button_x(int minutes) {
  switch (minutes) {
    case 2: return 1035;
    case 5: return 1078;
    case 15: return 1127;
    default: return std::nullopt;
  }
}
constexpr int kRangeButtonY = 32;
// The live view's plot is about this wide: how far it moves a frame at a range follows.
constexpr double kLivePlotWidth = 1260;

struct StreamPage {
  std::string name;
  std::string variant;  // of the chart page; empty for the five-chart page itself
  int range = 0;  // the live view at this range; 0 for a page
};

void Run::streaming() {
  std::vector<StreamPage> pages = {{"five charts", "", 0}, {"once a second", "once", 0}, {"plain canvas", "plain", 0}};
  for (int r : opt.ranges) {
    if (!range_button_x(r)) {
      failed("streaming", "no streaming range of " + std::to_string(r) + " minutes");
      return;
    }
    pages.push_back({"live view " + std::to_string(r) + " min", "", r});
  }
  struct Seen {
    std::vector<double> cpu, ratio, frames, pss, pss_ratio;
  };
  std::map<std::string, Seen> seen;
  std::printf("\nstreaming charts, full windows: %d interleaved round(s), %g s each after %g s; ratios against the "
              "five-chart page of the same round\n",
              opt.rounds, opt.seconds, opt.warmup);
  std::fflush(stdout);
  for (int round = 1; round <= opt.rounds; ++round) {
    std::optional<double> base_cpu, base_pss;
    for (const auto& page : pages) {
      const std::string name = "streaming, " + page.name;
      Stage stage;
      if (auto e = prepare(stage, opt, page.range > 0); !e.empty()) {
        failed(name, e);
        continue;
      }
      std::string error;
      auto child = page.range > 0 ? start_palox(stage, opt, false, error) : start_bare(stage, opt, true, error, page.variant);
      if (!error.empty()) {
        failed(name, error);
        continue;
      }
      if (page.range > 0 && page.range != 15) {
        sleep_for(1.0);
        click_at(stage.display, *range_button_x(page.range), kRangeButtonY);
      }
      sleep_for(opt.warmup);
      double frames = -1;
      std::thread counter([&] { frames = screen_frames(stage.display, opt.seconds); });
      const CpuShare c = sample_cpu(child->pid(), opt.seconds);
      counter.join();
      if (!child->alive()) {
        failed(name, fail("ended while measured", child.get()));
        continue;
      }
      const Memory m = tree_memory(child->pid());
      if (page.variant.empty() && page.range == 0) base_cpu = c.tree, base_pss = m.pss_mib;
      Seen& s = seen[page.name];
      s.cpu.push_back(c.tree);
      s.frames.push_back(frames);
      s.pss.push_back(m.pss_mib);
      std::printf("round %d  %-18s tree %6.2f %%  web %6.2f %%", round, page.name.c_str(), c.tree, c.web);
      if (base_cpu && *base_cpu > 0.005) {
        s.ratio.push_back(c.tree / *base_cpu);
        std::printf("  %5.2f x five charts", s.ratio.back());
      }
      std::printf("  frames/s on screen %5.1f  PSS %6.1f MiB", frames, m.pss_mib);
      if (base_pss && *base_pss > 0) {
        s.pss_ratio.push_back(m.pss_mib / *base_pss);
        std::printf(" (%.2f x)", s.pss_ratio.back());
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  std::printf("streaming charts, medians over the rounds:\n");
  for (const auto& page : pages) {
    const auto it = seen.find(page.name);
    if (it == seen.end()) continue;
    const Seen& s = it->second;
    std::printf("  %-18s tree %6.2f %%  %5.2f x five charts", page.name.c_str(), median(s.cpu), median(s.ratio));
    if (page.range > 0) std::printf(" (goal <= 0.35 x  %s)", verdict(median(s.ratio) <= 0.35));
    std::printf("  frames/s %5.1f", median(s.frames));
    if (page.range > 0) {
      // The plot moves by whole device pixels this often at the range, at most every frame.
      const double moves = 10.0 * std::min(1.0, kLivePlotWidth / (page.range * 60.0 * 10.0));
      std::printf(" (plot moves a pixel %.1f times a second; goal >= %.1f  %s)", moves, 0.9 * moves,
                  verdict(median(s.frames) >= 0.9 * moves));
    }
    std::printf("  PSS %6.1f MiB  %4.2f x five charts\n", median(s.pss), median(s.pss_ratio));
  }
  std::fflush(stdout);
}

// Today's drawing against the front end's at the same instants, in one page (five_charts.html#compare).
void Run::compare() {
  const std::string name = "chart pixels";
  Stage stage;
  if (auto e = prepare(stage, opt, false); !e.empty()) return failed(name, e);
  std::string error;
  auto child = start_bare(stage, opt, true, error, "compare:" + std::to_string(opt.moments));
  if (!error.empty()) return failed(name, error);
  const double allowed = 60 + opt.moments * 3 * 6.0;
  if (!child->wait_for(std::regex("bare-webkit: title compare done"), allowed))
    return failed(name, fail("the comparison did not finish", child.get()));
  const std::string out = child->output();
  const std::regex line(R"(compare: (\d+) min moments (\d+) pixels (\d+) instant (\d+) step (\d+) grid (\d+))");
  int ranges = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    const double pixels = std::stod(m[3].str());
    if (pixels <= 0) continue;
    ++ranges;
    const auto share = [&](int i) { return 100 * std::stod(m[i].str()) / pixels; };
    // Off the pixel grid the picture stands up to half a device pixel from today's; today's own
    // drawing changes as much from one frame to the next.
    std::printf("%-18s %2s min, %s instants: the same as today's within one level: %.2f %% at the same instant "
                "(today's against its own next frame: %.2f %%), %.3f %% where the plot stands on the pixel grid  "
                "goal >= 99.9 %%  %s\n",
                name.c_str(), m[1].str().c_str(), m[2].str().c_str(), share(4), share(5), share(6),
                verdict(share(6) >= 99.9));
  }
  if (ranges == 0) failed(name, fail("the comparison gave no result", child.get()));
  std::fflush(stdout);
}

// ---- the long watch ----

// One page watched: its own screen, its tree's PSS and CPU each minute.
struct Watched {
  std::string name;
  std::unique_ptr<Stage> stage;
  std::unique_ptr<Child> child;
  std::map<std::pair<pid_t, unsigned long long>, unsigned long long> ticks;  // (pid, start) → utime + stime
  std::vector<double> pss, cpu;  // MiB; % of one core over the minute before

  // CPU ticks of the tree since the last call (a process new since then counts from zero).
  unsigned long long ticks_since_last() {
    const auto all = read_processes();
    std::map<std::pair<pid_t, unsigned long long>, unsigned long long> now;
    unsigned long long used = 0;
    for (pid_t pid : tree_of(child->pid(), all)) {
      const ProcInfo& info = all.at(pid);
      const auto key = std::make_pair(pid, info.started);
      const auto before = ticks.find(key);
      used += info.ticks - (before == ticks.end() ? 0 : std::min(before->second, info.ticks));
      now[key] = info.ticks;
    }
    ticks = std::move(now);
    return used;
  }
};

// Least-squares slope of y over x (per unit of x).
double slope(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() < 2) return 0;
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= static_cast<double>(x.size());
  my /= static_cast<double>(x.size());
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < x.size(); ++i) sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx);
  return sxx > 0 ? sxy / sxx : 0;
}

// The least-squares line's value at the last x against its value at the first: how much y grew
// over the span, without the noise of two single samples.
double fitted_growth(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() < 2) return 1;
  const double b = slope(x, y);
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= static_cast<double>(x.size());
  my /= static_cast<double>(x.size());
  const double first = my + b * (x.front() - mx), last = my + b * (x.back() - mx);
  return first > 0 ? last / first : 1;
}

// The mean of the samples of minutes [from, to] (1-based, clamped to those taken).
double mean_of(const std::vector<double>& v, int from, int to) {
  from = std::max(from, 1);
  to = std::min(to, static_cast<int>(v.size()));
  if (to < from) return 0;
  double sum = 0;
  for (int m = from; m <= to; ++m) sum += v[static_cast<std::size_t>(m - 1)];
  return sum / (to - from + 1);
}

void Run::watch() {
  const int minutes = std::max(1, static_cast<int>(std::lround(opt.minutes)));
  // A short run (CTest's) samples more often so that it has points to fit; an hour's is per minute.
  const double period = opt.minutes >= 3 ? 60.0 : std::max(2.0, opt.minutes * 60 / 3);
  const int samples = opt.minutes >= 3 ? minutes : 3;
  const int settled = opt.minutes >= 30 ? 15 : std::max(1, samples / 2);  // the charts' window has filled
  std::printf("\nlong watch: %d samples every %.0f s, side by side; settled after sample %d\n", samples, period, settled);
  std::fflush(stdout);
  std::vector<Watched> pages;
  const auto begin = [&](const std::string& name, bool program, bool charts, bool hidden) {
    Watched w{name, std::make_unique<Stage>(), nullptr, {}, {}, {}};
    if (auto e = prepare(*w.stage, opt, program); !e.empty()) return failed("watch, " + name, e);
    std::string error;
    w.child = program ? start_palox(*w.stage, opt, hidden, error) : start_bare(*w.stage, opt, charts, error);
    if (!error.empty()) return failed("watch, " + name, error);
    pages.push_back(std::move(w));
  };
  if (opt.watched.contains("live")) begin("live view", true, false, false);
  if (opt.watched.contains("charts")) begin("five charts", false, true, false);
  if (opt.watched.contains("blank")) begin("blank", false, false, false);
  if (opt.watched.contains("tray")) begin("tray", true, false, true);
  if (pages.empty()) return;
  for (auto& w : pages) w.ticks_since_last();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("sample  minute");
  for (const auto& w : pages) std::printf(" | %-11s PSS MiB  CPU %%", w.name.c_str());
  std::printf("\n");
  auto last = Clock::now();
  for (int i = 1; i <= samples; ++i) {
    sleep_for(std::max(0.0, period - std::chrono::duration<double>(Clock::now() - last).count()));
    const double wall = std::chrono::duration<double>(Clock::now() - last).count();
    last = Clock::now();
    std::printf("%6d  %6.1f", i, i * period / 60);
    for (auto& w : pages) {
      if (!w.child->alive()) {
        std::printf(" | %-11s   ended", w.name.c_str());
        continue;
      }
      w.cpu.push_back(static_cast<double>(w.ticks_since_last()) / tick / wall * 100.0);
      w.pss.push_back(tree_memory(w.child->pid()).pss_mib);
      std::printf(" | %-11s %7.1f  %6.2f", w.name.c_str(), w.pss.back(), w.cpu.back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  const auto find = [&](const std::string& name) -> Watched* {
    for (auto& w : pages)
      if (w.name == name && static_cast<int>(w.pss.size()) == samples) return &w;
    return nullptr;
  };
  // Slopes from the settled sample on, in MiB a minute.
  std::printf("\nPSS slope after sample %d (MiB a minute):", settled);
  for (auto& w : pages) {
    std::vector<double> x, y;
    for (int m = settled; m <= static_cast<int>(w.pss.size()); ++m) {
      x.push_back(m * period / 60);
      y.push_back(w.pss[static_cast<std::size_t>(m - 1)]);
    }
    std::printf("  %s %.2f", w.name.c_str(), slope(x, y));
  }
  std::printf("\n");
  Watched* live = find("live view");
  Watched* charts = find("five charts");
  Watched* tray = find("tray");
  if (!opt.watched.contains("live") || !opt.watched.contains("charts")) return;
  if (live == nullptr || charts == nullptr) {
    ++failures;
    std::printf("long watch: the live view or the five-chart page did not last the run; no verdict\n");
    return;
  }
  // PSS at the end against PSS when the charts' window had filled, each page against itself; the
  // goals are against the five-chart page's own growth over the same minutes, so that what WebKit
  // itself gathers over a long watch cancels out.
  const auto tail_growth = [&](const Watched& w) {
    std::vector<double> x, y;
    for (int m = settled; m <= samples; ++m) x.push_back(m * period / 60), y.push_back(w.pss[static_cast<std::size_t>(m - 1)]);
    return fitted_growth(x, y);
  };
  const double charts_growth = tail_growth(*charts);
  const auto print_growth = [&](const char* name, const Watched& w, double goal) {
    const double g = tail_growth(w), x = g / std::max(charts_growth, 0.001);
    std::printf("%s PSS at sample %d against sample %d: %.3f x;  the five-chart page's %.3f x:  %.3f x  goal <= %.2f x  %s",
                name, samples, settled, g, charts_growth, x, goal, verdict(x <= goal));
  };
  double worst = 0;
  int worst_at = settled;
  for (int m = settled; m <= samples; ++m) {
    const double r = live->pss[static_cast<std::size_t>(m - 1)] / std::max(charts->pss[static_cast<std::size_t>(m - 1)], 0.001);
    if (r > worst) worst = r, worst_at = m;
  }
  std::printf("live view PSS / five charts at every sample from %d: worst %.2f x (sample %d)  goal <= 1.50 x  %s\n",
              settled, worst, worst_at, verdict(worst <= 1.5));
  print_growth("live view", *live, kLiveGrowthGoal);
  std::printf("\n");
  // CPU of single minutes moves with the machine's load: means of five samples around each end.
  const double cpu_settled = mean_of(live->cpu, settled - 2, settled + 2), cpu_end = mean_of(live->cpu, samples - 4, samples);
  const double charts_end = mean_of(charts->cpu, samples - 4, samples);
  std::printf("live view CPU, last five samples %.2f %% against five around sample %d %.2f %%: %.2f x  goal <= 1.15 x  %s\n",
              cpu_end, settled, cpu_settled, cpu_end / std::max(cpu_settled, 0.001), verdict(cpu_end <= 1.15 * cpu_settled));
  std::printf("live view CPU, last five samples %.2f %% against the five-chart page's %.2f %%: %.2f x  goal <= 1.30 x  %s\n",
              cpu_end, charts_end, cpu_end / std::max(charts_end, 0.001), verdict(cpu_end <= 1.3 * charts_end));
  if (tray != nullptr) {
    const double tray_cpu = mean_of(tray->cpu, 2, samples), charts_cpu_all = mean_of(charts->cpu, 2, samples);
    const double x = tray_cpu / std::max(charts_cpu_all, 0.001);
    std::printf("hidden to the tray: CPU %.2f %% against the five-chart page's %.2f %%: %.3f x  goal <= %.3f x  %s;  ",
                tray_cpu, charts_cpu_all, x, kTrayCpuGoal, verdict(x <= kTrayCpuGoal));
    print_growth("its", *tray, kTrayGrowthGoal);
    std::printf("\n");
  } else if (opt.watched.contains("tray")) {
    ++failures;
    std::printf("hidden to the tray: did not last the run; no verdict\n");
  }
  std::fflush(stdout);
}

bool parse(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", a.c_str());
      return false;
    }
    const std::string v = argv[++i];
    if (a == "--seconds") opt.seconds = std::stod(v);
    else if (a == "--memory-seconds") opt.memory_seconds = std::stod(v);
    else if (a == "--warmup") opt.warmup = std::stod(v);
    else if (a == "--minutes") opt.minutes = std::stod(v);
    else if (a == "--palox") opt.palox = v;
    else if (a == "--dist") opt.dist = v;
    else if (a == "--bare-drawn-as-program") opt.bare_as_program = v == "yes";
    else if (a == "--rounds") opt.rounds = std::max(1, std::stoi(v));
    else if (a == "--moments") opt.moments = std::max(1, std::stoi(v));
    else if (a == "--ranges") {
      opt.ranges.clear();
      std::stringstream list(v);
      for (std::string r; std::getline(list, r, ',');) opt.ranges.push_back(std::stoi(r));
    }
    else if (a == "--only" || a == "--watch") {
      auto& into = a == "--only" ? opt.only : opt.watched;
      into.clear();
      std::stringstream list(v);
      for (std::string s; std::getline(list, s, ',');) into.insert(s);
    } else {
      std::fprintf(stderr,
                   "usage: watch_bench [--seconds N] [--memory-seconds N] [--warmup N] [--minutes N] [--palox PATH]\n"
                   "                   [--dist DIR] [--only bare,charts,offline,live,tray,streaming,pixels,watch]\n"
                   "                   [--watch live,charts,blank,tray] [--bare-drawn-as-program yes|no]\n"
                   "                   [--rounds N] [--ranges 2,5,15] [--moments N]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse(argc, argv, opt)) return 2;
  signal(SIGPIPE, SIG_IGN);
  // Ended by a signal, the tool leaves at once; its children get SIGTERM as it dies and their
  // web processes follow the program.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, [](int) { _exit(3); });

  Run run{opt};
  std::printf("watching cost: %g s per scenario after %g s warm-up, memory after %g s; %% of one core\n",
              opt.seconds, opt.warmup, opt.memory_seconds);
  std::fflush(stdout);
  if (run.wanted("bare")) run.bare(false);
  if (run.wanted("charts")) run.bare(true);
  if (run.wanted("offline")) run.palox("offline, hidden", false, true, kOfflineCpuGoal, false);
  if (run.wanted("tray")) run.palox("hidden to the tray", true, true, kTrayCpuGoal, false);
  if (run.wanted("live")) run.palox("live view shown", true, false, kLiveCpuGoal, true);
  if (run.wanted("streaming")) run.streaming();
  if (run.wanted("pixels")) run.compare();
  if (run.wanted("watch") && opt.minutes > 0) run.watch();
  return run.failures == 0 ? 0 : 1;
}
