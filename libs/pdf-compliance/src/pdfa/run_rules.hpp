// The rules the validation run carries itself rather than calling a rule
// function of the check module: output intents, annotation actions, device
// colour spaces without an intent, string lengths in page content, page
// boxes, marking, embedded and associated files, and the follow-ups that
// sum up what the optional-content and extension-schema rules found.
// Library-internal; run.cpp puts each at its step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"
#include "pdfa/run.hpp"

namespace pdf_compliance::pdfa {

// The page boxes the pages use, at most one finding: each page's effective
// /CropBox (its own, else the nearest page-tree node's) and its own
// /TrimBox, /BleedBox and /ArtBox, which are not inherited.
void check_boundary_sizes_raw(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// The longest string of a page's decoded content, measured until it
// exceeds `limit`: true as soon as one does.
bool content_has_string_over(std::span<const std::uint8_t> content, std::size_t limit);

// How many bytes of `data` one zlib stream occupies; none when it does not
// decode to its end or consumes nothing. The decoded bytes go into a fixed
// scratch buffer and are dropped, so memory stays bounded whatever they
// inflate to.
std::optional<std::size_t> zlib_consumed(std::span<const std::uint8_t> data);

namespace rules {

void output_intents(Run& run);
void device_spaces_without_intent(Run& run);
void string_lengths(Run& run);
void non_widget_additional_actions(Run& run);
// After the optional-content rule, which appended from `first` on.
void optional_content_follow_up(Run& run, std::size_t first);
// After the extension-schema rule, which appended from `first` on.
void extension_schema_follow_up(Run& run, std::size_t first);
void marking(Run& run);
void embedded_files_part1(Run& run);
void associated_files_part3(Run& run);

}  // namespace rules

}  // namespace pdf_compliance::pdfa
