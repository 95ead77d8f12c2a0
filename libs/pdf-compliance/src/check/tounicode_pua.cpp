// Private-use characters at the accessibility levels. A ToUnicode CMap may
// map a code to a Private Use Area character (a logo, a symbol font's
// glyph) as long as the text that shows it carries replacement text: an
// /ActualText in the marked-content sequence it stands in, or in the
// structure element (or an ancestor) that owns that sequence. So the rule
// judges the codes content shows, not the map: a code the map sends to a
// private-use value but that no content shows is no finding, and one shown
// outside every scope with /ActualText is, whatever the rendering mode.
#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "check/tounicode_scan.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/tounicode.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::ObjectIdentifier;

// The maps that send some code to a private-use value, read once per
// ToUnicode stream object.
class PuaMaps {
public:
    std::shared_ptr<const CodeMap> of(const Dict& font) {
        const auto reference = font.get_ref("ToUnicode");
        if (reference) {
            if (const auto known = by_stream_.find(reference->id()); known != by_stream_.end()) return known->second;
        }
        std::shared_ptr<const CodeMap> map;
        if (auto read = font_code_map(font); read && read->maps_private_use()) {
            map = std::make_shared<const CodeMap>(std::move(*read));
        }
        if (reference) by_stream_.emplace(reference->id(), map);
        return map;
    }

private:
    absl::flat_hash_map<ObjectIdentifier, std::shared_ptr<const CodeMap>> by_stream_;
};

}  // namespace

void check_tounicode_pua_actualtext(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    PuaMaps maps;
    // The pages whose fonts map some code to a private-use value.
    std::set<std::uint32_t> pages;
    for_each_font(pdf, [&](std::uint32_t page, std::string_view, const Dict& font) {
        if (maps.of(font)) pages.insert(page);
    });
    if (pages.empty()) return;
    const ReplacedContent replaced = replaced_content(pdf);
    const auto& list = pdf.pages();
    for (const std::uint32_t number : pages) {
        if (number == 0 || number > list.len()) continue;
        std::set<std::string, std::less<>> reported;
        for_each_shown_string(list[number - 1], number - 1, replaced, [&](const ShownString& shown) {
            if (shown.replaced || reported.contains(shown.font_name)) return;
            const auto map = maps.of(shown.font);
            if (!map) return;
            for (const std::uint32_t code : shown_codes_of(shown.token, map->code_bytes())) {
                const auto destination = map->destination(code);
                if (!destination) continue;
                const DestinationClass found = classify_destination(*destination);
                if (found.kind != UnicodeValue::PrivateUse) continue;
                reported.emplace(shown.font_name);
                error_at(issues, "6.2.11.7.3",
                         fmt::format("Font {} shows Private Use Area character U+{:04X} without /ActualText",
                                     shown.font_name, found.code_point),
                         fmt::format("page {}", number));
                return;
            }
        });
    }
}

}  // namespace pdf_compliance::check
