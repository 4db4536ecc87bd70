/*
 * Checks that a guarded value can be copied in and out, swapped, and changed in place by several
 * threads at once without a lost update.
 */
#include "utils/guarded.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace palox::utils {
namespace {

TEST(Guarded, CopiesInAndOutAndExchanges) {
  Guarded<std::string> value;
  EXPECT_EQ(value.get(), "");
  value.set("first");
  EXPECT_EQ(value.exchange("second"), "first");
  EXPECT_EQ(value.get(), "second");
  const Guarded<std::string>& read_only = value;
  EXPECT_EQ(read_only.with_locked([](const std::string& s) { return s.size(); }), 6u);
}

TEST(Guarded, WithLockedChangesInPlaceWithoutLosingUpdates) {
  Guarded<std::vector<int>> values;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&values, t] {
      // Four threads push 1000 entries each, so 4000 at the end show that no push overwrote
      // another.
      for (int i = 0; i < 1000; ++i) values.with_locked([t](std::vector<int>& v) { v.push_back(t); });
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(values.get().size(), 4000u);
  // A result passes out of the locked call.
  const int first = values.with_locked([](std::vector<int>& v) { return v.front(); });
  // Which thread came first is open; the ids run from 0 to 3.
  EXPECT_GE(first, 0);
}

}  // namespace
}  // namespace palox::utils
