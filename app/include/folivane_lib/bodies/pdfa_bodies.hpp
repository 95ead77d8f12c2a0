// The PDF/A check of the open document.
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::bodies {

// "validate_pdfa": the open document against the PDF/A level its XMP
// metadata claims, PDF/A-2b when it claims none. The document lock is held
// only to take the shared read-only engine view; the validation, which
// takes seconds on a long document, runs on a worker, so the window keeps
// drawing meanwhile.
void validate_pdfa(commands::Call& call);

void register_pdfa_bodies(commands::Dispatcher& dispatcher);

}  // namespace folivane_lib::bodies
