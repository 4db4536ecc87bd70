// The user's words for each kind of failed exchange, and the library's text in the log only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/service_failure.h"

namespace palox::utils {
namespace {

TEST(ServiceFailure, EachKindOfFailureInTheUsersWords) {
  struct Case {
    HttpError error;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{false, 0, "Could not resolve host: api.example", false, false},
       "The weather service could not be reached. Check the internet connection and try again."},
      {{false, 0, "Connection timed out after 10001 milliseconds", false, true},
       "The weather service did not answer in time. Try again later."},
      {{true, 200, "transfer closed with 999303 bytes remaining to read", false, false},
       "The connection to the weather service broke off before its answer was complete. Try again."},
      {{true, 200, "Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds", false, true},
       "The weather service stopped sending before its answer was complete. Try again later."},
      {{true, 200, "answer larger than 536870912 bytes", true, false},
       "The weather service sent more data than expected, so the transfer was stopped. Try again later."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> logged;
    const auto text = report_http_failure("weather service", c.error, "[Weather] Request failed: ",
                                          [&](std::string_view l) { logged.emplace_back(l); });
    EXPECT_EQ(text, c.want) << c.error.text;
    EXPECT_EQ(text.find(c.error.text), std::string::npos) << "the library's text reached the user: " << text;
    EXPECT_EQ(logged, std::vector<std::string>{"[Weather] Request failed: " + c.error.text});
  }
}

TEST(ServiceFailure, AnAnswerThatCannotBeRead) {
  std::vector<std::string> logged;
  const std::string parser = "[json.exception.parse_error.101] parse error at line 1, column 1";
  EXPECT_EQ(report_unreadable_answer("satellite-data service", parser, "[TLE] Dataset unreadable: ",
                                     [&](std::string_view l) { logged.emplace_back(l); }),
            "The satellite-data service sent an answer that could not be read.");
  EXPECT_EQ(logged, std::vector<std::string>{"[TLE] Dataset unreadable: " + parser});
}

}  // namespace
}  // namespace palox::utils
