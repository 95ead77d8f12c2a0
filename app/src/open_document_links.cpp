#include "folivane_lib/open_document_links.hpp"

#include "folivane_lib/security.hpp"
#include "pdf_syntax/object/dict.hpp"
#include "pdf_syntax/object/name.hpp"
#include "pdf_syntax/object/rect.hpp"
#include "pdf_syntax/object/string.hpp"
#include "pdf_syntax/page.hpp"

namespace folivane_lib::pdf_session {

namespace obj = pdf_syntax::object;

nlohmann::ordered_json LinkAnnotationDto::to_json() const {
    nlohmann::ordered_json j;
    j["pageIndex"] = page_index;
    j["rect"] = nlohmann::ordered_json::array({rect[0], rect[1], rect[2], rect[3]});
    j["uri"] = uri;
    return j;
}

std::vector<LinkAnnotationDto> get_link_annotations(const OpenDocument& doc) {
    std::vector<LinkAnnotationDto> links;
    if (!doc.engine()) return links;
    const auto& pages = doc.engine()->pdf().pages();
    for (std::size_t i = 0; i < pages.len(); ++i) {
        for (const obj::Dict& annot : pages[i].annots()) {
            if (annot.get<obj::name::Name>("Subtype") != obj::name::Name("Link")) continue;
            const auto action = annot.get<obj::Dict>("A");
            if (!action || action->get<obj::name::Name>("S") != obj::name::Name("URI")) continue;
            const auto uri = action->get<obj::string::String>("URI");
            const auto rect = annot.get<obj::rect::Rect>("Rect");
            if (!uri || !rect) continue;
            links.push_back(LinkAnnotationDto{static_cast<std::uint32_t>(i),
                                              {rect->x0, rect->y0, rect->x1, rect->y1},
                                              security::lossy_utf8(uri->view())});
        }
    }
    return links;
}

}  // namespace folivane_lib::pdf_session
