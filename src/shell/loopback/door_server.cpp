#include "shell/loopback/door_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cctype>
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
  std::list<Connection*>::iterator where;  // in connections_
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
  std::size_t drained = 0;
  std::list<std::unique_ptr<Arriving>>::iterator where;  // in arriving_ or lingering_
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
// When this many connections had threads at once, their memory is given back once most have ended.
constexpr std::size_t kBurstThreads = 16;
// The heads still coming hold at most this much between them; beyond it the oldest is closed.
constexpr std::size_t kHeadBudget = 16u << 20;
// Strangers that connected in one burst fall due in one burst: they are cut this many a pass, a
// pass every two milliseconds. Cut faster, a wave of them and of their reconnections (taken in
// here and accepted) fills every core for tens of milliseconds, and the page's threads wait for one;
// a stranger is held a little past its deadline instead (4,096 at most: two seconds).
constexpr std::size_t kCutsPerPass = 4;
constexpr int kPassPauseMs = 2;
// Threads for queued heads start a few a pass likewise: a burst of files that are never read
// would otherwise all fill their sockets at once, each thread beside the page's.
constexpr std::size_t kStartsPerPass = 4;
// A file's answer goes out through this much of the socket's buffer (the system doubles it) rather
// than the several MiB it grows to: a connection that reads nothing takes that much of it, no more.
constexpr int kFileSendBuffer = 256 << 10;
// Threads whose connection ended wait this long, this many at most, for the page's next call: a
// waiting thread runs as soon as it is woken, while a new one starts behind every thread the
// machine is running (on a loaded one, tens of milliseconds).
constexpr std::size_t kSpareThreads = 4;
constexpr auto kSpareWait = std::chrono::seconds(30);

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

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Whether a whole head says a body follows (a length other than 0, a transfer coding, or a wait
// for leave to send one).
bool announces_body(std::string_view head) {
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();) {
    const std::size_t start = at + 2, end = head.find("\r\n", start);
    if (end == std::string_view::npos || end == start) break;
    const std::string_view field = head.substr(start, end - start);
    at = end;
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = field.substr(0, colon);
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (same_letters(name, "Transfer-Encoding") || same_letters(name, "Expect")) return true;
    if (same_letters(name, "Content-Length") && value.find_first_not_of('0') != std::string_view::npos) return true;
  }
  return false;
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

// The accepting thread hands each socket on at once (see process_and_close_socket), never waiting.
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

  // The next write (an answer's head) is held and goes out with the write after it (its body) in
  // one send: one delivery to the client instead of two. What is still held when the answer is
  // done, or before anything is read, is sent then.
  void hold_next_write() { holding_ = true; }
  // The answer is done: what is held goes out now, and nothing more is held; false when it cannot.
  bool answer_done() {
    holding_ = false;
    return flush();
  }
  // Sends what is held; false when it cannot go out.
  bool flush() const {
    while (held_sent_ < held_.size()) {
      const ssize_t n = ::send(c_.fd, held_.data() + held_sent_, held_.size() - held_sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        held_sent_ += static_cast<std::size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !is_writable()) {
        drop_held();
        return false;
      }
    }
    drop_held();
    return true;
  }

  bool is_readable() const override {
    if (!flush()) return false;
    return has_buffered() || poll_one(c_.fd, POLLIN, deadline_ - Clock::now()) > 0;
  }
  bool is_writable() const override { return poll_one(c_.fd, POLLOUT, server_.limits_.write_timeout) > 0; }

  ssize_t read(char* ptr, std::size_t size) override {
    if (!flush()) return -1;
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
    if (holding_) {
      holding_ = false;
      held_.assign(ptr, size);
      held_sent_ = 0;
      return static_cast<ssize_t>(size);
    }
    if (held_sent_ < held_.size()) return write_after_held(ptr, size);
    for (;;) {
      const ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!is_writable()) return -1;
    }
  }

  // The next request's whole head, when the bytes held and those waiting on the socket (read
  // without waiting) hold one within the buffer; none otherwise. consume() takes it.
  std::optional<std::string_view> whole_head() {
    for (;;) {
      const std::string_view held(buffer_.data() + pos_, end_ - pos_);
      if (const auto end = held.find("\r\n\r\n"); end != std::string_view::npos) return held.substr(0, end + 4);
      if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
      }
      if (end_ == buffer_.size()) return std::nullopt;
      const ssize_t n = ::recv(c_.fd, buffer_.data() + end_, buffer_.size() - end_, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      end_ += static_cast<std::size_t>(n);
    }
  }
  void consume(std::size_t n) { pos_ += std::min(n, end_ - pos_); }
  // An answer's head and body in one send as far as the socket takes them; false when it cannot.
  bool send_answer(const std::string& head, std::string_view body) {
    held_ = head;
    held_sent_ = 0;
    for (std::size_t sent = 0; sent < body.size();) {
      const ssize_t n = write_after_held(body.data() + sent, body.size() - sent);
      if (n < 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return flush();
  }

  // A connection's addresses do not change: asked once, not on every request.
  void get_remote_ip_and_port(std::string& ip, int& port) const override { known(remote_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { known(local_, false, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  struct Address {
    std::string ip;
    int port = 0;
  };
  void known(std::optional<Address>& slot, bool peer, std::string& ip, int& port) const {
    if (!slot) {
      slot.emplace();
      address_of(c_.fd, peer, slot->ip, slot->port);
    }
    ip = slot->ip;
    port = slot->port;
  }

  void drop_held() const {
    held_.clear();
    held_sent_ = 0;
  }

  // The rest of the held head and `ptr` in one send; how much of `ptr` went (0 when only the head did).
  ssize_t write_after_held(const char* ptr, std::size_t size) {
    for (;;) {
      iovec parts[2] = {{held_.data() + held_sent_, held_.size() - held_sent_}, {const_cast<char*>(ptr), size}};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = 2;
      const ssize_t n = ::sendmsg(c_.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        const std::size_t left = held_.size() - held_sent_;
        if (static_cast<std::size_t>(n) < left) {
          held_sent_ += static_cast<std::size_t>(n);
          continue;
        }
        drop_held();
        return n - static_cast<ssize_t>(left);
      }
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !is_writable()) {
        drop_held();
        return -1;
      }
    }
  }

  DoorServer& server_;
  Connection& c_;
  static constexpr std::size_t kChunk = 4096;
  Clock::time_point deadline_ = Clock::now();
  std::string buffer_;
  std::size_t pos_ = 0, end_ = 0;
  mutable bool holding_ = false;
  mutable std::string held_;  // an answer's head waiting for its body
  mutable std::size_t held_sent_ = 0;
  mutable std::optional<Address> remote_, local_;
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
  {
    httplib::Response res;
    res.status = 400;
    if (hooks_.error_body) hooks_.error_body(res);
    const std::string type = res.get_header_value("Content-Type");
    give_up_answer_ = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n" +
                      (type.empty() ? std::string() : "Content-Type: " + type + "\r\n") +
                      "Content-Length: " + std::to_string(res.body.size()) + "\r\n\r\n" + res.body;
  }
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    ::close(epoll_fd_);
    throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.ptr = nullptr;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake) != 0) {
    const int e = errno;
    ::close(wake_fd_);
    ::close(epoll_fd_);
    throw std::system_error(e, std::generic_category(), "epoll_ctl");
  }
  reader_ = std::thread([this] {
    try {
      read_heads();
    } catch (const std::exception& e) {
      utils::log_line(std::string("[Shell] The head reader failed: ") + e.what());
    }
    clear_reader_lists();
  });
}

DoorServer::~DoorServer() {
  {
    std::lock_guard lock(slots_mutex_);
    ending_ = true;
    spare_wanted_.notify_all();
    stranger_wanted_.notify_all();
  }
  wake_reader();
  reader_.join();
  wait_for_threads();
  for (const Incoming& i : incoming_) ::close(i.fd);
  for (const int fd : to_linger_) ::close(fd);
  ::close(wake_fd_);
  ::close(epoll_fd_);
}

bool DoorServer::widen_backlog() {
  const socket_t sock = svr_sock_;
  return sock != INVALID_SOCKET && ::listen(sock, SOMAXCONN) == 0;
}

bool DoorServer::defer_accept() {
  const socket_t sock = svr_sock_;
  const int seconds = 1;
  return sock != INVALID_SOCKET && ::setsockopt(sock, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) == 0;
}

void DoorServer::shut_connections() {
  {
    std::lock_guard lock(slots_mutex_);
    shut_ = true;
    spare_wanted_.notify_all();
    stranger_wanted_.notify_all();
    for (const Connection* c : connections_) ::shutdown(c->fd, SHUT_RD);
  }
  wake_reader();  // it closes every connection that has no thread yet
}

namespace {

std::size_t pool_of(HeadKind kind) { return kind == HeadKind::file ? 0 : 1; }

bool head_is_whole(std::string_view bytes, std::size_t searched_before) {
  return bytes.find("\r\n\r\n", searched_before) != std::string_view::npos || bytes.size() >= kMaxHead;
}

// Appends what the socket holds now, without waiting; false when the peer is gone.
bool read_waiting(int fd, std::string& head) {
  char chunk[4096];
  const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
  if (n > 0) head.append(chunk, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

bool DoorServer::process_and_close_socket(socket_t sock) {
  Incoming in{sock, Clock::now(), {}};
  // An answer goes out in several writes (head, body chunks): without this, each write after the
  // first waits for the page's delayed acknowledgement, about 40 ms an answer.
  const int on = 1;
  if (::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
    utils::log_line(std::string("[Shell] TCP_NODELAY not set: ") + std::strerror(errno));
  // The page sends its head as it connects, and the connection is accepted once its first bytes
  // are in (defer_accept): most often the whole head is here already.
  if (!read_waiting(sock, in.head)) {
    ::close(sock);  // gone before its head
    return true;
  }
  // A head not yet whole is the reader's to classify (`file` here: neither started nor handed on).
  const HeadKind kind = head_is_whole(in.head, 0) && hooks_.classify ? hooks_.classify(in.head) : HeadKind::file;
  if (kind == HeadKind::call) {
    auto a = std::make_unique<Arriving>();
    a->fd = in.fd;
    a->accepted = in.accepted;
    a->head = std::move(in.head);
    start_thread(std::move(a), HeadKind::call);  // past no reader, however busy it is
    return true;
  }
  if (kind == HeadKind::stranger && hand_to_stranger_spare(in)) return true;
  bool first = false;
  {
    std::lock_guard lock(slots_mutex_);
    if (shut_ || ending_) {
      ::close(sock);
      return true;
    }
    incoming_.push_back(std::move(in));
    first = incoming_.size() == 1;  // later ones find the reader woken already
  }
  if (first) wake_reader();
  return true;
}

bool DoorServer::hand_to_stranger_spare(Incoming& in) {
  std::lock_guard lock(slots_mutex_);
  if (shut_ || ending_ || stranger_spares_ <= for_stranger_spares_.size() ||
      pool_threads_[pool_of(HeadKind::stranger)] >= limits_.stranger_threads)
    return false;
  auto a = std::make_shared<Arriving>();
  a->fd = in.fd;
  a->accepted = in.accepted;
  a->head = std::move(in.head);
  ++threads_;
  peak_threads_ = std::max(peak_threads_, threads_);
  ++pool_threads_[pool_of(HeadKind::stranger)];
  for_stranger_spares_.push_back(std::move(a));
  stranger_wanted_.notify_one();
  return true;
}

void DoorServer::wake_reader() {
  const std::uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN)
    utils::log_line(std::string("[Shell] Cannot wake the head reader: ") + std::strerror(errno));
}

void DoorServer::read_heads() {
  std::vector<Incoming> fresh;
  std::vector<int> answered;
  epoll_event events[256];
  for (;;) {
    bool shut = false;
    {
      std::lock_guard lock(slots_mutex_);
      if (ending_) return;
      shut = shut_;
      fresh.swap(incoming_);
      answered.swap(to_linger_);
    }
    if (shut) {
      for (const Incoming& i : fresh) ::close(i.fd);
      for (const int fd : answered) ::close(fd);
      fresh.clear();
      answered.clear();
      clear_reader_lists();
    }
    if (!answered.empty()) take_in_lingering(answered);
    if (!fresh.empty()) take_in_fresh(fresh);
    const auto now = Clock::now();
    const bool cuts_left = expire(now);
    starts_left_ = kStartsPerPass;
    starts_held_ = false;
    start_queued();

    // Wakes at the next deadline of a head, a lingering or a queued head.
    std::optional<Clock::time_point> next;
    const auto sooner = [&next](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
    if (!arriving_.empty()) sooner(arriving_.front()->accepted + limits_.request_deadline);
    if (!lingering_.empty()) sooner(*lingering_.front()->lingering);
    for (const auto& queue : queued_)
      if (!queue.empty()) sooner(queue.front()->accepted + limits_.request_deadline);
    int wait = -1;
    if (next) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
      wait = static_cast<int>(std::clamp<long long>(left, 0, 60000));
    }
    if (cuts_left || starts_held_) wait = kPassPauseMs;
    const int ready = ::epoll_wait(epoll_fd_, events, std::size(events), wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "epoll_wait");
    }
    // Only the connection of an event leaves its list while the events are read, so every
    // pointer in them stays good.
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.ptr == nullptr) {
        std::uint64_t count = 0;
        while (::read(wake_fd_, &count, sizeof count) > 0) {
        }
        continue;
      }
      on_readable(*static_cast<Arriving*>(events[i].data.ptr));
    }
    while (head_bytes_ > kHeadBudget && !arriving_.empty()) drop(arriving_, arriving_.begin());
  }
}

void DoorServer::take_in_fresh(std::vector<Incoming>& fresh) {
  for (Incoming& i : fresh) {
    const std::size_t held = arriving_.size() + lingering_.size() + queued_[0].size() + queued_[1].size();
    if (held >= limits_.strangers && !evict_oldest(i.accepted)) {
      ::close(i.fd);  // every other one is younger still: the newcomer goes instead
      continue;
    }
    auto a = std::make_unique<Arriving>();
    a->fd = i.fd;
    a->accepted = i.accepted;
    a->head = std::move(i.head);
    // One that had sent nothing when accepted (the page's, as a rule) has often sent its head
    // by now: it goes on at once rather than after a pass of the loop.
    if (a->head.empty() && !read_waiting(a->fd, a->head)) continue;  // gone; closed by `a`
    if (head_is_whole(a->head, 0)) {
      head_read(std::move(a));
      continue;
    }
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    e.data.ptr = a.get();
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, a->fd, &e) != 0) {
      utils::log_line(std::string("[Shell] Cannot watch a connection: ") + std::strerror(errno));
      continue;  // closed by `a`
    }
    head_bytes_ += a->head.size();
    arriving_.push_back(std::move(a));
    arriving_.back()->where = std::prev(arriving_.end());
  }
  fresh.clear();
}

bool DoorServer::evict_oldest(Clock::time_point newcomer) {
  // Lingering ones have had their answer; then the oldest of those still to be served.
  if (!lingering_.empty()) {
    drop(lingering_, lingering_.begin());
    return true;
  }
  std::deque<std::unique_ptr<Arriving>>* from_queue = nullptr;
  std::optional<Clock::time_point> oldest;
  if (!arriving_.empty()) oldest = arriving_.front()->accepted;
  for (auto& queue : queued_)
    if (!queue.empty() && (!oldest || queue.front()->accepted < *oldest)) {
      oldest = queue.front()->accepted;
      from_queue = &queue;
    }
  if (!oldest || newcomer - *oldest < kEvictableAfter) return false;  // it may be the page's head on its way
  if (from_queue) from_queue->pop_front();
  else drop(arriving_, arriving_.begin());
  return true;
}

void DoorServer::drop(ArrivingList& list, ArrivingList::iterator it) {
  if (&list == &arriving_) head_bytes_ -= (*it)->head.size();
  list.erase(it);  // closing the descriptor takes it out of the epoll set
}

bool DoorServer::expire(Clock::time_point now) {
  // Past their deadline: a head still coming is answered 400, as the server answers a head
  // it gives up on, and lingers a little; one waiting for a thread is closed.
  std::size_t cuts = 0;
  const auto more = [&cuts] { return cuts++ < kCutsPerPass; };
  while (!arriving_.empty() && now - arriving_.front()->accepted >= limits_.request_deadline && more()) {
    Arriving& a = *arriving_.front();
    if (!give_up(a)) {
      drop(arriving_, arriving_.begin());
      continue;
    }
    a.lingering = now + kLinger;
    head_bytes_ -= a.head.size();
    a.head = std::string();
    lingering_.splice(lingering_.end(), arriving_, arriving_.begin());
    a.where = std::prev(lingering_.end());
  }
  while (!lingering_.empty() && now >= *lingering_.front()->lingering && more()) drop(lingering_, lingering_.begin());
  for (auto& queue : queued_)
    while (!queue.empty() && now - queue.front()->accepted >= limits_.request_deadline && more()) queue.pop_front();
  return cuts > kCutsPerPass;  // one was due beyond this pass's share
}

void DoorServer::on_readable(Arriving& a) {
  char chunk[4096];
  const ssize_t n = ::recv(a.fd, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  ArrivingList& list = a.lingering ? lingering_ : arriving_;
  if (n <= 0) return drop(list, a.where);  // gone, or done
  if (a.lingering) {
    a.drained += static_cast<std::size_t>(n);  // drained, never read
    if (a.drained >= kLingerBytes) drop(list, a.where);
    return;
  }
  const std::size_t searched = a.head.size() < 3 ? 0 : a.head.size() - 3;
  a.head.append(chunk, static_cast<std::size_t>(n));
  head_bytes_ += static_cast<std::size_t>(n);
  if (!head_is_whole(a.head, searched)) return;
  head_bytes_ -= a.head.size();
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, a.fd, nullptr) != 0)
    utils::log_line(std::string("[Shell] Cannot stop watching a connection: ") + std::strerror(errno));
  std::unique_ptr<Arriving> whole = std::move(*a.where);
  arriving_.erase(whole->where);
  head_read(std::move(whole));
}

bool DoorServer::give_up(Arriving& a) {
  // Without a whole request line there is no request to answer, as cpp-httplib has it.
  if (a.head.find('\n') == std::string::npos) return false;
  // Best effort: a client that is gone, or reads nothing, simply misses it.
  const ssize_t sent = ::send(a.fd, give_up_answer_.data(), give_up_answer_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  static_cast<void>(sent);
  ::shutdown(a.fd, SHUT_WR);
  return true;
}

void DoorServer::head_read(std::unique_ptr<Arriving> a) {
  const HeadKind kind = hooks_.classify ? hooks_.classify(a->head) : HeadKind::stranger;
  if (kind == HeadKind::call) return start_thread(std::move(a), kind);
  auto& queue = queued_[pool_of(kind)];
  queue.push_back(std::move(a));
  if (queue.size() == 1) start_queued();
}

void DoorServer::start_queued() {
  for (const HeadKind kind : {HeadKind::file, HeadKind::stranger}) {
    auto& queue = queued_[pool_of(kind)];
    const std::size_t cap = kind == HeadKind::file ? limits_.file_threads : limits_.stranger_threads;
    while (!queue.empty()) {
      {
        std::lock_guard lock(slots_mutex_);
        if (pool_threads_[pool_of(kind)] >= cap) break;
      }
      if (starts_left_ == 0) {
        starts_held_ = true;  // the next pass starts more
        break;
      }
      --starts_left_;
      auto next = std::move(queue.front());
      queue.pop_front();
      start_thread(std::move(next), kind);
    }
  }
}

void DoorServer::start_thread(std::unique_ptr<Arriving> a, HeadKind kind) {
  std::shared_ptr<Arriving> owned(std::move(a));
  {
    std::lock_guard lock(slots_mutex_);
    if (shut_ || ending_) return;  // closed by `owned`
    ++threads_;
    peak_threads_ = std::max(peak_threads_, threads_);
    if (kind != HeadKind::call) ++pool_threads_[pool_of(kind)];
    if (kind == HeadKind::call && spares_ > for_spares_.size()) {
      for_spares_.push_back(std::move(owned));
      spare_wanted_.notify_one();
      return;
    }
    if (kind == HeadKind::stranger && stranger_spares_ > for_stranger_spares_.size()) {
      for_stranger_spares_.push_back(std::move(owned));
      stranger_wanted_.notify_one();
      return;
    }
    ++alive_;
  }
  try {
    std::thread([this, owned, kind] { run_thread(owned, kind); }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had: the connection is closed (by `owned`) rather than served here, on the reader.
    utils::log_line(std::string("[Shell] No thread for a connection: ") + e.what());
    std::lock_guard lock(slots_mutex_);
    --threads_;
    --alive_;
    if (kind != HeadKind::call) --pool_threads_[pool_of(kind)];
    slots_changed_.notify_all();
  }
}

void DoorServer::run_thread(std::shared_ptr<Arriving> a, HeadKind kind) {
  for (;;) {
    try {
      serve(*a, kind);
    } catch (const std::exception& e) {
      utils::log_line(std::string("[Shell] A connection failed: ") + e.what());
    } catch (...) {
      utils::log_line("[Shell] A connection failed");
    }
    a.reset();
    thread_ended(kind);
    std::unique_lock lock(slots_mutex_);
    if (shut_ || ending_) break;
    // A stranger's thread waits for the next stranger while few do, else as the page's calls' spare.
    const bool for_stranger = kind == HeadKind::stranger && stranger_spares_ < limits_.stranger_spares;
    if (!for_stranger && spares_ >= kSpareThreads) break;
    a = for_stranger ? wait_for_handover(lock, stranger_spares_, stranger_wanted_, for_stranger_spares_)
                     : wait_for_handover(lock, spares_, spare_wanted_, for_spares_);
    if (!a) break;
    if (!for_stranger) kind = HeadKind::call;
  }
  // Under the lock, as in thread_ended: the destructor goes on once the last thread is out.
  std::lock_guard lock(slots_mutex_);
  --alive_;
  slots_changed_.notify_all();
}

std::shared_ptr<DoorServer::Arriving> DoorServer::wait_for_handover(std::unique_lock<std::mutex>& lock,
                                                                   std::size_t& waiting,
                                                                   std::condition_variable& wanted,
                                                                   std::deque<std::shared_ptr<Arriving>>& handed) {
  ++waiting;
  wanted.wait_for(lock, kSpareWait, [&] { return !handed.empty() || shut_ || ending_; });
  --waiting;
  // One handed over is served even at quit: it was counted as a connection with a thread.
  if (handed.empty()) return nullptr;
  auto a = std::move(handed.front());
  handed.pop_front();
  return a;
}

void DoorServer::serve(Arriving& a, HeadKind kind) {
  Connection c;
  c.fd = a.release();
  c.accepted = a.accepted;
  const int sock = c.fd;
  if (kind == HeadKind::file && ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &kFileSendBuffer, sizeof kFileSendBuffer) != 0)
    utils::log_line(std::string("[Shell] A file connection's send buffer not set: ") + std::strerror(errno));
  enroll(c);
  t_connection = &c;
  DeadlineStream strm(*this, c, std::move(a.head));
  // A stranger's connection is kept for a next request only while it holds one of the few places.
  bool kept = !limits_.kept_strangers || kind != HeadKind::stranger;
  if (!kept) {
    std::lock_guard lock(slots_mutex_);
    kept = kept_strangers_ < *limits_.kept_strangers;
    if (kept) ++kept_strangers_;
  }
  const bool holds_place = kept && limits_.kept_strangers && kind == HeadKind::stranger;
  bool unread = false;  // bytes of the client's may follow that were never read: drained before the close
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    const bool first = left == keep_alive_max_count_;
    if (!first && !strm.has_buffered() && poll_one(sock, POLLIN, limits_.keep_alive) <= 0) break;
    strm.set_deadline((first ? c.accepted : Clock::now()) + limits_.request_deadline);
    c.status = 0;
    c.body = 0;
    c.answer = 0;
    bool client_closes = false;
    const auto head = limits_.max_body == 0 || hooks_.quick ? strm.whole_head() : std::nullopt;
    // A server that takes no body answers a request that announces one and ends the connection,
    // never waiting for the body nor reading it as the next request.
    const bool body_refused = limits_.max_body == 0 && head && announces_body(*head);
    unread |= body_refused;
    const bool last = left == 1 || !kept || body_refused;
    std::optional<QuickAnswer> quick;
    std::size_t quick_head = 0;
    if (hooks_.quick && !hooks_.began && !hooks_.ended && head) {
      quick = hooks_.quick(*head, last);
      quick_head = head->size();
    }
    bool written = false;
    if (quick) {
      strm.consume(quick_head);
      written = strm.send_answer(quick->head, quick->body ? std::string_view(*quick->body) : std::string_view());
      if (written) c.status = quick->status;
      client_closes = quick->closes || last;
    } else {
      if (limits_.whole_answers) strm.hold_next_write();
      written = process_request(strm, last, client_closes, nullptr);
      if (!strm.answer_done()) written = false;
    }
    if (std::max(c.body, c.answer) >= kGiveBackAfter) give_back_free_memory();
    if (!written || client_closes || last || c.status == 0 || c.status >= 400) break;
  }
  if (holds_place) {
    std::lock_guard lock(slots_mutex_);
    --kept_strangers_;
  }
  t_connection = nullptr;
  leave(c);
  if (unread || c.status >= 400) return linger_on_reader(sock);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

void DoorServer::linger_on_reader(int fd) {
  // The answer and the end of it go out now; the reader drains what the client still sends
  // (closing on unread bytes would reset the connection before the answer is read), no thread.
  ::shutdown(fd, SHUT_WR);
  {
    std::lock_guard lock(slots_mutex_);
    if (!shut_ && !ending_) {
      to_linger_.push_back(fd);
      if (to_linger_.size() == 1) wake_reader();
      return;
    }
  }
  ::close(fd);
}

void DoorServer::take_in_lingering(std::vector<int>& fds) {
  const auto until = Clock::now() + kLinger;
  for (const int fd : fds) {
    auto a = std::make_unique<Arriving>();
    a->fd = fd;
    a->accepted = Clock::now();
    a->lingering = until;
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    e.data.ptr = a.get();
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &e) != 0) {
      utils::log_line(std::string("[Shell] Cannot watch a connection: ") + std::strerror(errno));
      continue;  // closed by `a`
    }
    lingering_.push_back(std::move(a));
    lingering_.back()->where = std::prev(lingering_.end());
  }
  fds.clear();
}

void DoorServer::clear_reader_lists() {
  arriving_.clear();  // closes them
  lingering_.clear();
  for (auto& queue : queued_) queue.clear();
  head_bytes_ = 0;
}

void DoorServer::enroll(Connection& c) {
  std::lock_guard lock(slots_mutex_);
  connections_.push_back(&c);
  c.where = std::prev(connections_.end());
  if (shut_) ::shutdown(c.fd, SHUT_RD);
}

void DoorServer::leave(Connection& c) {
  std::lock_guard lock(slots_mutex_);
  connections_.erase(c.where);
}

void DoorServer::thread_ended(HeadKind kind) {
  bool burst_over = false;
  {
    std::lock_guard lock(slots_mutex_);
    // Under the lock: the destructor closes the wake descriptor once the last thread is counted out.
    if (kind != HeadKind::call) {
      // A queued head waits for a thread only while its pool is full (else the reader's own next
      // pass starts it): only then may it have one now.
      const std::size_t cap = kind == HeadKind::file ? limits_.file_threads : limits_.stranger_threads;
      if (pool_threads_[pool_of(kind)] >= cap) wake_reader();
      --pool_threads_[pool_of(kind)];
    }
    --threads_;
    // The page's own (its event stream) may stay: a burst is over when most of it has ended.
    burst_over = peak_threads_ >= kBurstThreads && threads_ <= peak_threads_ / 4;
    if (burst_over) peak_threads_ = threads_;
    slots_changed_.notify_all();
  }
  // The freed heap of many threads' arenas stays the process's until trimmed.
  if (burst_over) give_back_free_memory();
}

void DoorServer::wait_for_threads() {
  std::unique_lock lock(slots_mutex_);
  slots_changed_.wait(lock, [this] { return threads_ == 0 && alive_ == 0; });
}

}  // namespace palox::shell
