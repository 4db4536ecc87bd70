#pragma once
// The user's preferred interface language as a language tag ("fr-CA"), from the
// environment: LANGUAGE (first entry), LC_ALL, LC_MESSAGES, LANG.
#include <optional>
#include <string>

#include "platform/paths.h"

namespace palox::platform {

std::optional<std::string> preferred_ui_language(const EnvLookup& env = process_env());

// "fr_CA.UTF-8@euro" → "fr-CA"; "C" and "POSIX" name no language.
std::optional<std::string> locale_to_tag(const std::string& locale);

}  // namespace palox::platform
