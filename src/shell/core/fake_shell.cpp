/*
 * Stands in for a real shell by keeping windows, trays and events in maps and lists that a test
 * can read back. A window or tray call first checks its thread where the rules demand it, then
 * takes the one mutex, usually notes itself in the call log, and only then applies a forced
 * failure or changes state, so failed calls show up in the log too. The mutex is not recursive:
 * handlers, the setup step and functions given to run_on_main run with it released, since they may
 * call back into the shell. The builder keeps a shared pointer to the fake and hands out a thin
 * forwarding wrapper.
 */
#include "shell/core/fake_shell.h"

#include <algorithm>
#include <stdexcept>

namespace palox::shell {

namespace {

// The fakes whose run_on_main is running a function on this thread.
thread_local std::vector<const FakeShell*> t_running_main_task;

}  // namespace

FakeShell::FakeShell(std::set<std::string> windows) : windows_(std::move(windows)) {}

bool FakeShell::on_main_thread() const {
  // The second test looks for this very fake, so running inside the run_on_main of one fake does
  // not count as the main thread of another.
  return std::this_thread::get_id() == main_thread_ ||
         std::ranges::find(t_running_main_task, this) != t_running_main_task.end();
}

void FakeShell::require_main(std::string_view call) const {
  // Callers must not hold mutex_ here, because a breach locks it below to record itself. The
  // methods therefore make this check before they take their own lock.
  if (on_main_thread()) return;
  const std::string breach = std::string(call) + " off the main thread";
  {
    std::lock_guard lock(mutex_);
    breaches_.push_back(breach);
  }
  // Thrown after the record is stored, so thread_breaches() still shows the breach when something
  // catches the exception.
  throw std::logic_error("FakeShell: " + breach);
}

std::vector<std::string> FakeShell::thread_breaches() const {
  std::lock_guard lock(mutex_);
  return breaches_;
}

bool FakeShell::window_exists(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(std::string(label));
}

Status FakeShell::show_window(std::string_view label) {
  require_main("show_window");
  std::lock_guard lock(mutex_);
  calls_.push_back("show " + std::string(label));
  // A Status tests false when it holds an error, so this returns the error a test has put into
  // fail_show. It comes before the lookup and thus wins over "window not found".
  if (!fail_show) return fail_show;
  if (!windows_.contains(std::string(label))) return std::unexpected("window not found");
  visible_.insert(std::string(label));
  return {};
}

Status FakeShell::hide_window(std::string_view label) {
  require_main("hide_window");
  std::lock_guard lock(mutex_);
  calls_.push_back("hide " + std::string(label));
  // An unknown label is no error here: erasing what is absent does nothing and the call succeeds.
  visible_.erase(std::string(label));
  return {};
}

Status FakeShell::focus_window(std::string_view label) {
  require_main("focus_window");
  std::lock_guard lock(mutex_);
  calls_.push_back("focus " + std::string(label));
  return {};
}

Status FakeShell::unminimize_window(std::string_view label) {
  require_main("unminimize_window");
  std::lock_guard lock(mutex_);
  calls_.push_back("unminimize " + std::string(label));
  return {};
}

bool FakeShell::window_visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return visible_.contains(std::string(label));
}

void FakeShell::on_window_event(std::string_view label, std::function<void(const WindowEvent&)> handler) {
  require_main("on_window_event");
  std::lock_guard lock(mutex_);
  calls_.push_back("window-handler " + std::string(label));
  // Holds one handler per label, so a second registration replaces the first. The window need not
  // exist yet.
  window_handlers_[std::string(label)] = std::move(handler);
}

Status FakeShell::create_window(const WindowSpec& spec) {
  require_main("create_window");
  std::lock_guard lock(mutex_);
  calls_.push_back("create " + spec.label);
  if (!fail_create) return fail_create;
  if (windows_.contains(spec.label)) return std::unexpected(std::string("a window with this label exists"));
  windows_.insert(spec.label);
  specs_[spec.label] = spec;
  // What was asked for and what the size queries answer start out equal, even with sizes_lag set;
  // only later resizes can make them differ. Windows named in the constructor get no entry in
  // either map.
  sizes_[spec.label] = {spec.width, spec.height};
  reported_[spec.label] = {spec.width, spec.height};
  if (spec.visible) visible_.insert(spec.label);
  return {};
}

Status FakeShell::destroy_window(std::string_view label) {
  require_main("destroy_window");
  // Filled under the lock but called after it, so the handler may call back into the shell without
  // a deadlock.
  std::function<void(const WindowEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("destroy " + std::string(label));
    // Only the window, its visibility and its handler are removed. Its spec, sizes and position
    // stay, so a test can still query them after the window is gone.
    if (!windows_.erase(std::string(label))) return std::unexpected(std::string("window not found"));
    visible_.erase(std::string(label));
    auto it = window_handlers_.find(std::string(label));
    if (it != window_handlers_.end()) {
      handler = std::move(it->second);
      window_handlers_.erase(it);
    }
  }
  // The event carries an empty callback where send_window_event passes one that keeps the window
  // open, as the window is already gone by now.
  if (handler) handler(WindowEvent{WindowEventKind::Destroyed, {}});
  return {};
}

utils::Result<PixelSize> FakeShell::inner_size(std::string_view label) const {
  require_main("inner_size");
  std::lock_guard lock(mutex_);
  if (!windows_.contains(std::string(label))) return std::unexpected(std::string("window not found"));
  // Sizes are stored in logical units and answered in physical pixels. With a monitor scale of
  // 1.5, a window reported as 800 by 600 gives 1200 by 900; without a monitor the scale is 1.
  const double s = monitor ? monitor->scale : 1;
  auto it = reported_.find(std::string(label));
  // A window from the constructor that was never resized has no entry and counts as 800 by 600,
  // whereas logical_size answers a default PixelSize for it.
  const PixelSize logical = it == reported_.end() ? PixelSize{800, 600} : it->second;
  return PixelSize{logical.width * s, logical.height * s};
}

// The fake has no window frame, so the outer size equals the inner one.
utils::Result<PixelSize> FakeShell::outer_size(std::string_view label) const { return inner_size(label); }

utils::Result<double> FakeShell::scale_factor(std::string_view label) const {
  require_main("scale_factor");
  // window_exists takes mutex_ itself, so this method must not hold it at this point.
  if (!window_exists(label)) return std::unexpected(std::string("window not found"));
  return monitor ? monitor->scale : 1.0;
}

utils::Result<Monitor> FakeShell::window_monitor(std::string_view) const {
  require_main("window_monitor");
  if (!monitor) return std::unexpected(std::string("no monitor"));
  return *monitor;
}

Status FakeShell::set_inner_size(std::string_view label, double width, double height) {
  require_main("set_inner_size");
  std::lock_guard lock(mutex_);
  // The log shows whole numbers with the fraction cut off, so a width of 640.9 is logged as 640,
  // while the maps below keep the value as passed.
  calls_.push_back("size " + std::string(label) + " " + std::to_string(static_cast<int>(width)) + "x" +
                   std::to_string(static_cast<int>(height)));
  if (!windows_.contains(std::string(label))) return std::unexpected(std::string("window not found"));
  sizes_[std::string(label)] = {width, height};
  // With sizes_lag set, the new size is kept only in sizes_ and the queries go on answering the
  // old one until settle_sizes copies it over.
  if (!sizes_lag) reported_[std::string(label)] = {width, height};
  return {};
}

void FakeShell::settle_sizes() {
  std::lock_guard lock(mutex_);
  // Copying the whole map loses nothing, since each write to reported_ elsewhere goes with the
  // same write to sizes_.
  reported_ = sizes_;
}

Status FakeShell::set_position(std::string_view label, int x, int y) {
  require_main("set_position");
  std::lock_guard lock(mutex_);
  calls_.push_back("move " + std::string(label) + " " + std::to_string(x) + "," + std::to_string(y));
  // As in show_window, the forced error comes before the lookup, and the attempted move is already
  // in the log.
  if (!fail_move) return fail_move;
  if (!windows_.contains(std::string(label))) return std::unexpected(std::string("window not found"));
  positions_[std::string(label)] = {x, y};
  return {};
}

std::optional<bool> FakeShell::window_dark(std::string_view label) const {
  require_main("window_dark");
  // An empty answer has two causes: the window is unknown, or the test has left dark unset.
  if (!window_exists(label)) return std::nullopt;
  return dark;
}

Status FakeShell::follow_main_theme(std::string_view label) {
  require_main("follow_main_theme");
  std::lock_guard lock(mutex_);
  calls_.push_back("main-theme " + std::string(label));
  return {};
}

Status FakeShell::move_below_tray(std::string_view label) {
  require_main("move_below_tray");
  std::lock_guard lock(mutex_);
  calls_.push_back("below-tray " + std::string(label));
  return {};
}

std::optional<WindowSpec> FakeShell::window_spec(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = specs_.find(std::string(label));
  return it == specs_.end() ? std::nullopt : std::optional<WindowSpec>(it->second);
}

PixelSize FakeShell::logical_size(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = sizes_.find(std::string(label));
  return it == sizes_.end() ? PixelSize{} : it->second;
}

std::optional<std::pair<int, int>> FakeShell::position(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = positions_.find(std::string(label));
  return it == positions_.end() ? std::nullopt : std::optional<std::pair<int, int>>(it->second);
}

Status FakeShell::create_tray(TraySpec spec) {
  require_main("create_tray");
  std::lock_guard lock(mutex_);
  calls_.push_back("tray " + spec.id);
  // The cast by itself moves nothing, so spec.id is still intact when it serves as the key. A tray
  // with an id already in use replaces the earlier one.
  trays_[spec.id] = std::move(spec);
  return {};
}

Status FakeShell::set_tray_title(std::string_view id, std::string_view title) {
  require_main("set_tray_title");
  std::lock_guard lock(mutex_);
  // Titles live apart from the trays and stay out of the call log, so a title can be set for an id
  // that has no tray.
  tray_titles_[std::string(id)] = std::string(title);
  return {};
}

Status FakeShell::set_tray_tooltip(std::string_view, std::string_view) {
  // Only the thread rule is checked; the tooltip text is not stored.
  require_main("set_tray_tooltip");
  return {};
}

void FakeShell::emit_to(std::string_view window, std::string_view event, const Json& payload) {
  // There is no thread check, so events may come from any thread; the lock keeps the list
  // consistent. The window is not looked up either, so events to unknown labels are recorded as
  // well.
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(window), std::string(event), payload});
}

void FakeShell::run_on_main(std::function<void()> fn) {
  if (std::this_thread::get_id() == main_thread_) {
    fn();
    return;
  }
  // A stack rather than a flag, because fn may call run_on_main again, on this fake or another;
  // each call then removes just its own entry.
  t_running_main_task.push_back(this);
  struct Pop {
    // Runs on a throw from fn too. Without it the thread would go on counting as the main thread
    // and later breaches would pass unnoticed.
    ~Pop() { t_running_main_task.pop_back(); }
  } pop;
  fn();
}

bool FakeShell::request_exit(int code) {
  std::lock_guard lock(mutex_);
  calls_.push_back("exit " + std::to_string(code));
  // Only stored: nothing stops here, and run() returns the code once setup is through. A later
  // request overwrites an earlier one.
  exit_code_ = code;
  return true;
}

int FakeShell::run() {
  require_main("run");
  if (setup_) {
    // Called without the lock, as setup gets this shell and may use it. A failed setup returns 1
    // whatever exit code was asked for.
    if (auto ok = setup_(*this); !ok) return 1;
  }
  std::lock_guard lock(mutex_);
  return exit_code_.value_or(0);
}

bool FakeShell::send_window_event(std::string_view label, WindowEventKind kind) {
  std::function<void(const WindowEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = window_handlers_.find(std::string(label));
    if (it == window_handlers_.end()) return false;
    // Copied, not moved, so the handler stays registered for later events, and it remains valid if
    // it destroys its own window while running.
    handler = it->second;
  }
  bool kept = false;
  // The callback refers to a local variable, so the handler may call it only during this call, not
  // store it for later. The fake changes no window state itself, whatever the kind; a false result
  // can also mean that no handler was registered.
  handler(WindowEvent{kind, [&kept] { kept = true; }});
  return kept;
}

std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

const TraySpec* FakeShell::tray(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(std::string(id));
  // Points into the map. Creating other trays leaves the pointer valid, while create_tray with the
  // same id overwrites what it points to.
  return it == trays_.end() ? nullptr : &it->second;
}

std::string FakeShell::tray_title(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = tray_titles_.find(std::string(id));
  return it == tray_titles_.end() ? std::string() : it->second;
}

std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

namespace {

// Hands the caller a shell whose state the builder can still read after the caller dropped it.
class SharedFakeShell : public RunnableShell {
 public:
  explicit SharedFakeShell(std::shared_ptr<FakeShell> s) : s_(std::move(s)) {}
  bool window_exists(std::string_view l) const override { return s_->window_exists(l); }
  Status show_window(std::string_view l) override { return s_->show_window(l); }
  Status hide_window(std::string_view l) override { return s_->hide_window(l); }
  Status focus_window(std::string_view l) override { return s_->focus_window(l); }
  Status unminimize_window(std::string_view l) override { return s_->unminimize_window(l); }
  bool window_visible(std::string_view l) const override { return s_->window_visible(l); }
  void on_window_event(std::string_view l, std::function<void(const WindowEvent&)> h) override {
    s_->on_window_event(l, std::move(h));
  }
  Status create_window(const WindowSpec& w) override { return s_->create_window(w); }
  Status destroy_window(std::string_view l) override { return s_->destroy_window(l); }
  utils::Result<PixelSize> inner_size(std::string_view l) const override { return s_->inner_size(l); }
  utils::Result<PixelSize> outer_size(std::string_view l) const override { return s_->outer_size(l); }
  utils::Result<double> scale_factor(std::string_view l) const override { return s_->scale_factor(l); }
  utils::Result<Monitor> window_monitor(std::string_view l) const override { return s_->window_monitor(l); }
  Status set_inner_size(std::string_view l, double w, double h) override { return s_->set_inner_size(l, w, h); }
  Status set_position(std::string_view l, int x, int y) override { return s_->set_position(l, x, y); }
  std::optional<bool> window_dark(std::string_view l) const override { return s_->window_dark(l); }
  Status follow_main_theme(std::string_view l) override { return s_->follow_main_theme(l); }
  Status move_below_tray(std::string_view l) override { return s_->move_below_tray(l); }
  Status create_tray(TraySpec spec) override { return s_->create_tray(std::move(spec)); }
  Status set_tray_title(std::string_view id, std::string_view t) override { return s_->set_tray_title(id, t); }
  Status set_tray_tooltip(std::string_view id, std::string_view t) override { return s_->set_tray_tooltip(id, t); }
  void emit_to(std::string_view w, std::string_view e, const Json& p) override { s_->emit_to(w, e, p); }
  void run_on_main(std::function<void()> fn) override { s_->run_on_main(std::move(fn)); }
  bool request_exit(int code) override { return s_->request_exit(code); }
  int run() override { return s_->run(); }

 private:
  std::shared_ptr<FakeShell> s_;
};

}  // namespace

utils::Result<std::unique_ptr<RunnableShell>> FakeShellBuilder::build(std::shared_ptr<const config::AppContext> ctx) {
  // Checked first, so a forced failure leaves context and built as they were.
  if (!fail_build.empty()) return std::unexpected(fail_build);
  context = std::move(ctx);
  // The thread that calls build becomes the fake's main thread, because FakeShell notes the thread
  // it is constructed on.
  built = std::make_shared<FakeShell>();
  // The setup step is copied at this point, so one given to the builder later does not reach this
  // shell.
  built->set_setup(setup);
  return std::make_unique<SharedFakeShell>(built);
}

}  // namespace palox::shell
