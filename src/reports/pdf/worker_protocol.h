#pragma once
// What the report worker (typst-worker.cjs) is sent and answers: a JSON header line followed
// by raw bytes (the virtual files in a request, the PDF in an answer), so nothing large is
// Base64-coded or parsed as JSON on either side.
#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "reports/pdf/node_typst_engine.h"
#include "reports/pdf/typst_engine.h"

namespace palox::pdf {

std::string encode_worker_request(const TypesetRequest& request);

// The answer's header: either a failure (no bytes follow) or the number of PDF bytes that follow.
struct AnswerHeader {
  std::size_t pdf_size = 0;
  TypesetStats stats;
};
std::expected<AnswerHeader, TypesetFailure> read_answer_header(std::string_view line, std::string_view context);

TypesetFailure engine_failure(std::string reason);

// The environment the worker runs in: only the report's fonts, the compiler package, the idle time.
std::map<std::string, std::string> worker_environment(const NodeWorkerSetup& setup);

}  // namespace palox::pdf
