#include "check/content_streams.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "check/colour_walk.hpp"
#include "check/content_lexer.hpp"
#include "check/page_content.hpp"
#include "check/walks.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

void sort_unique_names(std::vector<Name>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

DecodedStreamCache::ResourceNames drawn_resource_names(pdf_syntax::Bytes content) {
    DecodedStreamCache::ResourceNames out;
    // Every walk of a page's content lexes it, so a token costs little: the
    // last two name tokens are kept with their places in the token count,
    // and a token's bytes are read only when it is as short as the four
    // operators.
    struct NameToken {
        std::size_t index = 0, start = 0, end = 0;
        bool seen = false;
    };
    NameToken last, before;
    std::size_t index = 0;
    const auto operand = [&](std::size_t back) -> const NameToken* {
        if (last.seen && last.index + back == index) return &last;
        if (before.seen && before.index + back == index) return &before;
        return nullptr;
    };
    const auto name_of = [&](const NameToken& token) {
        return Name(content.subspan(token.start + 1, token.end - token.start - 1));
    };
    content_lexer::lex_content(content, [&](std::size_t start, std::size_t end) {
        const std::uint8_t* op = content.data() + start;
        const std::size_t length = end - start;
        if (op[0] == '/') {
            before = last;
            last = NameToken{index, start, end, true};
        } else if (length == 2 && op[0] == 'D' && op[1] == 'o') {
            if (const NameToken* name = operand(1)) out.forms.push_back(name_of(*name));
        } else if (length == 2 && op[0] == 'T' && op[1] == 'f') {
            if (const NameToken* name = operand(2)) out.fonts.push_back(name_of(*name));
        } else if (length == 3 && (std::memcmp(op, "scn", 3) == 0 || std::memcmp(op, "SCN", 3) == 0)) {
            if (const NameToken* name = operand(1)) out.patterns.push_back(name_of(*name));
        }
        ++index;
    });
    sort_unique_names(out.forms);
    sort_unique_names(out.patterns);
    sort_unique_names(out.fonts);
    return out;
}

namespace {

bool is_type3_dict(const Dict& font) {
    const auto subtype = font.get<Name>("Subtype");
    return subtype && subtype->view() == "Type3";
}

// Whether a stream read through `resources` can draw anything: most pages
// name no form, pattern or Type 3 font, and their content is not read here
// again.
bool can_draw_through(const pdf_syntax::page::Resources& resources, DecodedStreamCache& streams) {
    if (!resources.x_objects.is_empty() || !resources.patterns.is_empty()) return true;
    return streams.holds_type3_font(resources.fonts);
}

struct ContentStreamWalk {
    DecodedStreamCache& streams;
    const std::function<void(const ContentStream&)>& visit;
    std::size_t page;
    std::string page_location;
    std::set<ObjectIdentifier> seen;
    std::set<ObjectIdentifier> type3_read;

    // Reads `content`, then what it draws.
    // `root` is the page or the appearance the walk started from: what it
    // draws is named from there, not along the whole chain of forms.
    // `buffer` holds `content` when it is a stream's other than the page's:
    // its names are then read once per run, however many pages show it. A
    // page's content, which the page keeps, is read once per run too.
    void read(ContentStreamKind kind, const std::string& root, const std::string& location, const Name& name,
              pdf_syntax::Bytes content, const DecodedBuffer* buffer, const pdf_syntax::page::Resources& resources,
              std::uint32_t depth, const Dict* dict, const GlyphFont* font = nullptr) {
        const DecodedStreamCache::ResourceNames* drawn = nullptr;
        if (can_draw_through(resources, streams))
            drawn = buffer ? &streams.resource_names(*buffer) : &streams.page_resource_names(content);
        visit(ContentStream{kind, page, location, name, content, resources, depth, dict, font, drawn});
        if (depth >= MAX_CONTENT_STREAM_DEPTH || !drawn) return;
        const DecodedStreamCache::ResourceNames& names = *drawn;
        for (const Name& form : names.forms) {
            const auto stream = streams.stream_entry(resources.x_objects, form, "Form");
            if (stream)
                enter(ContentStreamKind::Form, *stream, root, fmt::format("{} form {}", root, text_of(form)), form,
                      resources, depth + 1);
        }
        for (const Name& pattern : names.patterns) {
            // A shading pattern is a dictionary and shows nothing.
            const auto stream = streams.stream_entry(resources.patterns, pattern);
            if (!stream) continue;
            const auto type = stream->dict().get<std::int64_t>("PatternType");
            if (!type || *type != 1) continue;
            enter(ContentStreamKind::Pattern, *stream, root, fmt::format("{} pattern {}", root, text_of(pattern)),
                  pattern, resources, depth + 1);
        }
        for (const Name& key : names.fonts) {
            const auto font = resources.fonts.get<Dict>(key);
            if (font && is_type3_dict(*font)) glyphs(*font, key, root, resources, depth + 1);
        }
    }

    // One stream drawn from another, once per page.
    void enter(ContentStreamKind kind, const Stream& stream, const std::string& root, const std::string& location,
               const Name& name, const pdf_syntax::page::Resources& caller, std::uint32_t depth) {
        if (depth > MAX_CONTENT_STREAM_DEPTH) return;
        if (const auto id = stream.dict().ctx().current_object(); id && !seen.insert(*id).second) return;
        const auto decoded = streams.decoded(stream);
        if (!decoded) return;
        const pdf_syntax::Bytes content(**decoded);
        if (const auto own = stream.dict().get<Dict>("Resources")) {
            read(kind, root, location, name, content, &*decoded, pdf_syntax::page::Resources::create(*own), depth,
                 &stream.dict());
        } else {
            read(kind, root, location, name, content, &*decoded, caller, depth, &stream.dict());
        }
    }

    // The glyph procedures of a Type 3 font, once per page: they draw
    // through the font's resources, or those where the font is shown.
    void glyphs(const Dict& font, const Name& key, const std::string& root,
                const pdf_syntax::page::Resources& shown_under, std::uint32_t depth) {
        if (const auto id = font.ctx().current_object(); id && !type3_read.insert(*id).second) return;
        const auto procedures = font.get<Dict>("CharProcs");
        if (!procedures) return;
        std::optional<pdf_syntax::page::Resources> own;
        if (const auto dict = font.get<Dict>("Resources")) own = pdf_syntax::page::Resources::create(*dict);
        const pdf_syntax::page::Resources& resources = own ? *own : shown_under;
        const std::string prefix = fmt::format("{} Type3Font {} CharProc ", root, text_of(key));
        const GlyphFont of{font, key};
        for (const Name& glyph : keys_of(*procedures)) {
            const auto procedure = procedures->get<Stream>(glyph);
            if (!procedure) continue;
            if (const auto id = procedure->dict().ctx().current_object(); id && !seen.insert(*id).second) continue;
            const auto decoded = streams.decoded(*procedure);
            if (!decoded) continue;
            read(ContentStreamKind::Glyph, root, prefix + text_of(glyph), glyph, pdf_syntax::Bytes(**decoded),
                 &*decoded, resources, depth, &procedure->dict(), &of);
        }
    }
};

}  // namespace

void for_each_content_stream(const pdf_syntax::pdf::Pdf& pdf, DecodedStreamCache& streams,
                             const std::function<void(const ContentStream&)>& visit) {
    std::size_t number = 0;
    const Name none;
    for (const pdf_syntax::page::Page& page : pdf.pages()) {
        ++number;
        ContentStreamWalk walk{streams, visit, number, fmt::format("page {}", number), {}, {}};
        const pdf_syntax::page::Resources& resources = page.resources();
        if (const auto content = page_content(page)) {
            walk.read(ContentStreamKind::Page, walk.page_location, walk.page_location, none, *content, nullptr,
                      resources, 0, nullptr);
        }
        std::size_t count = 0;
        for (const Dict& annotation : page_annotations(page)) {
            ++count;
            walk_appearance_streams(annotation, [&](std::string_view kind, const Name& state, const Stream& stream) {
                std::string location = fmt::format("{} annotation {} AP/{}", walk.page_location, count, kind);
                if (!state.empty()) location += fmt::format(" state {}", text_of(state));
                walk.enter(ContentStreamKind::Appearance, stream, location, location, none, resources, 1);
            });
        }
    }
}

}  // namespace pdf_compliance::check
