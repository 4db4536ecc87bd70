/*
 * Runs a reader's body on a detached thread and tracks it through a stop flag from the registry.
 * The body is destroyed before finish_reader runs, so the thread lets go of its transport before
 * it leaves the registry.
 */
#include "gps/reader_thread.h"

#include <exception>
#include <system_error>
#include <thread>

#include "utils/log.h"

namespace palox::gps {

void finish_reader(const ReaderContext& context) {
  // A flag still set means that nobody asked the reader to stop.
  const bool unasked = context.flag->load();
  context.registry->unregister(context.flag);
  if (unasked) emit_gps_source_disconnected(context.hooks, context.source_type);
}

utils::Status start_reader_thread(GpsHooks hooks, std::shared_ptr<SourceRegistry> registry, std::string source_type,
                                  std::function<void(const ReaderContext&)> body) {
  ReaderContext context{std::move(hooks), std::move(registry), nullptr, std::move(source_type)};
  context.flag = context.registry->register_active();
  try {
    std::thread([context, body = std::move(body)]() mutable {
      // An exception that left the thread function would end the whole process.
      try {
        body(context);
      } catch (const std::exception& e) {
        utils::log_line("[GPS] Reader " + context.source_type + " failed: " + e.what());
      } catch (...) {
        utils::log_line("[GPS] Reader " + context.source_type + " failed");
      }
      body = nullptr;  // closes the transport it holds before the exit rule
      finish_reader(context);
    }).detach();
  } catch (const std::system_error& e) {
    // No disconnect event here: the returned error tells the caller.
    context.registry->unregister(context.flag);
    return std::unexpected("Failed to start reader thread: " + std::string(e.what()));
  }
  return {};
}

}  // namespace palox::gps
