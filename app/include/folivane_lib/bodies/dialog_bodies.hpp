// The file-dialog commands: pick a PDF, pick a picture, save the document
// under a new name (as it is, or as an unsigned copy). The dialog runs on
// the main thread while the command's worker waits holding no lock.
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::bodies {

void pick_pdf_dialog(commands::Call& call);
void pick_image_dialog(commands::Call& call);
void save_pdf_as_dialog(commands::Call& call);
void save_unsigned_copy_as_dialog(commands::Call& call);

void register_dialog_bodies(commands::Dispatcher& dispatcher);

}  // namespace folivane_lib::bodies
