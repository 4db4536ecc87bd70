#pragma once
// The HTTP server of one window's door. It decides on a request from its head (request line and
// headers): a refused request's body is never read and its connection closes after the answer.
// Head and body together have one deadline. Connections that have not yet sent a whole head
// hold no thread: one reader waits on all of them at once (epoll) and reads their heads side by
// side, closing the oldest when it holds `strangers` of them, so that however many other local
// processes connect, and however often, the page's next connection is accepted and read at
// once. A whole head with the page's token gets a thread at once; those with its cookie share
// `file_threads`, the others `stranger_threads`, each in turn; a thread whose connection ended
// waits a while for the page's next call. A connection whose request was admitted is the page's
// and is never closed to make room. Bursts are met a share at a time (strangers cut at their
// deadline, threads started for queued heads), so the page's head is never behind a whole one.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace palox::shell {

enum class HeadKind { call, file, stranger };

// An answer made straight from a request's whole head (DoorHooks::quick).
struct QuickAnswer {
  int status = 200;
  std::string head;                         // the status line and headers, through the blank line
  std::shared_ptr<const std::string> body;  // none: no body (a HEAD's answer)
  bool closes = false;                      // the connection ends after it
};

struct DoorHooks {
  // Decides from the head; a refusal fills `res` and returns false.
  std::function<bool(const httplib::Request&, httplib::Response&)> admit;
  // Gives a body to an error answer that has none (the server's own 400, 404 and 413).
  std::function<void(httplib::Response&)> error_body;
  // Around each answered request, so that quit can let the answers under way out.
  std::function<void(const httplib::Request&)> began, ended;
  // How a whole head (its raw bytes) stands. One with the token the page's calls and event
  // stream carry is served at once, never behind anyone; one with the cookie or ticket (a file
  // of the page) shares `file_threads`; any other shares `stranger_threads`.
  std::function<HeadKind(std::string_view head)> classify;
  // A server whose usual request is always answered alike may answer its whole head (raw bytes,
  // through the blank line) here, without cpp-httplib's parsing of it; `last`: the connection
  // ends after this answer whatever the head asks. None: the request is read the usual way.
  // Not asked of a server with `began` or `ended`.
  std::function<std::optional<QuickAnswer>(std::string_view head, bool last)> quick;
};

struct DoorLimits {
  std::chrono::milliseconds request_deadline{5000};  // head and body together
  std::chrono::milliseconds keep_alive{5000};        // for the next request's first byte
  std::chrono::milliseconds write_timeout{60000};
  // 0: the server takes no body; a request that announces one is answered and its connection ends.
  std::size_t max_body = 64u << 20;
  std::size_t strangers = 4096;       // connections still sending their head
  std::size_t file_threads = 32;      // threads answering heads that carry the cookie or ticket
  std::size_t stranger_threads = 32;  // threads answering heads that carry no secret
  // Threads whose stranger ended that wait for the next stranger's head rather than end: a
  // server whose every answer closes its connection starts no thread per request.
  std::size_t stranger_spares = 0;
  // How many strangers' connections may wait for a next request at once; the others are closed
  // after their answer. None: every connection may.
  std::optional<std::size_t> kept_strangers;
  // Every answer's body is in memory (no content provider that waits): an answer's head goes out
  // with its body in one send. Not for a server whose answers stream (an event stream's head
  // would wait for its first event).
  bool whole_answers = false;
};

class DoorServer : public httplib::Server {
 public:
  DoorServer(DoorHooks hooks, DoorLimits limits);
  ~DoorServer() override;

  // Listens again with the system's largest backlog (cpp-httplib listens with 5, so a burst of
  // connections is reset). False when it cannot.
  bool widen_backlog();
  // Has the system hand over a connection only once its first bytes are in (a silent one after a
  // second's wait and the system's retries), so that the page's head comes with it and is started
  // by the accepting thread, never passing the head reader. False when it cannot.
  bool defer_accept();
  // Shuts the reading side of every connection, and of those still to start: an idle one ends
  // now rather than at its time-out, while an answer being written still goes out.
  void shut_connections();

  struct Connection;

 private:
  class Threads;
  class DeadlineStream;
  struct Arriving;
  struct Incoming {
    int fd;
    std::chrono::steady_clock::time_point accepted;
    std::string head;  // the bytes already read on accepting
  };
  using ArrivingList = std::list<std::unique_ptr<Arriving>>;

  // Called on the accepting thread: starts the page's call at once when its whole head came with
  // the connection, else hands the socket to the head reader; never waits.
  bool process_and_close_socket(socket_t sock) override;
  // A whole stranger's head to a thread waiting for one (stranger_spares), past the reader,
  // when its pool has room; false when none waits.
  bool hand_to_stranger_spare(Incoming& in);
  void wake_reader();

  // The head reader's loop, on a thread of its own; the lists below are its alone.
  void read_heads();
  void take_in_fresh(std::vector<Incoming>& fresh);
  // Cuts a share of those past their deadline; true when more are due.
  bool expire(std::chrono::steady_clock::time_point now);
  void on_readable(Arriving& a);
  // Closes the oldest connection still sending its head (or lingering, or queued).
  bool evict_oldest(std::chrono::steady_clock::time_point newcomer);
  void drop(ArrivingList& list, ArrivingList::iterator it);
  // A whole head (or one that can only be refused): a thread now, or a place in the queue.
  void head_read(std::unique_ptr<Arriving> a);
  void start_queued();
  // Answers 400 to a head that did not come whole by its deadline, when it holds a request
  // line; false when there is nothing to answer.
  bool give_up(Arriving& a);
  // A spare thread's if one waits and it is the page's call, else a new one.
  void start_thread(std::unique_ptr<Arriving> a, HeadKind kind);
  // A thread's life: its connection, then perhaps others of the page's calls as a spare.
  void run_thread(std::shared_ptr<Arriving> a, HeadKind kind);
  // Waits under `lock` as one of `waiting` spare threads for a connection put in `handed`; none when
  // the wait ends without one.
  std::shared_ptr<Arriving> wait_for_handover(std::unique_lock<std::mutex>& lock, std::size_t& waiting,
                                              std::condition_variable& wanted,
                                              std::deque<std::shared_ptr<Arriving>>& handed);
  // The connection's requests, on its thread.
  void serve(Arriving& a, HeadKind kind);
  // Ends an answered connection whose client may still be sending: the reader drains it a while.
  void linger_on_reader(int fd);
  void take_in_lingering(std::vector<int>& fds);
  void clear_reader_lists();

  // Bookkeeping of connections with a thread; every one takes slots_mutex_.
  void enroll(Connection& c);
  void leave(Connection& c);
  void thread_ended(HeadKind kind);
  void wait_for_threads();

  DoorHooks hooks_;
  DoorLimits limits_;
  std::string give_up_answer_;  // the 400 to a head that did not come whole in time
  std::mutex slots_mutex_;
  std::condition_variable slots_changed_;
  std::list<Connection*> connections_;  // those with a thread
  std::vector<Incoming> incoming_;      // accepted, not yet seen by the reader
  std::vector<int> to_linger_;          // answered and ended, for the reader to drain
  std::size_t pool_threads_[2] = {0, 0};  // by HeadKind::file, HeadKind::stranger
  std::size_t threads_ = 0;  // connections with a thread
  std::size_t alive_ = 0;    // threads, serving or spare
  std::size_t spares_ = 0;   // threads waiting for the page's next call
  std::deque<std::shared_ptr<Arriving>> for_spares_;  // calls handed to a spare, not yet taken
  std::condition_variable spare_wanted_;
  std::size_t stranger_spares_ = 0;  // threads waiting for the next stranger
  std::size_t kept_strangers_ = 0;   // strangers' connections that may wait for a next request
  std::deque<std::shared_ptr<Arriving>> for_stranger_spares_;
  std::condition_variable stranger_wanted_;
  std::size_t peak_threads_ = 0;  // since memory was last given back
  bool shut_ = false, ending_ = false;

  // The reader's own.
  ArrivingList arriving_;   // reading their head, oldest first
  ArrivingList lingering_;  // refused at their deadline, drained a little before they close
  std::deque<std::unique_ptr<Arriving>> queued_[2];  // whole heads waiting for a file or stranger thread
  std::size_t head_bytes_ = 0;                    // held by arriving_
  std::size_t starts_left_ = 0;                   // threads this pass may still start for queued heads
  bool starts_held_ = false;                      // a queued head waits for the next pass, not for a thread

  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::thread reader_;
};

}  // namespace palox::shell
