/*
 * Sets up the PDF report command once at registration and runs it on each call. The engine, the
 * file opener and a context with template, icon, fonts and download folder are built up front and
 * shared by all calls. The command body copies that context, adds a callback for the calling
 * window, and passes it on with the arguments to generate_pdf_report().
 */
#include "pdf/pdf_commands.h"

#include <memory>

#include "pdf/node_typst_engine.h"
#include "pdf/pdf_report.h"
#include "pdf/report_resources.h"

namespace palox::pdf {

void register_pdf_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  const ReportFiles files = report_files(default_report_dir());
  auto engine = std::make_shared<KeptAliveTypstEngine>(
      NodeWorkerSetup{"node", files.worker_script, files.fontconfig_file, files.node_modules});
  auto opener = std::make_shared<XdgFileOpener>();
  auto context = std::make_shared<PdfReportContext>();
  // The context holds raw pointers; the command body captures both shared_ptrs so that engine and
  // opener live as long as the registered command.
  context->engine = engine.get();
  context->opener = opener.get();
  const std::filesystem::path downloads = services.paths.downloads;
  // An empty download path is reported only when a report asks for the folder, so registration
  // itself does not fail over it.
  context->downloads = [downloads]() -> std::expected<std::filesystem::path, std::string> {
    if (downloads.empty()) return std::unexpected(std::string("unknown path"));
    return downloads;
  };
  context->local_now = local_time_now;
  context->template_text = embedded_template();
  context->icon = embedded_icon();
  context->fonts = files.fonts;

  auto shell = services.shell;
  registry.set_body("generate_pdf_report", [engine, opener, context, shell](const commands::CommandArgs& args,
                                                                            const commands::CallContext& call) -> commands::CommandResult {
    // A copy per call keeps one call's window out of another's, as the shared context is never
    // changed after registration.
    PdfReportContext this_call = *context;
    // The report still succeeds; the page hears that its viewer did not open.
    const std::string window = call.window.empty() ? "main" : call.window;
    this_call.open_failed = [shell, window](const std::string& file_name, const std::string& warning) {
      shell->with([&](shell::Shell& s) {
        s.emit_to(window, "pdf:open-failed", commands::Json{{"filename", file_name}, {"warning", warning}});
      });
    };
    auto name = generate_pdf_report(args.object("payload"), args.object("images"), args.text("sessionName"), this_call);
    if (!name) return std::unexpected(name.error());
    return commands::Json(*name);
  });
}

}  // namespace palox::pdf
