// The synchronous commands on the open document: page organisation and
// splitting, compression, passwords, metadata removal, attachments and
// layers, image export, web links, page text, search, outline, annotations,
// the watermark and signing, the images a page draws, the embedded e-invoice. Each takes the managed AppState.
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

void register_page_commands(Dispatcher& dispatcher);
void register_compress_commands(Dispatcher& dispatcher);
void register_password_commands(Dispatcher& dispatcher);
void register_redaction_commands(Dispatcher& dispatcher);
void register_attachment_commands(Dispatcher& dispatcher);
void register_image_export_commands(Dispatcher& dispatcher);
void register_form_commands(Dispatcher& dispatcher);
void register_page_reading_commands(Dispatcher& dispatcher);
void register_markup_commands(Dispatcher& dispatcher);
void register_sign_commands(Dispatcher& dispatcher);
void register_annotation_commands(Dispatcher& dispatcher);
void register_page_image_commands(Dispatcher& dispatcher);
void register_invoice_commands(Dispatcher& dispatcher);

// All of the above.
void register_document_commands(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
