// The image codecs behind the PDF filters' decoder hooks.
#pragma once

namespace folivane_lib {

// Installs every image decoder this build has into the filters of both
// object models. Runs once per process, whoever calls first; later calls do
// nothing. The open document calls it before its first open; programs that
// decode streams without an open document call it at start.
void install_image_decoders();

}  // namespace folivane_lib
