#include "shell/loopback/door_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "utils/log.h"

namespace palox::shell {

using Clock = std::chrono::steady_clock;

struct DoorServer::Connection {
  int fd = -1;
  Clock::time_point accepted;
  bool admitted = false;  // a request of it passed the admission check
  bool evicted = false;   // closed to make room
  bool blocked = false;   // waiting on the socket for the head's next bytes, or draining a refusal
  int status = 0;          // of the last answer, 0 when none went out
  std::size_t body = 0;    // bytes of the last request's body
};

namespace {

// A refused request's first bytes are drained (never parsed) for a short while after the
// answer, so that closing on unread bytes does not reset the connection before the client
// reads the answer.
constexpr std::size_t kLingerBytes = 64u << 10;
constexpr auto kLinger = std::chrono::milliseconds(500);
// Bodies from this size on leave freed heap behind in the worker's arena; it goes back.
constexpr std::size_t kGiveBackAfter = 1u << 20;
// A stranger this young is not closed yet: the page's head may be on its way.
constexpr auto kEvictableAfter = std::chrono::milliseconds(50);

thread_local DoorServer::Connection* t_connection = nullptr;

void give_back_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// poll() on one descriptor for at most `wait`; > 0 ready, 0 timed out, < 0 failed.
int poll_one(int fd, short events, Clock::duration wait) {
  const auto until = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

void linger_and_drop(int fd) {
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  std::size_t drained = 0;
  const auto until = Clock::now() + kLinger;
  while (drained < kLingerBytes) {
    if (poll_one(fd, POLLIN, until - Clock::now()) <= 0) break;
    const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) break;
    if (n > 0) drained += static_cast<std::size_t>(n);
  }
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &size)
                     : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  if (r != 0 || a.ss_family != AF_INET) return;
  const auto& in = reinterpret_cast<const sockaddr_in&>(a);
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) ip = text;
  port = ntohs(in.sin_port);
}

}  // namespace

// A thread for every connection: the page's ones without a cap (only the page can make
// them), strangers up to their cap.
class DoorServer::Threads : public httplib::TaskQueue {
 public:
  explicit Threads(DoorServer& server) : server_(server) {}
  ~Threads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    server_.take_stranger_slot();
    try {
      std::thread([this, fn = std::move(fn)] {
        try {
          fn();
        } catch (const std::exception& e) {
          utils::log_line(std::string("[Shell] A connection failed: ") + e.what());
        } catch (...) {
          utils::log_line("[Shell] A connection failed");
        }
        server_.thread_ended();
      }).detach();
    } catch (const std::system_error& e) {
      // No thread to be had: the connection is served here rather than dropped.
      utils::log_line(std::string("[Shell] No thread for a connection: ") + e.what());
      fn();
      server_.thread_ended();
    }
  }

  // Waits for every connection's thread, as a pool's shutdown joins its workers.
  void shutdown() override { server_.wait_for_threads(); }

 private:
  DoorServer& server_;
};

// The connection's socket as cpp-httplib reads and writes it: reads end at the request's
// deadline, writes wait at most the write time-out.
class DoorServer::DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(DoorServer& server, Connection& c) : server_(server), c_(c) {}
  using httplib::Stream::write;

  void set_deadline(Clock::time_point t) { deadline_ = t; }
  bool has_buffered() const { return pos_ < end_; }

  bool is_readable() const override { return has_buffered() || poll_one(c_.fd, POLLIN, deadline_ - Clock::now()) > 0; }
  bool is_writable() const override { return poll_one(c_.fd, POLLOUT, server_.limits_.write_timeout) > 0; }

  ssize_t read(char* ptr, std::size_t size) override {
    if (has_buffered()) {
      const std::size_t n = std::min(size, end_ - pos_);
      std::memcpy(ptr, buffer_ + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      // Large reads (a body) go straight to the caller; small ones (the head, byte by byte) through the buffer.
      const bool direct = size >= sizeof buffer_;
      const ssize_t n = ::recv(c_.fd, direct ? ptr : buffer_, direct ? size : sizeof buffer_, MSG_DONTWAIT);
      if (n > 0 && !direct) {
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return read(ptr, size);
      }
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      server_.set_waiting(c_, true);
      const int ready = poll_one(c_.fd, POLLIN, deadline_ - Clock::now());
      server_.set_waiting(c_, false);
      if (ready <= 0) return -1;  // the deadline passed
    }
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!is_writable()) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(c_.fd, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(c_.fd, false, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  DoorServer& server_;
  Connection& c_;
  Clock::time_point deadline_ = Clock::now();
  char buffer_[4096];
  std::size_t pos_ = 0, end_ = 0;
};

DoorServer::DoorServer(DoorHooks hooks, DoorLimits limits) : hooks_(std::move(hooks)), limits_(limits) {
  new_task_queue = [this] { return new Threads(*this); };
  set_payload_max_length(limits_.max_body);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.keep_alive).count());
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (hooks_.began) hooks_.began(req);
    if (!hooks_.admit(req, res)) return HandlerResponse::Handled;
    if (t_connection) admitted(*t_connection);
    return HandlerResponse::Unhandled;
  });
  // A client that waits for leave to send its body gets it only when admitted.
  set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    return hooks_.admit(req, res) ? 100 : res.status;
  });
  set_error_handler(HandlerWithResponse([this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Connection", "close");  // nothing after an error answer on this connection
    if (res.body.empty() && hooks_.error_body) hooks_.error_body(res);
    return HandlerResponse::Handled;  // so that the answer gets its length in every case
  }));
  set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (t_connection) {
      t_connection->status = res.status;
      t_connection->body = req.body.size();
    }
    if (hooks_.ended) hooks_.ended(req);
  });
}

bool DoorServer::widen_backlog() {
  const socket_t sock = svr_sock_;
  return sock != INVALID_SOCKET && ::listen(sock, SOMAXCONN) == 0;
}

void DoorServer::shut_connections() {
  std::lock_guard lock(slots_mutex_);
  shut_ = true;
  for (const Connection* c : connections_) ::shutdown(c->fd, SHUT_RD);
}

bool DoorServer::process_and_close_socket(socket_t sock) {
  Connection c;
  c.fd = sock;
  c.accepted = Clock::now();
  enroll(c);
  t_connection = &c;
  DeadlineStream strm(*this, c);
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    const bool first = left == keep_alive_max_count_;
    if (!first && !strm.has_buffered() && poll_one(sock, POLLIN, limits_.keep_alive) <= 0) break;
    strm.set_deadline((first ? c.accepted : Clock::now()) + limits_.request_deadline);
    c.status = 0;
    c.body = 0;
    bool client_closes = false;
    const bool written = process_request(strm, left == 1, client_closes, nullptr);
    if (c.body >= kGiveBackAfter) give_back_free_memory();
    if (!written || client_closes || c.status == 0 || c.status >= 400) break;
  }
  if (c.status >= 400) {
    draining(c);
    linger_and_drop(sock);
  }
  t_connection = nullptr;
  leave(c);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

void DoorServer::enroll(Connection& c) {
  std::lock_guard lock(slots_mutex_);
  connections_.push_back(&c);
  if (shut_) ::shutdown(c.fd, SHUT_RD);
}

void DoorServer::leave(Connection& c) {
  std::lock_guard lock(slots_mutex_);
  connections_.remove(&c);
  if (!c.admitted && !c.evicted) --strangers_;
  slots_changed_.notify_all();
}

void DoorServer::admitted(Connection& c) {
  std::lock_guard lock(slots_mutex_);
  c.blocked = false;
  if (c.admitted) return;
  c.admitted = true;
  if (!c.evicted) --strangers_;
  slots_changed_.notify_all();
}

void DoorServer::set_waiting(Connection& c, bool waiting) {
  std::lock_guard lock(slots_mutex_);
  if (!c.admitted) c.blocked = waiting;
}

void DoorServer::draining(Connection& c) {
  std::lock_guard lock(slots_mutex_);
  c.blocked = true;
}

void DoorServer::take_stranger_slot() {
  std::unique_lock lock(slots_mutex_);
  while (strangers_ >= limits_.strangers) {
    Connection* oldest = nullptr;
    const auto now = Clock::now();
    for (Connection* c : connections_)
      if (!c->admitted && !c->evicted && c->blocked && now - c->accepted >= kEvictableAfter &&
          (oldest == nullptr || c->accepted < oldest->accepted))
        oldest = c;
    if (oldest) {
      oldest->evicted = true;
      ::shutdown(oldest->fd, SHUT_RDWR);
      --strangers_;
      break;
    }
    slots_changed_.wait_for(lock, std::chrono::milliseconds(2));
  }
  ++strangers_;
  ++threads_;
}

void DoorServer::thread_ended() {
  std::lock_guard lock(slots_mutex_);
  --threads_;
  slots_changed_.notify_all();
}

void DoorServer::wait_for_threads() {
  std::unique_lock lock(slots_mutex_);
  slots_changed_.wait(lock, [this] { return threads_ == 0; });
}

}  // namespace palox::shell
