// The common writer of the font steps that rename or add glyphs of a simple
// font's encoding.
#include <algorithm>
#include <map>

#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/simple_widths.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Array;

// Merges three lists into one Differences array: replacements rename codes that differences
// already hold, and additions bring in further entries. With differences 65 A and 66 B,
// replacement 66 C and addition 70 F, the array becomes 65 /A /C 70 /F. Returns false, with the
// document unchanged, when the merge is empty or the font is not a stored dictionary.
bool apply_encoding_fixes(Document& document, ObjectId font, std::string_view base_encoding,
                          std::span<const std::pair<std::uint32_t, std::string>> differences,
                          std::span<const std::pair<std::uint32_t, std::string>> replacements,
                          std::span<const std::pair<std::uint32_t, std::string>> additions,
                          std::optional<ObjectId> encoding_id) {
    std::map<std::uint32_t, std::string> replaced;
    for (const auto& [code, name] : replacements) replaced[code] = name;
    std::vector<std::pair<std::uint32_t, std::string>> merged;
    for (const auto& [code, name] : differences) {
        const auto it = replaced.find(code);
        merged.emplace_back(code, it != replaced.end() ? it->second : name);
    }
    // Only what is written has its width brought in line: a replacement for
    // a code the Differences do not hold is dropped, and its code still shows
    // the glyph it showed before.
    std::vector<std::pair<std::uint32_t, std::string>> recoded;
    for (const auto& [code, name] : replacements)
        if (std::ranges::any_of(differences, [code](const auto& entry) { return entry.first == code; }))
            recoded.emplace_back(code, name);
    recoded.insert(recoded.end(), additions.begin(), additions.end());
    merged.insert(merged.end(), additions.begin(), additions.end());
    // The run writer below needs ascending codes. Stability keeps an addition behind an existing
    // entry for the same code, so a reader that lets the later entry win sees the addition.
    std::ranges::stable_sort(merged, {}, &std::pair<std::uint32_t, std::string>::first);
    if (merged.empty()) return false;

    Array array;
    std::optional<std::uint32_t> previous;
    for (const auto& [code, name] : merged) {
        // A number is written only where a run breaks. A repeated code also breaks it, so 65 twice
        // gives 65 /A 65 /B.
        if (!previous || code != *previous + 1) array.emplace_back(static_cast<std::int64_t>(code));
        array.push_back(Object::name(name));
        previous = code;
    }
    const std::string base = base_encoding.empty() ? "StandardEncoding" : std::string(base_encoding);

    // Editing a dictionary that another font refers to would change that font too, so a shared one
    // is left alone and this font gets its own inline copy below.
    if (encoding_id && !is_encoding_ref_shared(document, *encoding_id, font)) {
        auto it = document.objects.find(*encoding_id);
        if (it != document.objects.end() && it->second.is_dict()) {
            Dictionary& encoding = **it->second.as_dict_mut();
            encoding.set("BaseEncoding", Object::name(base));
            // The array is moved out here, so this branch has to return before the code below uses
            // it again.
            encoding.set("Differences", Object(std::move(array)));
            sync_widths_for_recoded_glyphs(document, font, recoded);
            return true;
        }
    }
    auto it = document.objects.find(font);
    if (it == document.objects.end() || !it->second.is_dict()) return false;
    Dictionary encoding;
    encoding.set("Type", Object::name("Encoding"));
    encoding.set("BaseEncoding", Object::name(base));
    encoding.set("Differences", Object(std::move(array)));
    (*it->second.as_dict_mut())->set("Encoding", Object(std::move(encoding)));
    sync_widths_for_recoded_glyphs(document, font, recoded);
    return true;
}

}  // namespace pdf_manip::pdfa_fonts
