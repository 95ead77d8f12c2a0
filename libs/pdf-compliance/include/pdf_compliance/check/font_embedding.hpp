// Whether the fonts a document draws carry a usable embedded program: the
// basic presence rule, the deep rule that looks at the program's bytes and
// at the descendants of composite fonts, the CIDFontType2 rule (map and
// TrueType program), and PDF/A-1's ban of OpenType font files.
//
// A font that is only ever shown with text rendering mode 3 (invisible text,
// as OCR layers write it) draws nothing, and the embedding rules pass over
// it; a font that any visible show operator uses is judged.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::pdfa {

// "Font {} is not embedded", "... (no FontDescriptor)", "Font {} has no
// FontDescriptor; cannot verify embedding", "Font {} (CIDFont) is not
// embedded"; named by resource name.
void check_font_embedding(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::pdfa

namespace pdf_compliance::check {

// Whether the descriptor has a /FontFile, /FontFile2 or /FontFile3 stream.
bool font_has_embedding(const pdf_syntax::object::Dict& descriptor);

// Whether the descriptor's program passes the header test: no program, or
// one whose filters fail, passes; an empty or all-zero program fails, and
// so does one whose first bytes do not fit the kind its keys name.
bool font_program_header_ok(const pdf_syntax::object::Dict& descriptor);

// Whether a Type 1 program's CharStrings entries ("/name length RD <bytes>
// ND") read through to the dictionary's end: false when one breaks off, as
// in a program whose data was damaged, which readers refuse. True for a
// program without CharStrings, which is not this test's to judge. Plain,
// hexadecimal and PFB-segmented programs alike.
bool type1_charstrings_read_through(std::span<const std::uint8_t> program);

// The program test (the header, and for a Type 1 program its CharStrings
// reading through), the /FontFile3 subtype and the subset declarations of
// every drawn font and of its descendant fonts; `part` is 1 to 4.
void check_font_embedding_deep(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues);

// "CIDFont Type2 '{}' missing /CIDToGIDMap" and "... missing /FontFile2
// embedding" for each CIDFontType2 descendant.
void check_cidfont_embedding(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// At part 1, one finding per stream of the object cache whose /Subtype is
// /OpenType.
void check_font_file_subtype_cached(const ObjectCache& cache, std::uint8_t part, std::vector<ComplianceIssue>& issues);

// "Font {} /FontFile3 missing required /Subtype" when the descriptor's
// /FontFile3 stream has no /Subtype name.
void check_fontfile_subtype_match(const pdf_syntax::object::Dict& descriptor, std::string_view name, std::uint32_t page,
                                  std::vector<ComplianceIssue>& issues);

// At part 1, "Font {} /FontFile2 missing required /Length1" when the
// descriptor's /FontFile2 stream has no integer /Length1, and "Font {}
// /FontFile missing required /{}" for each of /Length1, /Length2 and
// /Length3 a /FontFile stream without /Subtype lacks: PDF/A-1 takes the font
// file dictionaries of PDF 1.4, where they are required. Other parts pass.
// The deep rule asks it of a font's own descriptor only: Preflight, the
// part-1 reference, takes a CIDFont's TrueType program without /Length1.
void check_fontfile_lengths(const pdf_syntax::object::Dict& descriptor, std::string_view name, std::uint32_t page,
                            std::uint8_t part, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
