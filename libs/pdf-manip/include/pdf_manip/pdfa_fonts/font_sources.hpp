// Where the conversion finds a program for a font that has none: the
// built-in program of a standard font, a built-in substitute face, or a font
// file installed on this machine, chosen by the font's BaseFont name.
//
// The machine's font folders are listed once per conversion (FontLookup)
// and the count of installed faces that stood in for standard fonts lives
// there too, so two conversions on two threads neither walk the disk for
// every font nor read each other's counts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folivane_objkit/object.hpp"
#include "folivane_support/coded_text.hpp"

namespace pdf_manip::pdfa_fonts {

// The FontDescriptor key a program goes under and, for FontFile3, the
// stream's /Subtype.
struct FontFileKind {
    std::string_view key;                     // "FontFile", "FontFile2" or "FontFile3"
    std::optional<std::string_view> subtype;  // "Type1C", "CIDFontType0C" or "OpenType"

    friend bool operator==(const FontFileKind&, const FontFileKind&) = default;
};

// System font files are read up to this size; a larger file is no font a
// document should carry.
inline constexpr std::size_t MAX_SYSTEM_FONT_BYTES = 64u << 20;

struct FontSource {
    struct BuiltinStandard {
        // The standard font's PostScript name ("Helvetica", "ZapfDingbats").
        std::string_view name;
    };
    struct BuiltinFace {
        std::string_view file_name;
        std::span<const std::uint8_t> data;
    };
    struct SystemFile {
        std::string path;
        // The face of a collection to embed; without it, the face the
        // font's name chooses.
        std::optional<std::size_t> face = std::nullopt;
    };
    std::variant<BuiltinStandard, BuiltinFace, SystemFile> value;

    // A copy of the program; none when a system file cannot be read, is
    // no regular file or is larger than MAX_SYSTEM_FONT_BYTES.
    std::optional<folivane_objkit::object::Bytes> bytes() const;
    // Decided by the program's first bytes where they tell ("OTTO", "true",
    // 00 01 00 00, a collection by its first face), else by the extension.
    FontFileKind font_file_kind(std::span<const std::uint8_t> data) const;
    // "<bundled Helvetica>", "<bundled LiberationSans-Bold.ttf>", or the path
    // (with " (face N)" for a face of a collection).
    std::string describe() const;
    // The same text with its code and values, for the interface's words.
    folivane_support::text::CodedText describe_coded() const;

    // The built-in program of the standard font `name` names
    // (StandardFont::from_base_font), when it names one.
    static std::optional<FontSource> standard(std::string_view name);
    // The built-in substitute face of that file name, when there is one.
    static std::optional<FontSource> builtin_face(std::string_view file_name);
};

// The candidate files of a standard-14 name or alias (exact, case-sensitive,
// subset prefix already dropped); empty for any other name.
std::span<const std::string_view> standard14_candidates(std::string_view name);

// One of the 14 standard names for any font name, from the words in it.
std::string heuristic_standard14_key(std::string_view name);

// The file named `file_name` (ASCII case ignored) in `folder` or up to three
// levels below it, in the order the folders list; the first one met.
std::optional<std::string> find_font_recursive_depth(const std::string& folder, std::string_view file_name, int depth);

// The machine's font folders in search order, "~" taken from `home` (the
// empty text when none).
std::vector<std::string> system_font_folders(std::optional<std::string_view> home);

// The font lookup of one conversion.
class FontLookup {
public:
    // `folders` in search order; `candidate_root` is put in front of the
    // fixed candidate paths of the standard names (empty: the machine's own).
    explicit FontLookup(std::vector<std::string> folders, bool log_fallback = false, std::string candidate_root = {});
    // The machine's folders, HOME read now.
    static FontLookup for_this_machine(bool log_fallback);

    // The standard font the name names, a built-in face of its candidates,
    // an installed file named after it that may be embedded, else the
    // standard font its words suggest.
    std::optional<FontSource> find_font_source(std::string_view base_font);
    std::optional<std::string> find_system_font(std::string_view base_font);
    // Only the folders' files named after the font (Name.ttf, Name.otf …),
    // without the standard-name candidates and the family heuristic.
    std::optional<std::string> find_font_file_named(std::string_view base_font);
    std::optional<std::string> standard14_system_path(std::string_view name);
    std::optional<std::string> heuristic_font_match(std::string_view name);

    // An installed face stands in for a font: counted and, when asked, logged.
    void count_system_font_fallback(std::string_view path);
    // Times an installed face stood in for a font.
    std::uint64_t system_font_fallbacks() const { return fallbacks_; }
    void reset_system_font_fallbacks() { fallbacks_ = 0; }
    // Folder walks made so far (each folder is walked at most once).
    std::size_t folder_walks() const { return walks_; }

private:
    // Whether an installed file opens as one TrueType or OpenType face whose
    // licence lets it be embedded.
    static bool embeddable_file(const std::string& path);
    // The first file of each lower-case name below the folder, depth 3.
    const std::map<std::string, std::string, std::less<>>& index_of(std::size_t folder);

    std::vector<std::string> folders_;
    bool log_fallback_ = false;
    std::string candidate_root_;
    std::vector<std::optional<std::map<std::string, std::string, std::less<>>>> indexes_;
    std::uint64_t fallbacks_ = 0;
    std::size_t walks_ = 0;
};

}  // namespace pdf_manip::pdfa_fonts
