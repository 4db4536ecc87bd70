#pragma once
// Uploads of a JSON document built by the page to the maker's account service. Every outcome,
// failures included, is a small result object; a failed upload never fails the call. The
// payload is never logged: it is the user's data.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "utils/http_client.h"

namespace palox::account_upload {

enum class Upload { Analytics, Diagnostics, FirmwareSnapshot };

struct UploadRule {
  const char* path;
  std::size_t limit;  // bytes, inclusive
  std::chrono::milliseconds timeout;
  bool sends_device_id;
};

const UploadRule& upload_rule(Upload upload);

inline constexpr const char* kDefaultAccountServiceUrl = "https://account.quartzmantle.co.uk";

// Scheme and host without a trailing slash: PALOX_ACCOUNT_SERVICE_URL when it is https, or
// http to a loopback host; the default otherwise (an unusable value is logged).
std::string account_service_url();
// The same rule for any text: the usable address, or nothing.
std::optional<std::string> usable_base_url(std::string_view text);

// The local check of step one: nothing when the payload may be sent.
std::optional<std::string> payload_error(Upload upload, std::string_view payload);
// The failure text of a non-2xx status.
std::string status_error(Upload upload, long status);
std::string unreachable_error(Upload upload, std::string_view cause);

struct UploadOutcome {
  bool success = false;
  std::optional<std::string> bundle_id;  // diagnostics only
  std::optional<std::string> error;
};

// Compact JSON: {success, error}, or {success, bundleId, error} for the diagnostics upload.
std::string outcome_json(Upload upload, const UploadOutcome& outcome);

using HttpPost = std::function<utils::HttpResult(const utils::HttpRequest&)>;

struct UploadDeps {
  std::string base_url;
  HttpPost post = utils::http_request;
  std::function<std::string()> device_id;  // asked only by the diagnostics upload
};

UploadOutcome submit_upload(Upload upload, const std::string& payload, const UploadDeps& deps);

}  // namespace palox::account_upload
