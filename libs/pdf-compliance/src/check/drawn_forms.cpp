#include "check/drawn_forms.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "check/content_lexer.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

struct Walk {
    const Dict& page_xobjects;
    DecodedStreamCache& cache;
    const std::function<void(const DrawnForm&)>& visit;
    std::set<ObjectIdentifier> visited;

    void draw(pdf_syntax::Bytes content, const Dict& xobjects, std::uint32_t depth) {
        if (depth > MAX_FORM_DEPTH) return;
        for (const Name& name : drawn_xobject_names(content)) {
            const auto stream = cache.stream_entry(xobjects, name);
            if (!stream) continue;
            const auto subtype = stream->dict().get<Name>("Subtype");
            if (!subtype || subtype->view() != "Form") continue;
            if (const auto id = stream->dict().ctx().current_object()) {
                if (!visited.insert(*id).second) continue;
            }
            const auto decoded = cache.decoded(*stream);
            if (!decoded) continue;
            const pdf_syntax::Bytes bytes(**decoded);
            visit(DrawnForm{name, *stream, bytes, depth});
            if (const auto resources = stream->dict().get<Dict>("Resources")) {
                const auto own = resources->get<Dict>("XObject");
                draw(bytes, own ? *own : Dict::empty(), depth + 1);
            } else {
                draw(bytes, page_xobjects, depth + 1);
            }
        }
    }
};

}  // namespace

std::vector<Name> drawn_xobject_names(pdf_syntax::Bytes content) {
    std::vector<Name> names;
    for_each_named_operand(content, [&](std::string_view op, Name name) {
        if (op == "Do") names.push_back(std::move(name));
    });
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void for_each_drawn_form(pdf_syntax::Bytes content, const Dict& xobjects, DecodedStreamCache& cache,
                         const std::function<void(const DrawnForm&)>& visit) {
    Walk walk{xobjects, cache, visit, {}};
    walk.draw(content, xobjects, 1);
}

}  // namespace pdf_compliance::check
