/*
 * Wires the "generate_pdf_report" command to its engine, opener and resources. The engine's files
 * are searched for once, at registration, and the outcome is fixed from then on. If they are not
 * found the command is still registered, with an engine built from the reason, so the search's
 * error is also kept for callers.
 */
#include "reports/pdf/pdf_commands.h"

#include <cstdlib>
#include <memory>

#include "platform/paths.h"
#include "reports/pdf/node_typst_engine.h"
#include "reports/pdf/pdf_report.h"
#include "reports/pdf/report_resources.h"
#include "utils/log.h"
#include "utils/result.h"

namespace palox::pdf {

void register_pdf_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  const char* path_env = std::getenv("PATH");
  const auto found = find_report_files(report_places(executable_dir(), checkout_node_modules()), path_env ? path_env : "");
  std::shared_ptr<TypstEngine> engine;
  ReportFiles files;
  if (found) {
    files = *found;
    // The two timeouts are left out and keep their defaults: three minutes idle, two minutes for
    // an answer.
    engine = std::make_shared<KeptAliveTypstEngine>(
        NodeWorkerSetup{files.node, files.worker_script, files.fontconfig_file, files.node_modules});
  } else {
    utils::log_line("[Pdf] PDF reports cannot be made: " + found.error());
    engine = std::make_shared<UnavailableTypstEngine>(found.error());
  }
  auto opener = std::make_shared<reports::CheckedXdgFileOpener>();
  auto context = std::make_shared<PdfReportContext>();
  // The context holds bare pointers. The command body below captures both shared pointers beside
  // it, which keeps the engine and opener alive as long as the body.
  context->engine = engine.get();
  context->opener = opener.get();
  const std::filesystem::path downloads = services.paths.downloads;
  // The folder's path is copied, so the body does not depend on the services object, and the
  // folder is made ready at each report instead of once here.
  context->downloads = [downloads]() -> utils::Result<std::filesystem::path> {
    return platform::ready_downloads(downloads);
  };
  context->local_now = local_time_now;
  context->template_text = embedded_template();
  context->icon = embedded_icon();
  context->fonts = files.fonts;

  registry.set_body("generate_pdf_report",
                    [engine, opener, context](const commands::CommandArgs& args,
                                                     const commands::CallContext&) -> commands::CommandResult {
                      PALOX_TRY_ASSIGN(auto name, generate_pdf_report(args.object("payload"), args.object("images"),
                                                                      args.text("sessionName"), *context));
                      return commands::Json(name);
                    });
}

}  // namespace palox::pdf
