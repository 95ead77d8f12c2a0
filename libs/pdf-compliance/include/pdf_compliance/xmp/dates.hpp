// XMP date texts and the comparison of document-information values with
// their XMP counterparts. Texts are trimmed of Unicode white space where
// said; positions are byte positions in the trimmed text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pdf_compliance::xmp {

// YYYY, YYYY-MM, YYYY-MM-DD or YYYY-MM-DDThh... (the rest unparsed but for
// "Z+" or "Z-", which make it invalid); month 1 to 12, day 1 to 31 whatever
// the month.
bool is_valid_iso8601(std::string_view text);

// Minutes east of UTC: 0 after a final "Z"; otherwise the last "+" or "-"
// from position 16 on, followed by hours[:minutes], each a signed decimal
// (a piece that does not read counts 0). None for texts shorter than 17
// bytes or without such a sign.
std::optional<std::int64_t> parse_xmp_tz_offset_minutes(std::string_view text);

// Whether the digits after the first ".", when it stands at position 18 or
// later, hold one other than 0.
bool xmp_has_nonzero_fractional_seconds(std::string_view text);

// The first 14 digits (YYYYMMDDhhmmss) of the trimmed text, offset digits
// beyond them dropped; none with fewer than 8.
std::optional<std::string> xmp_date_to_comparable(std::string_view text);

// Whether two comparable forms agree over the length of the shorter one.
bool dates_match(std::string_view a, std::string_view b);

// Whether an information text (trailing white space dropped, leading kept)
// equals the trimmed XMP text, as it stands or entity-decoded.
bool values_match(std::string_view info, std::string_view xmp);

}  // namespace pdf_compliance::xmp
