// What a subset font declares about the glyphs it carries, judged against
// itself: a Type 1 subset's /CharSet against the glyphs of its CFF program,
// a CIDFont subset's /CIDSet against the CIDs its /W array declares one by
// one. Steps of the deep embedding rule; library-internal.
//
// By part: PDF/A-1 requires /CharSet and /CIDSet on subsets, and the
// missing declarations are reported at part 1 only; parts 2 and 3 require
// only that a declaration present be complete; part 4 does not use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check {

// Whether `name` carries a subset tag: six capitals A to Z, "+", and at
// least one byte more.
bool has_subset_tag(std::string_view name);

// The glyph names a /CharSet string declares: the string is in PDF syntax,
// so each name runs from its "/" to the next "/" or white space ("/a /b"
// and "/a/b" declare the same two names). A string that is not UTF-8
// declares nothing.
std::vector<std::string_view> charset_names(std::string_view text);

// The glyph names of bare CFF programs, by program object, so that a subset
// met on many pages is parsed once per check.
class CffNames {
public:
    // The names of glyphs 1 to count - 1 (none where a glyph has no name),
    // or none when the program cannot be decoded or parsed.
    const std::optional<std::vector<std::optional<std::string>>>& of(const pdf_syntax::object::Stream& program);

private:
    std::unordered_map<std::uint64_t, std::optional<std::vector<std::optional<std::string>>>> names_;
    std::optional<std::vector<std::optional<std::string>>> scratch_;
};

// The Type 1 subset /CharSet rule for font `font` with descriptor
// `descriptor` and reported name `name`.
void check_type1_subset_charset(const pdf_syntax::object::Dict& font, const pdf_syntax::object::Dict& descriptor,
                                std::string_view name, std::uint32_t page, std::uint8_t part, CffNames& programs,
                                std::vector<ComplianceIssue>& issues);

// The CIDFont subset /CIDSet rule for descendant `cidfont` with descriptor
// `descriptor` and reported name `name`.
void check_cidfont_subset_cidset(const pdf_syntax::object::Dict& cidfont, const pdf_syntax::object::Dict& descriptor,
                                 std::string_view name, std::uint32_t page, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues);

// Whether CID `cid` is marked in a CIDSet bitmap (most significant bit of
// the first byte for CID 0).
bool cidset_has(pdf_syntax::Bytes bitmap, std::uint32_t cid);

}  // namespace pdf_compliance::check
