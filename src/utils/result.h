#pragma once
// The program's error values: a result or the text of what failed, and the helpers that
// pass a failure on to the caller.
#include <expected>
#include <string>
#include <utility>

namespace palox::utils {

template <typename T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

}  // namespace palox::utils

#define PALOX_CONCAT_INNER(a, b) a##b
#define PALOX_CONCAT(a, b) PALOX_CONCAT_INNER(a, b)

// Returns the failure of a Status or Result expression from the enclosing function.
#define PALOX_TRY(expr)                                                           \
  do {                                                                            \
    if (auto palox_try_value = (expr); !palox_try_value)                          \
      return std::unexpected(std::move(palox_try_value).error());                 \
  } while (false)

// `PALOX_TRY_ASSIGN(auto x, f());` declares x from f()'s value, or returns f()'s failure.
#define PALOX_TRY_ASSIGN(decl, expr) PALOX_TRY_ASSIGN_AT(PALOX_CONCAT(palox_try_, __LINE__), decl, expr)
#define PALOX_TRY_ASSIGN_AT(tmp, decl, expr)                   \
  auto tmp = (expr);                                           \
  if (!tmp) return std::unexpected(std::move(tmp).error());    \
  decl = std::move(*tmp)
