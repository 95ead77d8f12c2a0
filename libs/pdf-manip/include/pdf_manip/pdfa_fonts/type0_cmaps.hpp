// What the font steps know of a Type0 font's CMap: its name, whether it is
// Identity, Unicode or EUC-style, whether the program can read it, the CID
// ranges of the predefined CMap files installed with the system's CMap data,
// and how many Type0 fonts share one CIDFont. Nothing here changes the
// document or reports an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/cmap_codes.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;

// Codes low..high map to CIDs first_cid, first_cid + 1, ...
struct CmapCidRange {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    std::uint16_t first_cid = 0;

    friend bool operator==(const CmapCidRange&, const CmapCidRange&) = default;
};
using CmapCidRanges = std::vector<CmapCidRange>;

// A CMap file larger than this is not read: no published CMap comes near
// (the largest is about 200 KB), and the bytes end up in documents.
inline constexpr std::size_t CMAP_FILE_LIMIT = 1 << 20;

// The folders predefined CMap files are looked up in, in order: the data
// folder the built-in CMap bundle is made from (fixed when the program is
// configured, a system folder), then Debian's two symbolic-link trees.
std::vector<std::filesystem::path> default_cmap_folders();

// CMap files found by name, read once per conversion. A name is one file
// name: an empty name, "." or "..", or one holding "/" or a zero byte is
// never looked up. Each folder is tried for folder/name, then (when asked)
// for folder/sub/name in each of its sub-folders, one level deep, in name
// order; only regular files up to CMAP_FILE_LIMIT bytes are read.
class CMapFiles {
public:
    explicit CMapFiles(std::vector<std::filesystem::path> folders = default_cmap_folders());

    // The file's bytes, valid while this object lives; null when none.
    const Bytes* find(std::string_view name, bool search_subfolders = true);
    const std::vector<std::filesystem::path>& folders() const { return folders_; }

private:
    std::vector<std::filesystem::path> folders_;
    std::map<std::string, std::optional<Bytes>, std::less<>> found_;
};

// CMap text cut at white space (the Unicode White_Space set).
std::vector<std::string_view> split_cmap_words(std::string_view text);

// Whether a CMap name may be used as one file name.
bool is_safe_cmap_file_name(std::string_view name);

std::optional<Bytes> find_predefined_cmap_file(std::string_view name, CMapFiles& files);
std::optional<Bytes> find_predefined_cmap_file(std::string_view name);

// The cidrange and notdefrange lines of a CMap text, sorted by low code;
// none when the text is no UTF-8, has no such line, or one range line is
// malformed (lines with values beyond 16 bits are only skipped).
std::optional<CmapCidRanges> parse_predefined_cmap_cid_ranges(std::span<const std::uint8_t> bytes);
// The ranges of the installed CMap `name`, with those of the CMaps it
// builds on by usecmap for the codes it does not map itself.
std::optional<CmapCidRanges> load_all_cmap_cidranges(std::string_view name, CMapFiles& files);
// The same for Unicode (UCS-2 or UTF-16) CMap names only.
std::optional<CmapCidRanges> load_predefined_unicode_cmap_ranges(std::string_view name, CMapFiles& files);

// Name tests, ASCII case folded.
bool is_identity_type0_cmap(std::string_view name);
bool is_unicode_predefined_type0_cmap(std::string_view name);
bool is_euc_style_cmap(std::string_view name);

// The codes whose CID (by the first range in list order that holds the
// code) is among the valid CIDs, in ascending order (one list, not a node
// per code: a UCS-2 CMap gives tens of thousands). Look a code up with
// std::ranges::binary_search.
std::vector<std::uint16_t> build_valid_codes_from_cmap_ranges(const CmapCidRanges& ranges,
                                                              const std::set<std::uint16_t>& valid_cids);
// The first code, in list order, that maps to the CID.
std::optional<std::uint16_t> cmap_first_code_for_cid(const CmapCidRanges& ranges, std::uint16_t cid);

// The /Encoding name (directly or one reference away); none for an
// embedded CMap.
std::optional<std::string> predefined_type0_cmap_name(const Document& document, const Dictionary& font);
// The same, an embedded CMap giving its /CMapName.
std::optional<std::string> resolve_type0_cmap_name(const Document& document, const Dictionary& font);
// Whether the font names a predefined CMap the program cannot read codes
// through (only Identity, and Unicode or EUC-style CMaps with a file on
// disk, can be read).
bool type0_cmap_is_unreadable(const Document& document, const Dictionary& font, CMapFiles& files);
// The code-to-CID map of the font's encoding: one of the built-in CMaps by
// name, or the embedded CMap stream (whose usecmap is never resolved).
// None for Identity and for anything else.
std::optional<cmap_codes::CodeCidMap> type0_encoding_table(const Document& document, const Dictionary& font);
// The number of Type0 font objects whose first descendant is the CIDFont.
std::size_t type0_parents_of(const Document& document, ObjectId cid_font);

}  // namespace pdf_manip::pdfa_fonts
