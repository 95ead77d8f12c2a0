// The flattener's trace switch, the one flattening service the script
// driver reads: whether it keeps a lifecycle trace of the scripts it ran.
#pragma once

namespace pdf_xfa::flatten_trace {

// "XFA_FLATTEN_TRACE" is set, not empty and not "0"; read at every call.
bool enabled();

}  // namespace pdf_xfa::flatten_trace
