/*
 * Collects the links of an open document that lead to a URI, page by page, each with its rectangle
 * converted from the page's own coordinates to those of the displayed page. Rectangles are
 * narrowed to 32-bit floats when collected, and the JSON step writes them back in their short
 * decimal form.
 */
#include "folivane_lib/open_document_links.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "folivane_lib/page_space.hpp"
#include "folivane_lib/security.hpp"
#include "pdf_syntax/object/dict.hpp"
#include "pdf_syntax/object/name.hpp"
#include "pdf_syntax/object/rect.hpp"
#include "pdf_syntax/object/string.hpp"
#include "pdf_syntax/page.hpp"

namespace folivane_lib::pdf_session {

namespace obj = pdf_syntax::object;

namespace {

// The annotation flag NoRotate (bit 5).
constexpr std::uint32_t LINK_NO_ROTATE = 0x10;

// 339.022 rather than 339.0220031738281: the double nearest to the shortest
// decimal form of the 32-bit value.
double shortest(float value) {
    // Room enough for the shortest form of any float, such as the 14 characters of -1.1754944e-38.
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    // to_chars writes no terminating zero, which strtod needs; the string copy supplies it.
    return std::strtod(std::string(text.data(), end).c_str(), nullptr);
}

}  // namespace

nlohmann::ordered_json LinkAnnotationDto::to_json() const {
    nlohmann::ordered_json j;
    j["pageIndex"] = page_index;
    j["rect"] =
        nlohmann::ordered_json::array({shortest(rect[0]), shortest(rect[1]), shortest(rect[2]), shortest(rect[3])});
    j["uri"] = uri;
    return j;
}

std::vector<LinkAnnotationDto> get_link_annotations(const OpenDocument& doc) {
    std::vector<LinkAnnotationDto> links;
    // Without an engine there are no pages to walk, and the caller gets the same empty list as for
    // a document without links.
    if (!doc.engine()) return links;
    const auto& pages = doc.engine()->pdf().pages();
    for (std::size_t i = 0; i < pages.len(); ++i) {
        for (const obj::Dict& annot : pages[i].annots()) {
            // A missing Subtype compares unequal too, so such an annotation is skipped.
            if (annot.get<obj::name::Name>("Subtype") != obj::name::Name("Link")) continue;
            const auto action = annot.get<obj::Dict>("A");
            // Links with no action dictionary, or with another kind such as a jump within the
            // document, are left out.
            if (!action || action->get<obj::name::Name>("S") != obj::name::Name("URI")) continue;
            const auto uri = action->get<obj::string::String>("URI");
            const auto rect = annot.get<obj::rect::Rect>("Rect");
            if (!uri || !rect) continue;
            // A NoRotate link is drawn upright at its rectangle's upper-left
            // corner, and is clicked where it is drawn.
            const auto space = page_space::PageSpace::of(pages[i]);
            const std::array<double, 4> user{rect->x0, rect->y0, rect->x1, rect->y1};
            // A missing F counts as 0. For example, F = 20 (0x14) has the bit set, while F = 4
            // does not.
            const bool no_rotate = (annot.get<std::uint32_t>("F").value_or(0) & LINK_NO_ROTATE) != 0;
            const auto shown = no_rotate ? space.upright_rect_to_displayed(user) : space.rect_to_displayed(user);
            // The page index is zero-based. The URI is a PDF byte string that need not be UTF-8,
            // so it is converted before it can reach the JSON.
            links.push_back(LinkAnnotationDto{static_cast<std::uint32_t>(i),
                                              {static_cast<float>(shown[0]), static_cast<float>(shown[1]),
                                               static_cast<float>(shown[2]), static_cast<float>(shown[3])},
                                              security::lossy_utf8(uri->view())});
        }
    }
    return links;
}

}  // namespace folivane_lib::pdf_session
