#pragma once
// The HTTP server of the metrics endpoint: GET and HEAD /metrics, nothing else (404). With a
// bearer token set, a request without it is answered 401. It has a server of its own, on its
// own thread, holding none of the page door's tokens, cookies or commands; it shares only the
// door's way of reading heads, so that hostile local connections hold no thread of it.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "collector/poll_figures.h"
#include "integrations/metrics/listen_address.h"
#include "utils/result.h"

namespace palox::shell {
class DoorServer;
}

namespace palox::metrics {

struct ServerStart {
  ListenAddress address;
  std::optional<std::string> token;  // none: no token asked for
  std::function<std::shared_ptr<const collector::PollSnapshot>()> snapshot;
};

class MetricsServer {
 public:
  MetricsServer();
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Binds and starts serving; the port it listens on (the one asked, or the system's pick for
  // port 0). The error is a ListenProblem's code, a colon and the system's words.
  utils::Result<std::uint16_t> start(ServerStart start);
  // Ends the server and its connections; nothing when it does not run.
  void stop();
  // Replaces the token for the requests from now on.
  void set_token(std::optional<std::string> token);
  bool running() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<shell::DoorServer> server_;
  std::thread thread_;
};

// Whether an Authorization header carries the token ("Bearer" in any case, one space), in a
// time that does not depend on where the texts differ.
bool bearer_matches(std::string_view header, std::string_view token);

}  // namespace palox::metrics
