/*
 * Walks the forms that content draws by recursion: each step reads the drawn names, resolves them,
 * hands a form to the visitor and only then descends into it. One `Walk` lives for one call, and
 * its visited set is shared by all levels, so a form reached by two paths is reported at the
 * first.
 */
#include "check/drawn_forms.hpp"

#include <set>

#include "check/content_streams.hpp"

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

    // `buffer` holds `content` when it is a form's: its names are then read
    // once per run, however many pages draw it.
    void draw(pdf_syntax::Bytes content, const DecodedBuffer* buffer, const Dict& xobjects, std::uint32_t depth) {
        // A form at depth 32 is still visited, but what it draws is not.
        if (depth > MAX_FORM_DEPTH) return;
        // The names the content stream walk reads, so a stream's are lexed
        // once per run for both walks.
        const DecodedStreamCache::ResourceNames& names =
            buffer != nullptr ? cache.resource_names(*buffer) : cache.page_resource_names(content);
        for (const Name& name : names.forms) {
            const auto stream = cache.stream_entry(xobjects, name, "Form");
            if (!stream) continue;
            if (const auto id = stream->dict().ctx().current_object()) {
                // Marked before descending, so a form that draws itself is stopped at its second
                // sight. A form without an id cannot be recognised again; only the depth limit
                // bounds it.
                if (!visited.insert(*id).second) continue;
            }
            const auto decoded = cache.decoded(*stream);
            if (!decoded) continue;
            const pdf_syntax::Bytes bytes(**decoded);
            visit(DrawnForm{name, *stream, bytes, *decoded, depth});
            if (const auto resources = stream->dict().get<Dict>("Resources")) {
                const auto own = resources->get<Dict>("XObject");
                // A form with /Resources but no /XObject gets an empty dictionary, not the page's,
                // so its names resolve to nothing.
                draw(bytes, &*decoded, own ? *own : Dict::empty(), depth + 1);
            } else {
                draw(bytes, &*decoded, page_xobjects, depth + 1);
            }
        }
    }
};

}  // namespace

void for_each_drawn_form(pdf_syntax::Bytes content, const Dict& xobjects, DecodedStreamCache& cache,
                         const std::function<void(const DrawnForm&)>& visit) {
    Walk walk{xobjects, cache, visit, {}};
    walk.draw(content, nullptr, xobjects, 1);
}

void for_each_drawn_form(const DecodedBuffer& content, const Dict& xobjects, DecodedStreamCache& cache,
                         const std::function<void(const DrawnForm&)>& visit) {
    Walk walk{xobjects, cache, visit, {}};
    walk.draw(pdf_syntax::Bytes(*content), &content, xobjects, 1);
}

}  // namespace pdf_compliance::check
