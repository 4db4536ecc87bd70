#pragma once
// A handle to the shell that may not exist yet, or any more: the shell is built just before
// the event loop runs and goes when it ends, while threads that emit to it live on. A caller
// uses the shell only inside with(), and clearing the handle waits for those callers, so no
// thread ever holds a shell that is being destroyed.
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace palox::shell {

class Shell;

class ShellRef {
 public:
  // Any thread. Waits until no caller is inside with() any more.
  void set(Shell* s) {
    std::unique_lock lock(mutex_);
    ptr_ = s;
  }

  // Any thread. Runs fn(shell) while the shell exists; false when there is none. fn must
  // not wait for the main thread (the main thread may be waiting in set). A with() inside
  // fn on the same thread reuses the hold instead of locking again.
  template <typename Fn>
  bool with(Fn&& fn) const {
    if (holder_ == this) {
      if (ptr_ == nullptr) return false;
      std::forward<Fn>(fn)(*ptr_);
      return true;
    }
    std::shared_lock lock(mutex_);
    if (ptr_ == nullptr) return false;
    struct Hold {
      explicit Hold(const ShellRef* ref) : outer(holder_) { holder_ = ref; }
      ~Hold() { holder_ = outer; }
      const ShellRef* outer;
    } hold(this);
    std::forward<Fn>(fn)(*ptr_);
    return true;
  }

  bool present() const {
    if (holder_ == this) return ptr_ != nullptr;
    std::shared_lock lock(mutex_);
    return ptr_ != nullptr;
  }

 private:
  static inline thread_local const ShellRef* holder_ = nullptr;
  mutable std::shared_mutex mutex_;
  Shell* ptr_ = nullptr;
};

}  // namespace palox::shell
