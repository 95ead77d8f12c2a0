// The census of codes each simple font shows, and the walk over the streams
// that show them.
//
// Page content is not the only place text is shown: forms, tiling patterns,
// annotation appearances and Type 3 glyph procedures show it too, each under
// the fonts of its own resources. A census of the page content alone let the
// repairs that trust it leave .notdef references in a form's text while
// reporting the font repaired.
#include <set>

#include "folivane_support/text.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/shown_strings.hpp"
#include "pdfa_fonts/text_streams.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Stream;

namespace text_streams {

namespace {

// Forms inside forms: deeper nesting is a loop or a hostile file.
constexpr int MAX_DEPTH = 64;

// A dictionary given directly or through references.
const Dictionary* resolved_dict(const Document& document, const Object* value) {
    // stored_object fetches the first reference and dereference follows what it finds, so a null
    // pointer covers a missing value, a dangling reference and a value of another type alike. A
    // stream reached by reference answers with its own dictionary, so a caller that must tell a
    // stream from a plain dictionary has to test for that first, as annotations() does.
    if (value == nullptr) return nullptr;
    if (value->is_dict()) return *value->as_dict();
    if (!value->is_reference()) return nullptr;
    const Object* stored = stored_object(document, *value->as_reference());
    if (stored == nullptr) return nullptr;
    auto end = document.dereference(*stored);
    if (!end || end->second == nullptr) return nullptr;
    if (end->second->is_dict()) return *end->second->as_dict();
    if (end->second->is_stream()) return &(*end->second->as_stream())->dict;
    return nullptr;
}

// Composite fonts (Type0) stay out because their codes may span several bytes, while this census
// counts single bytes. A font without a Subtype stays out too.
bool is_simple_subtype(const Dictionary& font) {
    const auto subtype = get_name(font, "Subtype");
    return subtype && (*subtype == "Type1" || *subtype == "Type3" || *subtype == "MMType1" || *subtype == "TrueType");
}

// Maps the names a content stream may select to font objects. Keys pass through lossy_utf8 exactly
// as the Tf operand does in collect_simple_font_used_codes; if one side changed its conversion,
// names outside UTF-8 would stop matching.
FontMap font_map(const Document& document, const Dictionary& resources) {
    FontMap out;
    const Dictionary* fonts = resolved_dict(document, resources.find("Font"));
    if (fonts == nullptr) return out;
    for (const auto& entry : *fonts) {
        // The census is keyed by object id, so a font written directly in the resources has
        // nothing to be counted under and is skipped.
        const ObjectId* ref = entry.value.if_reference();
        if (ref == nullptr) continue;
        const Object* target = stored_object(document, *ref);
        const Dictionary* font = target != nullptr ? target->if_dict() : nullptr;
        if (font == nullptr || !is_simple_subtype(*font)) continue;
        out.emplace(folivane_support::text::lossy_utf8(entry.key), *ref);
    }
    return out;
}

// Walks pages depth first and hands each stream to the visitor with the resources it is read under
// and the object that holds them. One walker serves the whole document, so its two sets make a
// form or glyph procedure shared by many pages count as one visit. Page content is not entered in
// those sets and is visited for each page.
class Walker {
public:
    // Both arguments are kept as references and must outlive the walker.
    Walker(const Document& document, const StreamVisit& visit) : document_(document), visit_(visit) {}

    void page(ObjectId page_id) {
        const auto resources = resolve_page_resources_local(document_, page_id);
        // The flag is true for resources that belong to a page and false for those a form, pattern
        // or Type 3 font carries itself.
        const ResourceHolder holder{page_id, true};
        // All content streams of the page go in one call, because they form one program together.
        // The dictionary is null when the page has no resources, and the visitor has to cope with
        // that.
        visit_(content_editor::get_content_stream_ids(document_, page_id), resources ? &*resources : nullptr, holder);
        if (resources) nested(*resources, holder, 0);
        annotations(page_id, resources ? &*resources : nullptr, holder);
    }

private:
    // The forms, patterns and Type 3 procedures a resource dictionary names;
    // `holder` is where that dictionary lives.
    void nested(const Dictionary& resources, ResourceHolder holder, int depth) {
        // Page resources start at depth 0 and each form adds one. A form at depth 64 is still
        // visited, but the call into its resources stops here.
        if (depth >= MAX_DEPTH) return;
        for (const std::string_view key : {"XObject", "Pattern"}) {
            // Images and shading patterns sit in the same dictionaries; form() sorts them out by
            // type.
            const Dictionary* named = resolved_dict(document_, resources.find(key));
            if (named == nullptr) continue;
            for (const auto& entry : *named)
                if (const ObjectId* ref = entry.value.if_reference()) form(*ref, &resources, holder, depth + 1);
        }
        const Dictionary* fonts = resolved_dict(document_, resources.find("Font"));
        if (fonts == nullptr) return;
        for (const auto& entry : *fonts) {
            const ObjectId* ref = entry.value.if_reference();
            const Object* target = ref != nullptr ? stored_object(document_, *ref) : nullptr;
            const Dictionary* font = target != nullptr ? target->if_dict() : nullptr;
            // The insertion comes last in the condition, so just Type 3 fonts enter the set. It
            // also ends the recursion when a font's resources name the font itself.
            if (font == nullptr || get_name(*font, "Subtype") != "Type3" || !type3_fonts_.insert(*ref).second) continue;
            const Dictionary* own = resolved_dict(document_, font->find("Resources"));
            // Without resources of its own, a glyph procedure is read under the dictionary that
            // names the font, and the holder follows the same choice so that the two stay a pair.
            const Dictionary& procedure_resources = own != nullptr ? *own : resources;
            const ResourceHolder procedure_holder = own != nullptr ? ResourceHolder{*ref, false} : holder;
            // Glyph procedures share seen_ with forms, so a procedure used by two fonts is visited
            // once.
            if (const Dictionary* procs = resolved_dict(document_, font->find("CharProcs")))
                for (const auto& proc : *procs)
                    if (const ObjectId* id = proc.value.if_reference(); id != nullptr && seen_.insert(*id).second)
                        visit_({*id}, &procedure_resources, procedure_holder);
            // Inherited resources need no second descent: the call in progress is already walking
            // them.
            if (own != nullptr) nested(*own, procedure_holder, depth + 1);
        }
    }

    // A form XObject or tiling pattern: read under its own resources, or
    // under its caller's when it has none (as old producers wrote them).
    void form(ObjectId id, const Dictionary* caller, ResourceHolder caller_holder, int depth) {
        // Marking the id before anything is read is what stops a form that names itself, directly
        // or through others. The depth test comes first, so a form refused for depth is not marked
        // as seen.
        if (depth > MAX_DEPTH || !seen_.insert(id).second) return;
        const Object* stored = stored_object(document_, id);
        const Stream* stream = stored != nullptr ? stored->if_stream() : nullptr;
        if (stream == nullptr) return;
        // Pattern type 1 is a tiling pattern, whose stream holds drawing operators. A shading
        // pattern (type 2) has none and falls out below, as do images.
        const Object* pattern_type = stream->dict.find("PatternType");
        const bool tiling =
            pattern_type != nullptr && pattern_type->if_integer() != nullptr && *pattern_type->if_integer() == 1;
        if (!tiling && get_name(stream->dict, "Subtype") != "Form") return;
        const Dictionary* own = resolved_dict(document_, stream->dict.find("Resources"));
        const Dictionary* resources = own != nullptr ? own : caller;
        const ResourceHolder holder = own != nullptr ? ResourceHolder{id, false} : caller_holder;
        visit_({id}, resources, holder);
        // With inherited resources there is nothing new to descend into, since the caller's
        // dictionary is walked by the caller.
        if (own != nullptr) nested(*own, holder, depth);
    }

    void annotations(ObjectId page_id, const Dictionary* page_resources, ResourceHolder page_holder) {
        const Object* stored = stored_object(document_, page_id);
        const Dictionary* page = stored != nullptr ? stored->if_dict() : nullptr;
        if (page == nullptr) return;
        const Object* annots = page->find("Annots");
        // The annotation list may be given directly or behind a reference.
        if (annots != nullptr && annots->is_reference()) {
            const Object* target = stored_object(document_, *annots->as_reference());
            annots = target;
        }
        const Array* list = annots != nullptr ? annots->if_array() : nullptr;
        if (list == nullptr) return;
        for (const Object& item : *list) {
            const Dictionary* annotation = resolved_dict(document_, &item);
            if (annotation == nullptr) continue;
            const Dictionary* ap = resolved_dict(document_, annotation->find("AP"));
            if (ap == nullptr) continue;
            // Each appearance kind counts, not just the normal one. Its value is either one stream
            // or a dictionary of streams by state, such as the on and off looks of a check box.
            for (const auto& kind : *ap) {
                // The stream test must come before resolved_dict below, which would return the
                // stream's dictionary and have its entries taken for states.
                if (const ObjectId* ref = kind.value.if_reference()) {
                    const Object* target = stored_object(document_, *ref);
                    if (target != nullptr && target->is_stream()) {
                        // An appearance starts at depth 1, like a form named by the page itself,
                        // and falls back on the page's resources.
                        form(*ref, page_resources, page_holder, 1);
                        continue;
                    }
                }
                if (const Dictionary* states = resolved_dict(document_, &kind.value))
                    for (const auto& state : *states)
                        if (const ObjectId* ref = state.value.if_reference())
                            form(*ref, page_resources, page_holder, 1);
            }
        }
    }

    const Document& document_;
    const StreamVisit& visit_;
    // Forms, patterns and glyph procedures already entered, across all pages.
    std::set<ObjectId> seen_;
    std::set<ObjectId> type3_fonts_;
};

}  // namespace

void for_each_content_stream(const Document& document, const StreamVisit& visit) {
    std::vector<ObjectId> pages;
    for (auto it = document.page_iter(); auto id = it.next();) pages.push_back(*id);
    Walker walker(document, visit);
    for (const ObjectId page : pages) walker.page(page);
}

// Narrows the walk to streams whose resources name at least one simple font. `current` holds the
// selected font name and starts empty for each call; the streams of one page arrive together and
// so share it.
void for_each_text_stream(const Document& document, const Visit& visit) {
    for_each_content_stream(document,
                            [&](const std::vector<ObjectId>& streams, const Dictionary* resources, ResourceHolder) {
                                if (resources == nullptr) return;
                                const FontMap fonts = font_map(document, *resources);
                                std::string current;
                                if (!fonts.empty()) visit(streams, fonts, current);
                            });
}

namespace {

// Returns false when the id does not lead to a stream. A stream that fails to decode still counts:
// its stored bytes are appended as they are.
bool append_decoded(const Document& document, ObjectId id, Bytes& out) {
    const Object* stored = stored_object(document, id);
    const Stream* stream = stored != nullptr ? stored->if_stream() : nullptr;
    if (stream == nullptr) return false;
    auto decoded = document.decode_stream(*stream, std::nullopt, false);
    const Bytes& bytes = decoded ? *decoded : stream->content;
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

}  // namespace

std::optional<std::vector<Operation>> stream_operations(const Document& document, ObjectId id) {
    Bytes bytes;
    if (!append_decoded(document, id, bytes)) return std::nullopt;
    auto operations = inline_image::decode_impl(bytes, false);
    if (!operations) return std::nullopt;
    return std::move(*operations);
}

// An operator and its operands may be split between two content streams of a page, so the streams
// are read as one text first. The result is empty-handed (nullopt) when no id leads to a stream;
// if streams exist but none can be read, it is an empty list.
std::optional<std::vector<Operation>> joined_operations(const Document& document,
                                                        const std::vector<ObjectId>& streams) {
    Bytes bytes;
    bool any = false;
    for (const ObjectId id : streams) {
        if (!append_decoded(document, id, bytes)) continue;
        // Keeps the last token of one stream apart from the first of the next: "q" followed by
        // "BT" would otherwise read as "qBT".
        bytes.push_back('\n');
        any = true;
    }
    if (!any) return std::nullopt;
    auto operations = inline_image::decode_impl(bytes, false);
    if (operations) return std::move(*operations);
    // A stream that does not read spoils the joined reading: each stream
    // is then read alone, and what reads counts.
    std::vector<Operation> out;
    for (const ObjectId id : streams)
        if (auto one = stream_operations(document, id)) out.insert(out.end(), one->begin(), one->end());
    return out;
}

}  // namespace text_streams

void insert_used_codes(std::set<std::uint32_t>& codes, std::string_view shown) {
    // The cast through an unsigned byte matters where char is signed: byte FF must become 255, not
    // 4294967295.
    for (const char c : shown) codes.insert(static_cast<std::uint8_t>(c));
    // Every byte is a code of the one-byte reading, and the two-byte reading
    // keeps a subset of those bytes: nothing is left to add. A code of a
    // one-glyph font (00 00) or a string ending in "ÿ" stays counted.
}

// Replays the text operators of each stream and files the bytes shown under the font selected at
// that point. A font that shows no string gets no entry in the map.
UsedCodeMap collect_simple_font_used_codes(const Document& document) {
    UsedCodeMap used;
    text_streams::for_each_text_stream(
        document, [&](const std::vector<ObjectId>& streams, const text_streams::FontMap& fonts, std::string& current) {
            const auto operations = text_streams::joined_operations(document, streams);
            if (!operations) return;
            const auto take = [&](const Object* operand) {
                const auto* string = operand != nullptr ? operand->if_string() : nullptr;
                if (string == nullptr) return;
                // Text under a composite or unresolved font finds no entry here and is left out.
                const auto font = fonts.find(current);
                if (font == fonts.end()) return;
                insert_used_codes(used[font->second], string->bytes);
            };
            for (const Operation& op : *operations) {
                const std::string& name = op.operator_;
                // The name is taken over even when it is not a simple font, so that text after
                // such a switch is not charged to the font before it.
                if (name == "Tf") {
                    if (!op.operands.empty())
                        if (const std::string* font = op.operands.data()[0].if_name())
                            current = folivane_support::text::lossy_utf8(*font);
                } else if (name == "Tj" || name == "'") {
                    take(op.operands.empty() ? nullptr : &op.operands.data()[0]);
                } else if (name == "\"") {
                    // This operator takes word spacing, character spacing and then the string,
                    // hence the third operand.
                    take(op.operands.size() < 3 ? nullptr : &op.operands.data()[2]);
                } else if (name == "TJ") {
                    // The array mixes strings with position adjustments; take() passes over the
                    // numbers.
                    const Array* array = op.operands.empty() ? nullptr : op.operands.data()[0].if_array();
                    if (array != nullptr)
                        for (const Object& element : *array) take(&element);
                }
            }
        });
    return used;
}

}  // namespace pdf_manip::pdfa_fonts
