/*
 * Routes a request to its command's body and sends the outcome to the request's resolver. The
 * row's run mode picks the path: directly on the calling thread, through the write or read lane,
 * through a non-blocking body, or as a spawned task. Arguments are read before the body on every
 * path, and a reading error becomes the answer. The registry and runtime are held by reference and
 * must outlive queued work.
 */
#include "shell/commands/dispatcher.h"

#include <atomic>
#include <exception>
#include <memory>

#include "utils/log_text.h"

namespace palox::commands {

std::string command_not_found_text(std::string_view name) {
  return "Command " + utils::escape_control_characters(name) + " not found";
}

namespace {

// Makes a missing body or a std::exception an ordinary error, so the resolver still gets an
// answer.
CommandResult call_body(const CommandRegistry& registry, const CommandSpec& spec, const CommandArgs& args,
                        const CallContext& context) {
  const CommandBody* body = registry.body(spec.name);
  if (body == nullptr) return std::unexpected(not_built_text(spec.name));
  try {
    return (*body)(args, context);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(spec.name) + " failed: " + e.what());
  }
}

}  // namespace

CommandResult run_body(const CommandRegistry& registry, const CommandSpec& spec, const Payload& payload,
                       const CallContext& context) {
  PALOX_TRY_ASSIGN(auto args, read_command_args(spec, payload));
  return call_body(registry, spec, args, context);
}

bool Dispatcher::dispatch(InvokeRequest& request) {
  const CommandSpec* spec = find_command(request.command);
  if (spec == nullptr) return false;

  if (spec->mode == RunMode::Main) {
    request.resolve(run_body(registry_, *spec, request.payload, CallContext{request.window}));
    return true;
  }

  if (spec->mode == RunMode::Serial || spec->mode == RunMode::SerialRead) {
    // Read on the calling thread, so that an argument error answers at once.
    auto args = read_command_args(*spec, request.payload);
    if (!args) {
      request.resolve(std::unexpected(args.error()));
      return true;
    }
    SerialLane& lane = spec->mode == RunMode::Serial ? serial_ : reads_;
    // The closure takes over the window and resolver because the caller's request may be gone when
    // the lane gets to it. The context is built now, so its called time includes the wait in the
    // lane.
    lane.post([registry = &registry_, spec, read = std::make_shared<CommandArgs>(std::move(*args)),
               context = CallContext{std::move(request.window)}, resolve = std::move(request.resolve)] {
      resolve(call_body(*registry, *spec, *read, context));
    });
    return true;
  }

  // An async body takes precedence over the blocking one for Task and TaskBlocking; the modes
  // handled above never consult it.
  if (const AsyncCommandBody* start = registry_.async_body(spec->name)) {
    auto args = read_command_args(*spec, request.payload);
    if (!args) {
      request.resolve(std::unexpected(args.error()));
      return true;
    }
    // The resolver is shared so that a body failing after it handed it on cannot answer twice.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Resolver once = [answered, resolve = std::move(request.resolve)](CommandResult result) {
      // exchange returns the previous value, so the first answer sees false and goes out; later
      // ones see true and are dropped.
      if (!answered->exchange(true)) resolve(std::move(result));
    };
    try {
      (*start)(*args, CallContext{request.window}, once);
    } catch (const std::exception& e) {
      once(std::unexpected(std::string(spec->name) + " failed: " + e.what()));
    }
    return true;
  }

  // Shared, since both the task and the blocking job it may start need the request.
  auto owned = std::make_shared<InvokeRequest>(std::move(request));
  const CommandRegistry& registry = registry_;
  AsyncRuntime& runtime = runtime_;
  runtime_.spawn([owned, spec, &registry, &runtime] {
    auto args = read_command_args(*spec, owned->payload);
    if (!args) {
      owned->resolve(std::unexpected(args.error()));
      return;
    }
    if (spec->mode == RunMode::TaskBlocking) {
      auto read = std::make_shared<CommandArgs>(std::move(*args));
      runtime.spawn_blocking([owned, spec, read, &registry] {
        owned->resolve(call_body(registry, *spec, *read, CallContext{owned->window}));
      });
      return;
    }
    owned->resolve(call_body(registry, *spec, *args, CallContext{owned->window}));
  });
  return true;
}

}  // namespace palox::commands
