// Trimming as every XFA reader does it: Unicode White_Space at the ends of
// UTF-8 text (bytes that are not well-formed UTF-8 are never white space).
#pragma once

#include <string_view>

namespace pdf_xfa::text {

std::string_view trim_unicode_ws(std::string_view text);
std::string_view trim_start_unicode_ws(std::string_view text);
std::string_view trim_end_unicode_ws(std::string_view text);

}  // namespace pdf_xfa::text
