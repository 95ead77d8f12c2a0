// The identification and file rules the run carries itself rather than
// calling a rule function. Library-internal.
#pragma once

#include <string_view>

#include "pdfa/run.hpp"

namespace pdf_compliance::pdfa::rules {

// The tag of the metadata findings: "6.7.2", "6.6.2.1" in parts 2 and 3,
// "6.5.2" in part 4.
std::string_view metadata_tag(std::uint8_t part);
// The tag of the identification findings: "6.7.11", "6.6.4" in parts 2 and
// 3, "6.5.2" in part 4.
std::string_view identification_tag(std::uint8_t part);

inline constexpr std::string_view NO_XMP_METADATA = "No XMP metadata stream in catalog";
inline constexpr std::string_view ENCRYPTED = "Document is encrypted; PDF/A forbids encryption";
inline constexpr std::string_view ENCRYPTION_TAG = "6.1.1";

// Rule 1, part 1: the catalog's metadata stream must not carry /Filter.
void metadata_stream_filter(Run& run);
// Rules 2 to 6: a packet must exist, claim a part, and claim the level's
// part and conformance letter (compared exactly).
void identification_claim(Run& run);
// Rule 9: no encryption.
void encryption(Run& run);

}  // namespace pdf_compliance::pdfa::rules
