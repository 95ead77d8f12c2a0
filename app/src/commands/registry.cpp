/*
 * Fills one Dispatcher with the command table, tying each command name to the function that
 * answers it. Some names are bound here directly to functions in bodies, and the rest are added by
 * registrars that receive the same dispatcher and call register_handler themselves. Nothing is
 * opened, rendered or signed during this pass; a handler does its work when its command is called.
 */
#include "folivane_lib/commands/registry.hpp"

#include "folivane_lib/bodies/attachment_bodies.hpp"
#include "folivane_lib/bodies/dialog_bodies.hpp"
#include "folivane_lib/bodies/export_bodies.hpp"
#include "folivane_lib/bodies/form_script_bodies.hpp"
#include "folivane_lib/bodies/ocr_body.hpp"
#include "folivane_lib/bodies/open.hpp"
#include "folivane_lib/bodies/pdfa_bodies.hpp"
#include "folivane_lib/bodies/print_bodies.hpp"
#include "folivane_lib/bodies/render.hpp"
#include "folivane_lib/bodies/text_reads.hpp"
#include "folivane_lib/bodies/text_search.hpp"
#include "folivane_lib/commands/diagnostics_commands.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/environment_command.hpp"
#include "folivane_lib/commands/history_commands.hpp"
#include "folivane_lib/commands/liveness_commands.hpp"
#include "folivane_lib/commands/ocr_commands.hpp"
#include "folivane_lib/commands/read_aloud_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/commands/shell_commands.hpp"
#include "folivane_lib/commands/signature_font_commands.hpp"
#include "folivane_lib/open_document_text_edit.hpp"
#include "folivane_lib/script_consent.hpp"

namespace folivane_lib::commands {

// Handlers such as save_pdf and close_session look up their managed state through the call's
// dispatcher when they run, not while they are registered. The dispatcher passed in is therefore
// the one that must also carry that state by the time commands arrive.
void register_all(Dispatcher& dispatcher) {
    register_history_commands(dispatcher);
    register_environment_command(dispatcher);
    // These string literals are the names callers use, so renaming one breaks its callers without
    // any compile error.
    dispatcher.register_handler("open_pdf", bodies::open_pdf);
    dispatcher.register_handler("render_page", bodies::render_page_body);
    dispatcher.register_handler("render_thumbnail", bodies::render_thumbnail_body);
    dispatcher.register_handler("render_page_raw", bodies::render_page_raw);
    dispatcher.register_handler("render_thumbnail_raw", bodies::render_thumbnail_raw);
    dispatcher.register_handler("get_page_text_spans", bodies::get_page_text_spans);
    dispatcher.register_handler("get_page_text_blocks", bodies::get_page_text_blocks);
    dispatcher.register_handler("find_text_occurrences", bodies::find_text_occurrences);
    dispatcher.register_handler("count_page_characters", bodies::count_page_characters);
    dispatcher.register_handler("list_system_fonts", bodies::list_system_fonts);
    // From here on the command names live inside each registrar. To find who answers a name that
    // is absent here, search for its register_handler call.
    pdf_session::register_text_edit_commands(dispatcher);
    bodies::register_dialog_bodies(dispatcher);
    bodies::register_print_bodies(dispatcher);
    bodies::register_pdfa_bodies(dispatcher);
    bodies::register_export_bodies(dispatcher);
    bodies::register_form_script_bodies(dispatcher);
    script_consent::register_commands(dispatcher);
    bodies::register_attachment_bodies(dispatcher);
    bodies::register_ocr_body(dispatcher);
    register_document_commands(dispatcher);
    register_session_commands(dispatcher);
    register_ocr_commands(dispatcher);
    register_read_aloud_commands(dispatcher);
    register_liveness_commands(dispatcher);
    register_diagnostics_commands(dispatcher);
    register_close_commands(dispatcher);
    register_tab_commands(dispatcher);
    register_signature_font_commands(dispatcher);
}

}  // namespace folivane_lib::commands
