// Graphics-state saves nested deeper than 27. PDF/A-1 allows 28, and our
// validator does, but PDFBox Preflight already refuses a stream with 28
// open (in page content, forms and pattern cells alike): a copy made here
// must pass both, so one level is kept in hand. A run of operations that
// would nest deeper is moved into a form XObject drawn with one Do: a Do
// saves and restores the graphics state around the form, so the run draws
// as before and what it changes stays inside it. Removing the q and its Q
// instead would leave every cm, clip and colour of the run in force for all
// that follows; that is done only where a Do may not stand (inside a text
// object), where the run crosses from one stream to the next, or in a Type 3
// glyph whose font has no resources of its own, and then with a warning.
#include <fmt/format.h>

#include <map>
#include <vector>

#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pages.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "scan.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

constexpr std::int64_t NESTING_LIMIT = 27;

// Where the XObject resources of a stream live, so that a form made from a
// run of it can be named there; and the /Resources the form takes.
struct Owner {
    ObjectId id;  // the page, or the stream with its own /Resources
    bool page = false;
};

std::optional<std::vector<Operation>> operations_of(const Bytes& bytes) {
    auto ops = inline_image::decode_impl(bytes, false);
    if (!ops) return std::nullopt;
    return std::move(*ops);
}

// The resources dictionary of the owner, made its own where needed: a
// page's inherited resources are copied onto it, a stream without any gets
// an empty one. The /XObject dictionary in it, by reference or direct.
Dictionary* xobjects_of(Document& document, const Owner& owner) {
    Object* object = nullptr;
    if (auto found = document.objects.find(owner.id); found != document.objects.end()) object = &found->second;
    if (object == nullptr) return nullptr;
    Dictionary* dict = object->if_dict();
    if (Stream* stream = object->if_stream()) dict = &stream->dict;
    if (dict == nullptr) return nullptr;
    if (!dict->has("Resources")) {
        Dictionary inherited;
        if (owner.page)
            for (auto& [key, value] : pages::inherited_attributes(document, owner.id))
                if (key == "Resources") {
                    if (value.if_reference() != nullptr) {
                        dict->set("Resources", value);
                        break;
                    }
                    if (const Dictionary* d = value.if_dict()) inherited = *d;
                }
        if (!dict->has("Resources")) dict->set("Resources", Object(std::move(inherited)));
    }
    Dictionary* resources = dict->find_mut("Resources")->if_dict();
    if (const ObjectId* ref = dict->find("Resources")->if_reference()) {
        auto target = document.objects.find(*ref);
        resources = target == document.objects.end() ? nullptr : target->second.if_dict();
    }
    if (resources == nullptr) return nullptr;
    if (!resources->has("XObject")) resources->set("XObject", Object(Dictionary{}));
    Object* xobject = resources->find_mut("XObject");
    if (const ObjectId* ref = xobject->if_reference()) {
        auto target = document.objects.find(*ref);
        return target == document.objects.end() ? nullptr : target->second.if_dict();
    }
    return xobject->if_dict();
}

// The /Resources value the owner's forms take: the same dictionary, by the
// same reference where it is one.
Object resources_value(const Document& document, const Owner& owner) {
    const auto found = document.objects.find(owner.id);
    if (found == document.objects.end()) return Object(Dictionary{});
    const Dictionary* dict = found->second.if_dict();
    if (const Stream* stream = found->second.if_stream()) dict = &stream->dict;
    const Object* resources = dict ? dict->find("Resources") : nullptr;
    return resources ? *resources : Object(Dictionary{});
}

class Nester {
public:
    Nester(FixupContext& context, std::optional<Owner> owner, ObjectId stream)
        : context_(context), owner_(owner), stream_(stream) {}

    // The operations with every run deeper than the limit moved into a
    // form (or, where it cannot be, cut); `depth` is the nesting they start
    // at.
    std::vector<Operation> flatten(std::vector<Operation> ops, std::int64_t depth) {
        std::vector<Operation> out;
        out.reserve(ops.size());
        bool in_text = false;
        std::vector<bool> cut_open;  // per open q: whether it was cut
        for (std::size_t i = 0; i < ops.size(); ++i) {
            Operation& op = ops[i];
            if (op.operator_ == "BT") in_text = true;
            if (op.operator_ == "ET") in_text = false;
            if (op.operator_ == "q") {
                if (depth >= NESTING_LIMIT) {
                    if (!in_text && owner_) {
                        const std::size_t end = matching_restore(ops, i);
                        std::vector<Operation> run(
                            std::make_move_iterator(ops.begin() + static_cast<std::ptrdiff_t>(i)),
                            std::make_move_iterator(ops.begin() + static_cast<std::ptrdiff_t>(end)));
                        if (auto name = move_to_form(std::move(run))) {
                            out.emplace_back("Do", folivane_objkit::content::Operands{Object(*name)});
                            ++count;
                            i = end - 1;
                            continue;
                        }
                    }
                    cut_open.push_back(true);
                    ++count;
                    cut = true;
                    continue;
                }
                cut_open.push_back(false);
                ++depth;
            } else if (op.operator_ == "Q") {
                const bool was_cut = !cut_open.empty() && cut_open.back();
                if (!cut_open.empty()) cut_open.pop_back();
                if (was_cut) {
                    ++count;
                    continue;
                }
                depth = std::max<std::int64_t>(0, depth - 1);
            }
            out.push_back(std::move(op));
        }
        return out;
    }

    std::uint64_t count = 0;
    bool cut = false;

private:
    // The index after the Q that closes the q at `start`, or the end.
    static std::size_t matching_restore(const std::vector<Operation>& ops, std::size_t start) {
        std::int64_t open = 0;
        for (std::size_t i = start; i < ops.size(); ++i) {
            if (ops[i].operator_ == "q") ++open;
            if (ops[i].operator_ == "Q" && --open == 0) return i + 1;
        }
        return ops.size();
    }

    std::optional<std::string> move_to_form(std::vector<Operation> run) {
        // The run itself may nest deeper than the limit once more.
        std::vector<Operation> inner = flatten(std::move(run), 0);
        auto bytes = content_editor::ContentEditor(std::move(inner)).encode();
        if (!bytes) return std::nullopt;
        Dictionary* xobjects = xobjects_of(context_.document, *owner_);
        if (xobjects == nullptr) return std::nullopt;
        std::string name;
        for (int n = 1;; ++n) {
            name = fmt::format("FxNest{}", n);
            if (!xobjects->has(name)) break;
        }
        Dictionary dict{
            {"Type", Object("XObject")},
            {"Subtype", Object("Form")},
            // The form is drawn in the user space current at the Do, which
            // may be scaled far down: a box this large clips nothing.
            {"BBox", Object(Array{Object(-32767), Object(-32767), Object(32767), Object(32767)})},
            {"Matrix", Object(Array{Object(1), Object(0), Object(0), Object(1), Object(0), Object(0)})},
            {"Resources", resources_value(context_.document, *owner_)},
        };
        Stream form(std::move(dict), {});
        form.set_plain_content(std::move(*bytes));
        (void)form.compress_with_level(1);
        const ObjectId id = context_.document.add_object(Object(std::move(form)));
        // Looked up again: adding the form may have moved nothing, but the
        // lookup is cheap and certain.
        if (Dictionary* again = xobjects_of(context_.document, *owner_)) again->set(name, Object(id));
        return name;
    }

    FixupContext& context_;
    std::optional<Owner> owner_;
    ObjectId stream_;
};

void write_back(FixupContext& context, ObjectId id, const std::vector<Operation>& ops) {
    auto bytes = content_editor::ContentEditor(ops).encode();
    if (!bytes) return;
    if (Stream* stream = scan::stream_for_change(context.document, id))
        context.store_compressed(id, *stream, std::move(*bytes));
}

void warn_cut(FixupContext& context, ObjectId id) {
    context.warn(fmt::format("graphics state nesting over {} in stream {} was cut; the page may draw differently",
                             NESTING_LIMIT, id.number));
}

// Bytes that end a q or Q: white space, and the delimiters a writer glues
// to the operator ("q[]0 d", "Q[]0 d").
bool ends_token(std::uint8_t c) {
    switch (c) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
            return true;
        default:
            return false;
    }
}

// q minus Q over the tokens split at white space and delimiters, and the
// deepest running value (from 0): a first look, which the parse that
// follows makes exact.
std::pair<std::int64_t, std::int64_t> balance(const Bytes& bytes, std::int64_t start) {
    std::int64_t run = start;
    std::int64_t deepest = start;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t from = i;
        while (i < bytes.size() && !ends_token(bytes[i])) ++i;
        if (i - from == 1 && bytes[from] == 'q') deepest = std::max(deepest, ++run);
        if (i - from == 1 && bytes[from] == 'Q') --run;
        if (i == from) ++i;
    }
    return {run, deepest};
}

}  // namespace

std::uint64_t fix_page_content_stream_nesting(FixupContext& context) {
    std::uint64_t total = 0;
    std::vector<ObjectId> pages;
    for (const auto& [id, object] : std::as_const(context.document.objects))
        if (const Dictionary* dict = object.if_dict(); dict && dict->has_type("Page")) pages.push_back(id);
    for (const ObjectId page : pages) {
        const auto found = std::as_const(context.document.objects).find(page);
        const Object* contents =
            found == context.document.objects.end() ? nullptr : found->second.if_dict()->find("Contents");
        const Array* array = contents ? contents->if_array() : nullptr;
        if (array == nullptr) continue;
        std::vector<ObjectId> streams;
        for (const Object& item : *array)
            if (const ObjectId* ref = item.if_reference()) streams.push_back(*ref);
        if (streams.size() < 2) continue;
        // Only nesting that crosses a stream boundary is this step's: each
        // stream's own is the next step's, which moves it into forms.
        std::int64_t run = 0;
        std::int64_t deepest_at_boundary = 0;
        for (const ObjectId id : streams) {
            const Stream* stream = scan::stream_at(context.document, id);
            const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
            if (bytes) run = balance(*bytes, run).first;
            deepest_at_boundary = std::max(deepest_at_boundary, run);
        }
        if (deepest_at_boundary <= NESTING_LIMIT) continue;
        // Saves left open from one stream to the next cannot be moved into a
        // form: the Part's removal, said.
        std::int64_t depth = 0;
        std::int64_t pending = 0;
        for (const ObjectId id : streams) {
            const Stream* stream = scan::stream_at(context.document, id);
            const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
            if (bytes == nullptr) continue;
            auto ops = operations_of(*bytes);
            if (!ops) continue;
            std::vector<Operation> kept;
            std::uint64_t removed = 0;
            for (Operation& op : *ops) {
                if (op.operator_ == "q" && depth >= NESTING_LIMIT) {
                    ++pending;
                    ++removed;
                    continue;
                }
                if (op.operator_ == "q") ++depth;
                if (op.operator_ == "Q") {
                    if (pending > 0) {
                        --pending;
                        ++removed;
                        continue;
                    }
                    depth = std::max<std::int64_t>(0, depth - 1);
                }
                kept.push_back(std::move(op));
            }
            if (removed == 0) continue;
            write_back(context, id, kept);
            warn_cut(context, id);
            total += removed;
        }
    }
    return total;
}

namespace {

// Which Type 3 font each glyph procedure belongs to, for the fonts stored
// as objects with resources of their own: a glyph's forms are named there.
// A glyph of a font without them reads its page's resources, where no form
// made here could be found.
std::map<ObjectId, ObjectId> glyph_fonts(const Document& document) {
    std::map<ObjectId, ObjectId> out;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr || !font->has("Resources") || !font->has("CharProcs")) continue;
        const Object* subtype = font->find("Subtype");
        if (subtype == nullptr || subtype->if_name() == nullptr || *subtype->if_name() != "Type3") continue;
        const Object* procs = font->find("CharProcs");
        const Dictionary* dict = procs->if_dict();
        if (const ObjectId* ref = procs->if_reference()) {
            const auto target = document.objects.find(*ref);
            dict = target != document.objects.end() ? target->second.if_dict() : nullptr;
        }
        if (dict == nullptr) continue;
        for (const auto& entry : *dict)
            if (const ObjectId* glyph = entry.value.if_reference()) out.emplace(*glyph, id);
    }
    return out;
}

}  // namespace

std::uint64_t fix_content_stream_nesting(FixupContext& context) {
    // Which page each page stream belongs to: its forms are named in that
    // page's resources.
    std::map<ObjectId, ObjectId> page_of;
    // The saves a page stream finds open, left by the page's streams before
    // it: its nesting counts from there, as a reader draws the streams as
    // one. (The step before cut what crosses a boundary deeper than the
    // limit, so every run deeper than it closes in its own stream.)
    std::map<ObjectId, std::int64_t> open_at_start;
    for (const auto& [number, page] : context.document.get_pages()) {
        const auto ids = content_editor::get_content_stream_ids(context.document, page);
        std::int64_t run = 0;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            page_of.emplace(ids[i], page);
            std::int64_t& start = open_at_start[ids[i]];
            start = std::max(start, run);
            // What the last stream leaves open concerns no stream.
            if (i + 1 == ids.size()) break;
            const Stream* stream = scan::stream_at(context.document, ids[i]);
            if (const Bytes* bytes = stream ? context.readable(ids[i], *stream) : nullptr)
                run = std::max<std::int64_t>(0, balance(*bytes, run).first);
        }
    }
    std::optional<std::map<ObjectId, ObjectId>> font_of;
    std::uint64_t total = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        const auto opened = open_at_start.find(id);
        const std::int64_t start = opened == open_at_start.end() ? 0 : opened->second;
        if (bytes == nullptr || balance(*bytes, start).second <= NESTING_LIMIT) continue;
        auto ops = operations_of(*bytes);
        if (!ops) continue;
        std::optional<Owner> owner;
        if (const auto page = page_of.find(id); page != page_of.end()) {
            owner = Owner{page->second, true};
        } else if (stream->dict.has("Subtype") || stream->dict.has("PatternType") || stream->dict.has("Resources")) {
            owner = Owner{id, false};
        } else {
            // A glyph procedure: a form may be drawn in it as on a page.
            if (!font_of) font_of = glyph_fonts(context.document);
            if (const auto font = font_of->find(id); font != font_of->end()) owner = Owner{font->second, false};
        }
        Nester nester(context, owner, id);
        auto flat = nester.flatten(std::move(*ops), start);
        if (nester.count == 0) continue;
        write_back(context, id, flat);
        if (nester.cut) warn_cut(context, id);
        total += nester.count;
    }
    return total;
}

}  // namespace pdf_manip::pdfa_fixups
