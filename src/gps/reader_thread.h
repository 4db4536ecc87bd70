#pragma once
// What every reader thread holds, its start and its end.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "gps/gps_hooks.h"
#include "gps/source_registry.h"
#include "utils/result.h"

namespace palox::gps {

struct ReaderContext {
  GpsHooks hooks;
  std::shared_ptr<SourceRegistry> registry;
  StopFlag flag;
  std::string source_type;
  bool running() const { return flag->load(); }
};

// Registers a new stop flag and runs body on a detached thread; the body's end (any end,
// an escaped exception included) runs the exit rule. An error when no thread could start.
utils::Status start_reader_thread(GpsHooks hooks, std::shared_ptr<SourceRegistry> registry, std::string source_type,
                                  std::function<void(const ReaderContext&)> body);

// The exit rule: unregister; "gps:source-disconnected" when the reader was not asked to stop.
void finish_reader(const ReaderContext& context);

}  // namespace palox::gps
