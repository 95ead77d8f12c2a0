// The text a host's file dialog answers with, read as a dialog result: a
// URL when it begins with a scheme ("file:///home/a.pdf"), else a path.
#pragma once

#include <string>
#include <string_view>

#include "folivane_lib/doc_helpers.hpp"

namespace folivane_lib {

DialogResult dialog_result_of(std::string_view answer);

// The reason of a failed dialog_path_to_string, without its
// "Invalid dialog path: " head, for callers that name the path otherwise
// ("Invalid picture path: …").
std::string dialog_path_failure_reason(std::string_view failure);

}  // namespace folivane_lib
