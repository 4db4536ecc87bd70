// Each kind of failed exchange as the token the page words in the user's language, and the
// library's text in the log only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/service_failure.h"

namespace palox::utils {
namespace {

TEST(ServiceFailure, EachKindOfFailureNamedByItsToken) {
  struct Case {
    HttpError error;
    std::string want;
  };
  // The flags tell the cases apart, not the text. The last flag gives timed-out when no body had
  // begun, and stalled when the first flag says that the body broke off. The fourth flag gives
  // too-large, and a broken body with neither of the two is cut-off.
  const std::vector<Case> cases = {
      {{false, 0, "Could not resolve host: api.example", false, false}, "[failure:unreachable]"},
      {{false, 0, "Recv failure: Connection reset by peer", false, false}, "[failure:unreachable]"},
      {{false, 0, "Connection timed out after 10001 milliseconds", false, true}, "[failure:timed-out]"},
      {{true, 200, "transfer closed with 999303 bytes remaining to read", false, false}, "[failure:cut-off]"},
      {{true, 200, "Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds", false, true},
       "[failure:stalled]"},
      {{true, 200, "answer larger than 536870912 bytes", true, false}, "[failure:too-large]"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> logged;
    const auto text = report_http_failure(c.error, "[Weather] Request failed: ",
                                          [&](std::string_view l) { logged.emplace_back(l); });
    // Both functions must give the same token, whether the failure is logged on the way or not.
    EXPECT_EQ(text, c.want) << c.error.text;
    EXPECT_EQ(http_failure_text(c.error), c.want) << c.error.text;
    // Exactly one line is logged: the caller's prefix, then the library's text unchanged.
    EXPECT_EQ(logged, std::vector<std::string>{"[Weather] Request failed: " + c.error.text});
  }
}

TEST(ServiceFailure, AnAnswerThatCannotBeRead) {
  std::vector<std::string> logged;
  const std::string parser = "[json.exception.parse_error.101] parse error at line 1, column 1";
  // The parser's message goes whole to the log, while the caller gets the token alone.
  EXPECT_EQ(report_unreadable_answer(parser, "[TLE] Dataset unreadable: ",
                                     [&](std::string_view l) { logged.emplace_back(l); }),
            "[failure:unreadable]");
  EXPECT_EQ(logged, std::vector<std::string>{"[TLE] Dataset unreadable: " + parser});
}

}  // namespace
}  // namespace palox::utils
