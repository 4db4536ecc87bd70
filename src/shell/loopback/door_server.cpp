#include "shell/loopback/door_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "utils/log.h"

namespace palox::shell {

using Clock = std::chrono::steady_clock;

struct DoorServer::Connection {
  int fd = -1;
  Clock::time_point accepted;
  int status = 0;          // of the last answer, 0 when none went out
  std::size_t body = 0;    // bytes of the last request's body
  std::size_t answer = 0;  // bytes of the last answer's body held in memory
};

// A connection before it has a thread: its head's bytes so far.
struct DoorServer::Arriving {
  int fd = -1;
  Clock::time_point accepted;
  std::string head;
  // Past its deadline: answered 400, its last bytes drained until then so the answer is read.
  std::optional<Clock::time_point> lingering;
  ~Arriving() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

namespace {

// A refused request's first bytes are drained (never parsed) for a short while after the
// answer, so that closing on unread bytes does not reset the connection before the client
// reads the answer.
constexpr std::size_t kLingerBytes = 64u << 10;
constexpr auto kLinger = std::chrono::milliseconds(500);
// Bodies (asked or answered) from this size on leave freed heap behind in the thread's arena; it goes back.
constexpr std::size_t kGiveBackAfter = 1u << 20;
// A stranger this young is not closed yet: the page's head may be on its way.
constexpr auto kEvictableAfter = std::chrono::milliseconds(50);
// A head longer than this is not waited for: it is handed on whole or not, to be refused.
constexpr std::size_t kMaxHead = 16u << 10;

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

// The accepting thread hands each socket straight to the head reader, never waiting.
class DoorServer::Threads : public httplib::TaskQueue {
 public:
  explicit Threads(DoorServer& server) : server_(server) {}
  ~Threads() override { shutdown(); }
  void enqueue(std::function<void()> fn) override { fn(); }
  // Waits for every connection's thread, as a pool's shutdown joins its workers.
  void shutdown() override { server_.wait_for_threads(); }

 private:
  DoorServer& server_;
};

// The connection's socket as cpp-httplib reads and writes it: reads end at the request's
// deadline, writes wait at most the write time-out.
class DoorServer::DeadlineStream : public httplib::Stream {
 public:
  // `head`: the bytes the head reader took from the socket already.
  DeadlineStream(DoorServer& server, Connection& c, std::string head)
      : server_(server), c_(c), buffer_(std::move(head)), end_(buffer_.size()) {
    if (buffer_.size() < kChunk) buffer_.resize(kChunk);
  }
  using httplib::Stream::write;

  void set_deadline(Clock::time_point t) { deadline_ = t; }
  bool has_buffered() const { return pos_ < end_; }

  bool is_readable() const override { return has_buffered() || poll_one(c_.fd, POLLIN, deadline_ - Clock::now()) > 0; }
  bool is_writable() const override { return poll_one(c_.fd, POLLOUT, server_.limits_.write_timeout) > 0; }

  ssize_t read(char* ptr, std::size_t size) override {
    if (has_buffered()) {
      const std::size_t n = std::min(size, end_ - pos_);
      std::memcpy(ptr, buffer_.data() + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      // Large reads (a body) go straight to the caller; small ones (the head, byte by byte) through the buffer.
      const bool direct = size >= kChunk;
      const ssize_t n = ::recv(c_.fd, direct ? ptr : buffer_.data(), direct ? size : kChunk, MSG_DONTWAIT);
      if (n > 0 && !direct) {
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return read(ptr, size);
      }
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (poll_one(c_.fd, POLLIN, deadline_ - Clock::now()) <= 0) return -1;  // the deadline passed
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
  static constexpr std::size_t kChunk = 4096;
  Clock::time_point deadline_ = Clock::now();
  std::string buffer_;
  std::size_t pos_ = 0, end_ = 0;
};

DoorServer::DoorServer(DoorHooks hooks, DoorLimits limits) : hooks_(std::move(hooks)), limits_(limits) {
  // Strangers must leave descriptors over for the page, the store and the devices.
  if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    limits_.strangers = std::min<std::size_t>(limits_.strangers, std::max<std::size_t>(files.rlim_cur / 2, 16));
  new_task_queue = [this] { return new Threads(*this); };
  set_payload_max_length(limits_.max_body);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.keep_alive).count());
  // The page's connections stay its own for as long as it uses them.
  set_keep_alive_max_count(100000);
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (hooks_.began) hooks_.began(req);
    return hooks_.admit(req, res) ? HandlerResponse::Unhandled : HandlerResponse::Handled;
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
      t_connection->answer = res.body.size();
    }
    if (hooks_.ended) hooks_.ended(req);
  });
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  reader_ = std::thread([this] {
    try {
      read_heads();
    } catch (const std::exception& e) {
      utils::log_line(std::string("[Shell] The head reader failed: ") + e.what());
    }
  });
}

DoorServer::~DoorServer() {
  {
    std::lock_guard lock(slots_mutex_);
    ending_ = true;
  }
  wake_reader();
  reader_.join();
  wait_for_threads();
  ::close(wake_fd_);
}

bool DoorServer::widen_backlog() {
  const socket_t sock = svr_sock_;
  return sock != INVALID_SOCKET && ::listen(sock, SOMAXCONN) == 0;
}

void DoorServer::shut_connections() {
  {
    std::lock_guard lock(slots_mutex_);
    shut_ = true;
    for (const Connection* c : connections_) ::shutdown(c->fd, SHUT_RD);
    arriving_.clear();  // closes them
    queued_.clear();
  }
  wake_reader();
}

bool DoorServer::process_and_close_socket(socket_t sock) {
  take_in(sock);
  return true;
}

void DoorServer::wake_reader() {
  const std::uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN)
    utils::log_line(std::string("[Shell] Cannot wake the head reader: ") + std::strerror(errno));
}

void DoorServer::take_in(int fd) {
  auto a = std::make_unique<Arriving>();
  a->fd = fd;
  a->accepted = Clock::now();
  {
    std::lock_guard lock(slots_mutex_);
    if (shut_ || ending_) return;  // closed by `a`
    if (arriving_.size() + queued_.size() >= limits_.strangers) {
      // Room is made from the oldest; one this young may be the page's head on its way.
      const bool from_queue =
          !queued_.empty() && (arriving_.empty() || queued_.front()->accepted < arriving_.front()->accepted);
      const Clock::time_point oldest = from_queue ? queued_.front()->accepted : arriving_.front()->accepted;
      if (a->accepted - oldest < kEvictableAfter) return;  // the newcomer is closed instead
      if (from_queue) queued_.pop_front();
      else arriving_.pop_front();
    }
    arriving_.push_back(std::move(a));
  }
  wake_reader();
}

void DoorServer::read_heads() {
  std::vector<pollfd> polled;
  std::vector<Arriving*> order;
  char chunk[4096];
  std::unique_lock lock(slots_mutex_);
  while (!ending_) {
    // Past their deadline: a head still coming is answered 400, as the server answers a head
    // it gives up on, and lingers a little; one waiting for a thread is closed.
    const auto now = Clock::now();
    std::erase_if(arriving_, [&](const auto& a) {
      if (a->lingering) return now >= *a->lingering;
      if (now - a->accepted < limits_.request_deadline) return false;
      if (!give_up(*a)) return true;
      a->lingering = now + kLinger;
      return false;
    });
    std::erase_if(queued_, [&](const auto& a) { return now - a->accepted >= limits_.request_deadline; });
    while (!queued_.empty() && stranger_threads_ < limits_.stranger_threads) {
      auto next = std::move(queued_.front());
      queued_.pop_front();
      start_thread(std::move(next), true);
    }
    polled.assign(1, pollfd{wake_fd_, POLLIN, 0});
    order.clear();
    for (const auto& a : arriving_) {
      polled.push_back(pollfd{a->fd, POLLIN, 0});
      order.push_back(a.get());
    }
    // Wakes for the next deadline or end of a lingering, or at least every 100 ms meanwhile.
    const int wait = arriving_.empty() && queued_.empty() ? -1 : 100;
    lock.unlock();
    const int ready = ::poll(polled.data(), polled.size(), wait);
    lock.lock();
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    if (ready <= 0) continue;
    if (polled[0].revents != 0) {
      std::uint64_t count = 0;
      while (::read(wake_fd_, &count, sizeof count) > 0) {
      }
    }
    // Only connections still in the list are read: shut_connections or eviction may have closed some.
    for (std::size_t i = 1; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      auto it = std::find_if(arriving_.begin(), arriving_.end(), [&](const auto& a) { return a.get() == order[i - 1]; });
      if (it == arriving_.end()) continue;
      Arriving& a = **it;
      const ssize_t n = ::recv(a.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) {  // gone before its head was whole
        arriving_.erase(it);
        continue;
      }
      if (a.lingering) continue;  // drained, never read
      const std::size_t searched = a.head.size() < 3 ? 0 : a.head.size() - 3;
      a.head.append(chunk, static_cast<std::size_t>(n));
      if (a.head.find("\r\n\r\n", searched) == std::string::npos && a.head.size() < kMaxHead) continue;
      auto whole = std::move(*it);
      arriving_.erase(it);
      head_read(std::move(whole), lock);
    }
  }
  arriving_.clear();
  queued_.clear();
}

bool DoorServer::give_up(Arriving& a) {
  // Without a whole request line there is no request to answer, as cpp-httplib has it.
  if (a.head.find('\n') == std::string::npos) return false;
  httplib::Response res;
  res.status = 400;
  if (hooks_.error_body) hooks_.error_body(res);
  const std::string type = res.get_header_value("Content-Type");
  const std::string answer = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n" +
                             (type.empty() ? std::string() : "Content-Type: " + type + "\r\n") +
                             "Content-Length: " + std::to_string(res.body.size()) + "\r\n\r\n" + res.body;
  // Best effort: a client that is gone, or reads nothing, simply misses it.
  const ssize_t sent = ::send(a.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  static_cast<void>(sent);
  ::shutdown(a.fd, SHUT_WR);
  return true;
}

void DoorServer::head_read(std::unique_ptr<Arriving> a, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  const bool known = hooks_.known && hooks_.known(a->head);
  lock.lock();
  if (known) return start_thread(std::move(a), false);
  if (stranger_threads_ < limits_.stranger_threads) return start_thread(std::move(a), true);
  queued_.push_back(std::move(a));
}

// Called with slots_mutex_ held.
void DoorServer::start_thread(std::unique_ptr<Arriving> a, bool stranger) {
  ++threads_;
  if (stranger) ++stranger_threads_;
  std::shared_ptr<Arriving> owned(std::move(a));
  try {
    std::thread([this, owned, stranger] {
      try {
        serve(*owned);
      } catch (const std::exception& e) {
        utils::log_line(std::string("[Shell] A connection failed: ") + e.what());
      } catch (...) {
        utils::log_line("[Shell] A connection failed");
      }
      thread_ended(stranger);
    }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had: the connection is closed (by `owned`) rather than served here, on the reader.
    utils::log_line(std::string("[Shell] No thread for a connection: ") + e.what());
    --threads_;
    if (stranger) --stranger_threads_;
  }
}

void DoorServer::serve(Arriving& a) {
  Connection c;
  c.fd = a.release();
  c.accepted = a.accepted;
  const int sock = c.fd;
  enroll(c);
  t_connection = &c;
  DeadlineStream strm(*this, c, std::move(a.head));
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    const bool first = left == keep_alive_max_count_;
    if (!first && !strm.has_buffered() && poll_one(sock, POLLIN, limits_.keep_alive) <= 0) break;
    strm.set_deadline((first ? c.accepted : Clock::now()) + limits_.request_deadline);
    c.status = 0;
    c.body = 0;
    c.answer = 0;
    bool client_closes = false;
    const bool written = process_request(strm, left == 1, client_closes, nullptr);
    if (std::max(c.body, c.answer) >= kGiveBackAfter) give_back_free_memory();
    if (!written || client_closes || c.status == 0 || c.status >= 400) break;
  }
  if (c.status >= 400) linger_and_drop(sock);
  t_connection = nullptr;
  leave(c);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

void DoorServer::enroll(Connection& c) {
  std::lock_guard lock(slots_mutex_);
  connections_.push_back(&c);
  if (shut_) ::shutdown(c.fd, SHUT_RD);
}

void DoorServer::leave(Connection& c) {
  std::lock_guard lock(slots_mutex_);
  connections_.remove(&c);
}

void DoorServer::thread_ended(bool stranger) {
  {
    std::lock_guard lock(slots_mutex_);
    --threads_;
    if (stranger) --stranger_threads_;
    slots_changed_.notify_all();
  }
  if (stranger) wake_reader();  // a queued head may have its thread now
}

void DoorServer::wait_for_threads() {
  std::unique_lock lock(slots_mutex_);
  slots_changed_.wait(lock, [this] { return threads_ == 0; });
}

}  // namespace palox::shell
