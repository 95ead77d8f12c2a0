// The image codecs behind the PDF filters' decoder hooks.
#pragma once

namespace folivane_lib {

// Installs every image decoder this build has into the filters of both
// object models. Runs once per process, whoever calls first; later calls do
// nothing. The open document calls it before its first open; programs that
// decode streams without an open document call it at start.
void install_image_decoders();

// Puts the annotation library's appearance writer behind the page
// interpreter's hook for annotations without an appearance, and the forms
// library's behind the one for field widgets without one, so pages (and
// their thumbnails) show them as other readers do. Called with the image decoders, at the same
// places; idempotent.
void install_annotation_appearances();

// Puts the XFA library's flatten cache behind the engine's flattener hook,
// so XFA documents render and print as their laid-out static copy. Called
// with the image decoders, at the same places; idempotent.
void install_xfa_flattener();

// Puts the sandboxed JavaScript runtime behind XFA form sessions, so that a
// commit runs the form's own scripts once the user allowed them (a session
// asks for a runtime only then). Called once at start-up; idempotent.
void install_xfa_script_runtime();

}  // namespace folivane_lib
