// PDF text strings as the signature readers decode them (field names, /M).
#pragma once

#include <string>
#include <string_view>

namespace folivane_sign::string_util {

// UTF-16BE after FE FF, UTF-8 after EF BB BF, else PDFDocEncoding with every
// byte below 0x80 as itself, 0x9F as U+FFFD and 0xAD as U+00AD.
std::string pdf_string_to_string(std::string_view bytes);

}  // namespace folivane_sign::string_util
