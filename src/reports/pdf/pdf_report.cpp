/*
 * Turns the command's JSON arguments into a PDF saved in Downloads and opened. Arguments are read
 * first, then the folder and file name are settled, and only then are images decoded and the
 * engine run, so the cheap failures come before the costly step. The PDF is written before the
 * opener is called, and a failure to open leaves it in place. Engine, opener, clock and folder all
 * come from the context, whose pointers must be set.
 */
#include "reports/pdf/pdf_report.h"

#include "shell/commands/command_args.h"
#include "reports/pdf/report_inputs.h"
#include "reports/base64.h"
#include "utils/new_file.h"
#include "utils/file_name.h"
#include "utils/log.h"

namespace palox::pdf {
namespace {

constexpr std::string_view kCommand = "generate_pdf_report";
constexpr std::string_view kPngPrefix = "data:image/png;base64,";

}  // namespace

std::string saved_file_token(std::string_view file_name) { return " [saved:" + std::string(file_name) + "]"; }

utils::Result<Bytes> decode_image_data_url(std::string_view text) {
  // Only the PNG prefix is removed. With another media type the prefix stays and its colon makes
  // the strict decoder fail. Offsets in the decoder's reason count from after the removed prefix.
  if (text.starts_with(kPngPrefix)) text.remove_prefix(kPngPrefix.size());
  auto bytes = reports::decode_base64(text);
  if (!bytes) return std::unexpected("Failed to decode image: " + bytes.error());
  return bytes;
}

std::string report_file_name(std::string_view session_name, const std::tm& local) {
  // The stamp takes 15 characters for a four-digit year, well within the buffer.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return utils::trim_white_space(utils::sanitize_file_stem(session_name)) + "-report-" + stamp + ".pdf";
}

std::tm local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct, whereas localtime shares one static buffer between
  // threads.
  localtime_r(&now, &local);
  return local;
}

utils::Result<ReportArgs> read_report_args(const nlohmann::json& payload, const nlohmann::json& images) {
  // The payload is checked first, so when both arguments are bad the error names the payload.
  auto payload_read = reports::read_report_payload(payload);
  if (!payload_read) return std::unexpected(commands::invalid_args_text(kCommand, "payload", payload_read.error()));
  auto images_read = reports::read_report_images(images);
  if (!images_read) return std::unexpected(commands::invalid_args_text(kCommand, "images", images_read.error()));
  return ReportArgs{std::move(*payload_read), std::move(*images_read)};
}

utils::Result<TypesetRequest> prepare_typeset_request(ReportArgs args, const PdfReportContext& context) {
  // The flags must be set before the inputs are written to JSON below, or the template would see
  // the values the caller sent.
  set_image_flags(args.payload, args.images);
  TypesetRequest request;
  for (const auto& slot : reports::image_slots(args.images)) {
    // An absent image is skipped, but one that is present and cannot be decoded fails the whole
    // report.
    if (!slot.text->has_value()) continue;
    PALOX_TRY_ASSIGN(auto bytes, decode_image_data_url(**slot.text));
    request.files.push_back({std::string(slot.file_name), std::move(bytes)});
  }
  // The icon is added to every request, whether or not the report has images.
  request.files.push_back({"app-icon.png", Bytes(context.icon.begin(), context.icon.end())});
  request.template_text = std::string(context.template_text);
  request.fonts = context.fonts;
  request.inputs_json = build_report_inputs(args.payload).dump();
  return request;
}

utils::Result<std::string> generate_pdf_report(const nlohmann::json& payload, const nlohmann::json& images,
                                               const std::string& session_name, const PdfReportContext& context) {
  PALOX_TRY_ASSIGN(auto args, read_report_args(payload, images));
  auto downloads = context.downloads();
  // The name is built once and kept, so the time in it is that of the request and not of the
  // finished typesetting.
  if (!downloads) return std::unexpected("Failed to get Downloads directory: " + downloads.error());
  // Named before typesetting, so that a name the file system cannot hold fails at once.
  const std::string wanted = report_file_name(session_name, context.local_now());
  if (auto fits = utils::check_file_name_length(wanted); !fits)
    return std::unexpected("Failed to write PDF to Downloads: " + fits.error());

  Bytes pdf;
  {
    // The engine's inputs, files and fonts live only inside this block.
    PALOX_TRY_ASSIGN(auto request, prepare_typeset_request(std::move(args), context));
    auto typeset = context.engine->typeset(request);
    if (!typeset) return std::unexpected(failure_text(typeset.error()));
    // Only the PDF is moved out; the request with its decoded images is freed before the file is
    // written.
    pdf = std::move(typeset->pdf);
  }

  auto name = utils::write_new_file(*downloads, wanted, pdf);
  if (!name) return std::unexpected("Failed to write PDF to Downloads: " + name.error());
  // The path uses the name that was written, which may differ from the wanted one when that was
  // taken.
  if (auto opened = context.opener->open(*downloads / *name); !opened) {
    // The launcher's own output is for the log; the page needs the saved file's name.
    utils::log_line("[PdfReport] " + *name + " was saved to Downloads, but no program opened it: " + opened.error());
    return std::unexpected("Failed to open PDF: " + opened.error() + saved_file_token(*name));
  }
  return name;
}

}  // namespace palox::pdf
