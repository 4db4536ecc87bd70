#pragma once
// generate_pdf_report: payload, images and session name in; a PDF in Downloads, opened.
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "reports/pdf/file_opener.h"
#include "reports/pdf/typst_engine.h"
#include "reports/report_images.h"
#include "reports/report_payload.h"
#include "utils/result.h"

namespace palox::pdf {

struct PdfReportContext {
  TypstEngine* engine = nullptr;
  FileOpener* opener = nullptr;
  std::function<utils::Result<std::filesystem::path>()> downloads;
  std::function<std::tm()> local_now;
  std::string_view template_text;
  std::span<const std::uint8_t> icon;
  std::vector<std::filesystem::path> fonts;
};

// "data:image/png;base64," removed when present, the rest strict Base64;
// "Failed to decode image: " + the decoder's reason.
utils::Result<Bytes> decode_image_data_url(std::string_view text);

// " [saved:NAME]": ends the text of a report that was written but not opened, so that the page
// can name the file. A sanitised name holds no brackets.
std::string saved_file_token(std::string_view file_name);

// Stem (sanitised, trimmed) + "-report-" + YYYYmmdd_HHMMSS + ".pdf".
std::string report_file_name(std::string_view session_name, const std::tm& local);

struct ReportArgs {
  reports::ReportPayload payload;
  reports::ReportImages images;
};
// Reads `payload`, then `images`; errors come wrapped as the command layer's argument errors.
utils::Result<ReportArgs> read_report_args(const nlohmann::json& payload, const nlohmann::json& images);

// Sets the image flags, decodes the images and builds what the engine gets.
utils::Result<TypesetRequest> prepare_typeset_request(ReportArgs args, const PdfReportContext& context);

// The whole command; answers the bare file name. The file is always a new one: a taken name
// (a report of the same second, a planted link) gives "<name>-2.pdf" and so on, and a name
// too long for the file system fails before anything is typeset. The report goes to Downloads
// only, never into the saved-report store. A file that the viewer does not open fails with
// "Failed to open PDF: …" and the file's name as saved_file_token; the file stays.
utils::Result<std::string> generate_pdf_report(const nlohmann::json& payload, const nlohmann::json& images,
                                               const std::string& session_name, const PdfReportContext& context);

std::tm local_time_now();

}  // namespace palox::pdf
