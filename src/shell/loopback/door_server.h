#pragma once
// The HTTP server of one window's door. It decides on a request from its head (request line and
// headers): a refused request's body is never read and its connection closes after the answer.
// Head and body together have one deadline. Connections that have not yet sent an admitted
// request ("strangers") hold at most `strangers` threads; when a new connection finds them all
// taken, the oldest stranger that is waiting for its head's next bytes is closed. A connection
// whose request was admitted is the page's and is never closed to make room, so other local
// processes cannot take the page's connections away.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

namespace palox::shell {

struct DoorHooks {
  // Decides from the head; a refusal fills `res` and returns false.
  std::function<bool(const httplib::Request&, httplib::Response&)> admit;
  // Gives a body to an error answer that has none (the server's own 400, 404 and 413).
  std::function<void(httplib::Response&)> error_body;
  // Around each answered request, so that quit can let the answers under way out.
  std::function<void(const httplib::Request&)> began, ended;
};

struct DoorLimits {
  std::chrono::milliseconds request_deadline{5000};  // head and body together
  std::chrono::milliseconds keep_alive{5000};        // for the next request's first byte
  std::chrono::milliseconds write_timeout{60000};
  std::size_t max_body = 64u << 20;
  std::size_t strangers = 512;
};

class DoorServer : public httplib::Server {
 public:
  DoorServer(DoorHooks hooks, DoorLimits limits);
  ~DoorServer() override = default;

  // Listens again with the system's largest backlog (cpp-httplib listens with 5, so a burst of
  // connections is reset). False when it cannot.
  bool widen_backlog();
  // Shuts the reading side of every connection, and of those still to start: an idle one ends
  // now rather than at its time-out, while an answer being written still goes out.
  void shut_connections();

  struct Connection;

 private:
  class Threads;
  class DeadlineStream;

  bool process_and_close_socket(socket_t sock) override;

  // Slot bookkeeping; every one takes slots_mutex_.
  void enroll(Connection& c);
  void leave(Connection& c);
  void admitted(Connection& c);
  void set_waiting(Connection& c, bool waiting);
  void draining(Connection& c);
  // Waits (on the accepting thread) until a stranger may start, closing the oldest waiting
  // one when every stranger slot is taken.
  void take_stranger_slot();
  void thread_ended();
  void wait_for_threads();

  DoorHooks hooks_;
  DoorLimits limits_;
  std::mutex slots_mutex_;
  std::condition_variable slots_changed_;
  std::list<Connection*> connections_;
  std::size_t strangers_ = 0;  // taken at accept; given back at admission, eviction or end
  std::size_t threads_ = 0;
  bool shut_ = false;
};

}  // namespace palox::shell
