// The page's call answered at once by the bridge's HTTP library with none of the door around it:
// the hostile probe times it beside the program (--bare), on the program's cores, where no
// stranger touches it. Prints its port, then serves until killed.
#include <httplib.h>

#include <cstdio>

int main() {
  httplib::Server server;
  server.set_tcp_nodelay(true);  // as the door does: a kept-alive answer would wait for the delayed acknowledgement
  server.Post("/__palox__/ipc", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":1,"ok":true,"value":"en"})", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::fputs("bare server: cannot listen\n", stderr);
    return 1;
  }
  std::printf("{\"port\":%d}\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
