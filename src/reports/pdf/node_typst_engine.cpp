/*
 * Typesets a report by sending an encoded request to a Node worker and reading back a header line
 * followed by the PDF's bytes. One engine runs a process to its end for each report; the other
 * talks to a worker over a channel and keeps it for the next report. In the kept variant a mutex
 * guards the worker, and a report that finds it taken launches its own. Failures of the channel
 * are told apart from failures of the report, because only the former cost the worker its life.
 */
#include "reports/pdf/node_typst_engine.h"

#include <cstring>

#include "reports/pdf/worker_protocol.h"
#include "utils/child_process.h"
#include "utils/log.h"

namespace palox::pdf {
namespace {

using Typeset = std::expected<TypesetResult, TypesetFailure>;

// A failure of the worker itself, as opposed to one of the report.
struct Transport {
  std::string reason;
  bool before_answer = false;  // nothing of an answer arrived: the report may be asked again
};

// The outer error means the channel failed; the inner result is the worker's answer, good or bad.
// The caller kills the worker on the outer error and returns the inner one as it is.
std::expected<Typeset, Transport> run_on(WorkerChannel& worker, const std::string& request, Deadline deadline) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(request.data());
  if (auto sent = worker.write_all({bytes, request.size()}, deadline); !sent)
    return std::unexpected(Transport{sent.error(), true});
  auto line = worker.read_line(deadline);
  if (!line) return std::unexpected(Transport{line.error(), true});
  auto header = read_answer_header(*line, "");
  if (!header) return Typeset(std::unexpected(header.error()));
  auto pdf = worker.read_bytes(header->pdf_size, deadline);
  // The header has already arrived, so the report is not asked again.
  if (!pdf) return std::unexpected(Transport{pdf.error(), false});
  return Typeset(TypesetResult{std::move(*pdf), header->stats});
}

}  // namespace

Typeset NodeTypstEngine::typeset(const TypesetRequest& request) {
  utils::ChildRequest child;
  child.argv = {setup_.node.string(), setup_.worker_script.string()};
  child.env_set = worker_environment(setup_);
  child.input = encode_worker_request(request);
  child.deadline = setup_.answer_timeout;
  auto ran = utils::run_child(child);
  if (!ran) return std::unexpected(engine_failure("cannot start " + setup_.node.string() + ": " + std::strerror(ran.error())));
  const auto line_end = ran->out.find('\n');
  // The exit code and at most 2000 bytes of the error output only explain a failure. Success is
  // decided by the header and the byte count below.
  std::string context = " (exit code " + std::to_string(ran->exit_code) + ")";
  if (!ran->err.empty()) context += ": " + ran->err.substr(0, 2000);
  PALOX_TRY_ASSIGN(auto header, read_answer_header(std::string_view(ran->out).substr(0, line_end), context));
  const std::size_t start = line_end + 1;
  // All output after the header line must be the PDF, to the byte; extra output is refused as well
  // as too little.
  if (ran->out.size() - start != header.pdf_size)
    return std::unexpected(engine_failure("the worker's PDF was cut short" + context));
  TypesetResult result;
  result.pdf.assign(ran->out.begin() + static_cast<std::ptrdiff_t>(start), ran->out.end());
  result.stats = header.stats;
  return result;
}

utils::Result<std::unique_ptr<WorkerChannel>> KeptAliveTypstEngine::launch() const {
  return launcher_(WorkerLaunch{{setup_.node.string(), setup_.worker_script.string()}, worker_environment(setup_)});
}

Typeset KeptAliveTypstEngine::typeset(const TypesetRequest& request) {
  const std::string framed = encode_worker_request(request);
  // The deadline is set once, before any launch, so starting a worker and a second attempt both
  // spend the same allowance.
  const Deadline deadline = std::chrono::steady_clock::now() + setup_.answer_timeout;

  // Trying the lock instead of waiting keeps a second report from queueing behind a slow one. Its
  // own worker is local to the branch below and goes away on return.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) {
    auto own = launch();
    if (!own) return std::unexpected(engine_failure(own.error()));
    auto ran = run_on(**own, framed, deadline);
    if (!ran) {
      (*own)->kill();
      return std::unexpected(engine_failure(ran.error().reason));
    }
    return *ran;
  }

  // A worker that ended since the last report (idle) is started again; so is one that ends
  // just as this report reaches it, once.
  for (int attempt = 0;; ++attempt) {
    if (!worker_ || !worker_->running()) {
      auto started = launch();
      if (!started) return std::unexpected(engine_failure(started.error()));
      worker_ = std::move(*started);
    }
    auto ran = run_on(*worker_, framed, deadline);
    // A report that failed to typeset also returns here, and the worker stays for the next one.
    if (ran) return *ran;
    // After a broken exchange, leftover bytes could be read as the next report's answer, so the
    // worker is dropped before either a retry or an error.
    worker_->kill();
    worker_.reset();
    utils::log_line("[Pdf] The report worker failed: " + ran.error().reason);
    // A retry needs all three: first attempt, no answer begun, time left. Otherwise the channel's
    // reason becomes the engine failure.
    if (attempt > 0 || !ran.error().before_answer || std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(engine_failure(ran.error().reason));
  }
}

}  // namespace palox::pdf
