/*
 * Answers the page's updater commands. A check asks the endpoints in order and stores a newer
 * release under a numeric handle, the rid, which the later commands send back to find it.
 * Downloading reports its progress on the page's channel and yields a file only after its
 * signature has verified; installing hands that file to the installer. Commands may run at once on
 * different threads, so the options, the handle counter and the pending releases are used under
 * one mutex, which is not held during network or installer work.
 */
#include "shell/updater/updater_plugin.h"

#include <thread>

#include "config/app_context.h"
#include "shell/updater/download.h"
#include "shell/updater/minisign.h"
#include "utils/log.h"

namespace palox::updater {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

std::optional<std::uint64_t> digits_value(std::string_view s) {
  // Fifteen digits stay below 10^15, so the sum cannot overflow and the number is still exact as a
  // JavaScript number.
  if (s.empty() || s.size() > 15) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

std::optional<std::uint64_t> read_rid(const Json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("rid");
  if (it == args.end()) return std::nullopt;
  // A non-negative number may be stored as signed, as when the JSON is built from a C++ int, so
  // both kinds are accepted. Negative numbers, fractions and strings give no handle.
  if (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0)) return it->get<std::uint64_t>();
  return std::nullopt;
}

}  // namespace

std::string channel_event_name(std::uint64_t id) { return "updater:channel-" + std::to_string(id); }

std::optional<std::uint64_t> read_channel(const Json& on_event) {
  if (on_event.is_number_unsigned() || (on_event.is_number_integer() && on_event.get<std::int64_t>() >= 0))
    return on_event.get<std::uint64_t>();
  if (!on_event.is_string()) return std::nullopt;
  std::string_view s = on_event.get_ref<const std::string&>();
  // The prefix is optional: "__CHANNEL__:12", "12" and the number 12 all give 12.
  if (s.starts_with(kChannelPrefix)) s.remove_prefix(kChannelPrefix.size());
  return digits_value(s);
}

UpdaterPlugin::UpdaterPlugin(std::shared_ptr<Installer> installer, UpdaterHooks hooks, std::filesystem::path download_dir,
                             TestOverrides overrides)
    : installer_(std::move(installer)),
      hooks_(std::move(hooks)),
      download_dir_(std::move(download_dir)),
      overrides_(std::move(overrides)) {}

void UpdaterPlugin::attach(const config::AppContext& context) { set_options(options_from(context, overrides_)); }

void UpdaterPlugin::set_options(UpdaterOptions options) {
  std::lock_guard lock(mutex_);
  options_ = std::move(options);
}

// The arguments are copied into the thread because it outlives this call, and the shared pointer
// keeps the plugin alive until the reply is given. The plugin must therefore be owned by a
// shared_ptr, or shared_from_this throws.
void UpdaterPlugin::call(const std::string& command, const Json& args, const std::string& window, shell::PluginReply reply) {
  // Network and installer steps never hold the page's thread.
  std::thread([self = shared_from_this(), command, args, window, reply = std::move(reply)] {
    // This error stays in place when something other than a std::exception is thrown.
    utils::Result<Json> result = std::unexpected(std::string("the updater failed"));
    try {
      result = self->run(command, args, window);
    } catch (const std::exception& e) {
      utils::log_line(std::string("[Updater] ") + command + " failed: " + e.what());
      result = std::unexpected(std::string(e.what()));
    } catch (...) {
      utils::log_line("[Updater] " + command + " failed with an unknown exception");
    }
    reply(std::move(result));
  }).detach();
}

utils::Result<Json> UpdaterPlugin::run(const std::string& command, const Json& args, const std::string& window) {
  if (command == "check") return check();
  if (command == "download_and_install" || command == "download") {
    PALOX_TRY_ASSIGN(auto update, pending(args));
    // Dereferenced without a test: pending finds an entry only when the arguments hold a readable
    // rid.
    const std::uint64_t rid = *read_rid(args);
    PALOX_TRY_ASSIGN(auto file, fetch_verified(rid, update.release, sender(args, window)));
    if (command == "download_and_install") return install_file(file, update.release.version);
    // Locked only now, so the download before it did not block other commands.
    std::lock_guard lock(mutex_);
    pending_[rid].verified = std::move(file);
    return Json(nullptr);
  }
  if (command == "install") {
    PALOX_TRY_ASSIGN(auto update, pending(args));
    if (!update.verified) return std::unexpected(std::string("The update has not been downloaded yet"));
    return install_file(*update.verified, update.release.version);
  }
  return std::unexpected("plugin:updater|" + command + " is not supported by this shell");
}

// A refused address, a failed fetch or a status outside 200 to 299 moves on to the next endpoint.
// Any other answer is final, even an unreadable release, and null means there is no update.
utils::Result<Json> UpdaterPlugin::check() {
  UpdaterOptions options;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy, so set_options can run while an endpoint is being waited for without
    // changing this check halfway.
    options = options_;
  }
  if (options.endpoints.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
  std::string last_error;
  for (const auto& endpoint : options.endpoints) {
    if (auto ok = check_fetch_url(endpoint, options.allow_loopback_http); !ok) {
      last_error = ok.error();
      continue;
    }
    auto answer = fetch_feed(endpoint, options.feed_timeout);
    if (!answer) {
      last_error = answer.error();
      continue;
    }
    // Has to come before the range test, since 204 lies inside 200 to 299 but carries no release
    // to read.
    if (answer->status == 204) return Json(nullptr);
    if (answer->status < 200 || answer->status > 299) {
      utils::log_line("[Updater] Check failed: " + endpoint + " answered HTTP status " + std::to_string(answer->status));
      last_error = invalid_release_text(answer->status);
      continue;
    }
    auto read = read_feed(answer->body, options.platform_keys);
    if (!read) {
      utils::log_line("[Updater] Check failed: the answer of " + endpoint + " is not a release: " + read.error());
      return std::unexpected(read.error());
    }
    FeedRelease release = std::move(*read);
    PALOX_TRY_ASSIGN(auto newer, is_newer(release.version, options.current_version));
    if (!newer) return Json(nullptr);
    // Checked before the release is offered, so the page gets the error now and not at the
    // download.
    PALOX_TRY(check_fetch_url(release.url, options.allow_loopback_http));
    // What the page tells before the download: a program the install step cannot do without.
    const auto missing = installer_ ? installer_->missing_program() : std::nullopt;
    std::lock_guard lock(mutex_);
    const std::uint64_t rid = next_rid_++;
    // Built before the release is moved into the map below; the other way round its fields would
    // be read after the move.
    Json record{{"rid", rid},
                {"currentVersion", options.current_version},
                {"version", release.version},
                {"date", release.date.empty() ? Json(nullptr) : Json(release.date)},
                {"body", release.notes.empty() ? Json(nullptr) : Json(release.notes)},
                {"rawJson", release.raw},
                {"installNeeds", missing ? Json(*missing) : Json(nullptr)}};
    pending_[rid] = Pending{std::move(release), std::nullopt};
    return record;
  }
  // Reached only when no endpoint gave a final answer; the error is that of the last one tried.
  return std::unexpected(last_error);
}

// Returns a copy, so the caller can go on for as long as a download takes without the lock. A
// missing rid and an unknown one get the same error.
utils::Result<UpdaterPlugin::Pending> UpdaterPlugin::pending(const Json& args) {
  const auto rid = read_rid(args);
  std::lock_guard lock(mutex_);
  auto it = rid ? pending_.find(*rid) : pending_.end();
  if (it == pending_.end()) return std::unexpected(std::string("No pending update with this handle; check for updates first"));
  return it->second;
}

UpdaterPlugin::Sender UpdaterPlugin::sender(const Json& args, const std::string& window) {
  const auto channel = read_channel(args.is_object() && args.contains("onEvent") ? args["onEvent"] : Json());
  // Without a channel or an emit hook the events go nowhere, and the download runs as usual.
  if (!channel || !hooks_.emit) return [](const std::string&, Json) {};
  // Shared because a std::function may be copied: all copies go on with one count, so the messages
  // are numbered 0, 1, 2 in the order sent.
  auto index = std::make_shared<std::uint64_t>(0);
  return [emit = hooks_.emit, window, name = channel_event_name(*channel), index](const std::string& event, Json data) {
    Json message{{"event", event}, {"index", (*index)++}};
    // A null leaves the field out, as for "Finished"; "Started" without a known length still
    // carries an empty object.
    if (!data.is_null()) message["data"] = std::move(data);
    emit(window, name, message);
  };
}

utils::Result<std::filesystem::path> UpdaterPlugin::fetch_verified(std::uint64_t rid, const FeedRelease& release,
                                                                   const Sender& send) {
  std::string pubkey;
  bool allow_http = false;
  {
    std::lock_guard lock(mutex_);
    pubkey = options_.pubkey;
    allow_http = options_.allow_loopback_http;
  }
  // Read before anything is fetched, so an unusable key costs no download.
  PALOX_TRY_ASSIGN(auto key, read_public_key(pubkey));
  // Tested again here because the options may have changed since the check that offered the
  // release.
  PALOX_TRY(check_fetch_url(release.url, allow_http));
  std::error_code ec;
  std::filesystem::create_directories(download_dir_, ec);
  if (ec) {
    utils::log_line("[Updater] Download failed: could not create " + download_dir_.string() + ": " + ec.message());
    return std::unexpected(package_save_failure(download_dir_, ec.message()));
  }
  // One file per pending update; a file of an earlier run under the same name is stale.
  const auto file = download_dir_ / ("update-" + std::to_string(rid) + ".download");
  std::filesystem::remove(file, ec);
  DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> length) {
    send("Started", length ? Json{{"contentLength", *length}} : Json::object());
  };
  events.progress = [&](std::size_t chunk) { send("Progress", Json{{"chunkLength", chunk}}); };
  PALOX_TRY(download_package(release.url, events, file));
  // Tells only that the transfer is over. The signature is checked afterwards, so the command can
  // still fail after this event.
  send("Finished", Json());
  if (auto verified = verify_signature_file(file, release.signature, key); !verified) {
    utils::log_line("[Updater] The package of " + release.version + " was not installed: " + verified.error());
    // A package that fails the check is deleted and no path is returned, so run has nothing to
    // hand to the installer.
    std::filesystem::remove(file, ec);
    return std::unexpected(verified.error());
  }
  return file;
}

utils::Result<Json> UpdaterPlugin::install_file(const std::filesystem::path& file, const std::string& version) {
  if (!installer_) return std::unexpected(std::string("No installer is available on this system"));
  auto after = installer_->install(file, version);
  std::error_code ec;
  // Does nothing if the installer moved the file, and clears it if the installer only copied it.
  // It also runs after a failed install, so another try needs a new download.
  std::filesystem::remove(file, ec);
  if (!after) return std::unexpected(std::move(after).error());
  utils::log_line("[Updater] Installed version " + version);
  // Called after the file is cleaned up and the install is logged, but before the result goes back
  // to call for the reply.
  if (*after == AfterInstall::EndProgram && hooks_.end_program) hooks_.end_program();
  return Json(nullptr);
}

}  // namespace palox::updater
