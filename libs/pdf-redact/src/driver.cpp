// The redaction driver: the pages in order (content filter, the proof by a
// second pass, the old content isolated in q/Q, the boxes, annotation texts
// and appearances, ToUnicode stubs), then the document-wide copies of
// information (/Info, XMP metadata, thumbnails) and the objects nothing
// refers to any more.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "pdf_manip/watermark.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/font_resubset.hpp"
#include "pdf_redact/redact.hpp"

namespace pdf_redact::redact {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Stream;

// Null means the reference led to no object, so callers test the pointer before they ask for a
// type.
const Object* followed(const Document& document, const Object& value) {
    auto target = document.dereference(value);
    if (!target) return nullptr;
    return target->second;
}

// Gives null both for an id the document does not hold and for an object that is not a dictionary,
// so callers need one test for either case.
const Dictionary* page_dict(const Document& document, ObjectId page) {
    if (!document.objects.contains(page)) return nullptr;
    const Object* target = followed(document, Object(page));
    return target ? target->if_dict() : nullptr;
}

// The writing twin of page_dict. Callers here fetch the pointer just before they write, after any
// new objects have been added, and do not hold it across such additions.
Dictionary* page_dict_mut(Document& document, ObjectId page) {
    auto target = document.get_object_mut(page);
    if (!target) return nullptr;
    return (*target)->if_dict();
}

// Walks the value depth first and appends stream ids in drawing order. On an error some ids may
// already be in the output, so the caller must throw the list away.
std::expected<void, RedactError> flatten_into(const Document& document, const Object& value, int depth,
                                              std::vector<ObjectId>& out) {
    // The limit also ends cycles: an array that reaches itself through a reference goes one level
    // deeper on each turn until it is refused here, instead of recursing without end.
    if (depth > CONTENT_ARRAY_DEPTH)
        return std::unexpected(RedactError::other(
            fmt::format("area redaction refused: /Contents arrays nested deeper than {} levels", CONTENT_ARRAY_DEPTH)));
    if (const Array* items = value.if_array()) {
        for (const Object& item : *items)
            if (auto done = flatten_into(document, item, depth + 1, out); !done) return done;
        return {};
    }
    if (const ObjectId* id = value.if_reference()) {
        // The id is looked up before it is followed. An array behind a reference is opened in
        // place and its own id is not listed; a reference that leads to something else is kept as
        // a leaf. So [5 0 R 7 0 R], where object 7 is the array [8 0 R 9 0 R], gives 5, 8, 9.
        const Object* target = document.objects.contains(*id) ? followed(document, value) : nullptr;
        if (target && target->if_array()) {
            for (const Object& item : *target->if_array())
                if (auto done = flatten_into(document, item, depth + 1, out); !done) return done;
        } else {
            out.push_back(*id);
        }
    }
    return {};
}

Object real(double value) { return Object(static_cast<float>(value)); }

// A guard on the caller's word that the pages are those the tree lists: as
// many as the tree's root counts, and each page an area names a page
// dictionary still. A list that fails it is walked for again.
bool known_pages_fit(const Document& document, const std::vector<ObjectId>& known,
                     std::span<const RedactionArea> areas) {
    // Each missing or wrongly typed step on the way from the catalog to /Count ends as a null and
    // fails the test, which costs only the page walk.
    auto catalog = document.catalog();
    if (!catalog) return false;
    const Object* root = (*catalog)->find("Pages");
    const Dictionary* tree = root && root->if_reference() ? page_dict(document, *root->if_reference()) : nullptr;
    const Object* count = tree ? tree->find("Count") : nullptr;
    const std::int64_t* n = count ? count->if_integer() : nullptr;
    // The sign is tested before the cast, since a negative count would turn into a huge unsigned
    // number.
    if (!n || *n < 0 || static_cast<std::uint64_t>(*n) != known.size()) return false;
    for (const RedactionArea& area : areas) {
        // Zero has to be refused first: page numbers start at 1, and page - 1 would wrap around
        // when used as the index below.
        if (area.page == 0 || area.page > known.size()) return false;
        const Dictionary* dict = page_dict(document, known[area.page - 1]);
        // A thumbnail on one of these pages also fails the list, because the page walk is what
        // collects the thumbnails to remove.
        if (!dict || dict->find("Thumb")) return false;
        const Object* type = dict->find("Type");
        const std::string* name = type ? type->if_name() : nullptr;
        // With a /Type name, it must be Page. Without one, /Kids tells a tree node from a page.
        if (name ? *name != "Page" : dict->find("Kids") != nullptr) return false;
    }
    return true;
}

// The caption's size: 0.7 of the box height, between 4 and 12.
double caption_size(const std::array<double, 4>& rect) {
    // A box 10 high gets size 7, one 30 high would get 21 and is held to 12, and one 4 high would
    // get 2.8 and is raised to 4. The absolute value lets the corners come in either order.
    return std::min(12.0, std::max(4.0, 0.7 * std::abs(rect[3] - rect[1])));
}

// The stream bytes a metadata reference holds, decoded when possible.
std::optional<std::string> metadata_text(const Document& document, const Object& value) {
    const Object* target = followed(document, value);
    const Stream* stream = target ? target->if_stream() : nullptr;
    if (!stream) return std::nullopt;
    // 16 << 20 is 16,777,216 bytes, or 16 MiB.
    auto decoded = document.decode_stream(*stream, std::size_t{16} << 20, false);
    // When decoding fails, the stored bytes are used as they stand; read_pdfaid then finds an
    // entry only if they hold it as plain text.
    const Bytes& bytes = decoded ? *decoded : stream->content;
    return std::string(bytes.begin(), bytes.end());
}

// Clears the same two places has_xfa looks in, the catalog itself and its form dictionary, whether
// that is direct or behind a reference.
void remove_xfa(Document& document) {
    auto catalog = document.catalog_mut();
    if (!catalog) return;
    (*catalog)->remove("XFA");
    auto form = (*catalog)->get_mut("AcroForm");
    if (!form) return;
    if (Dictionary* direct = (*form)->if_dict()) {
        direct->remove("XFA");
    } else if (const ObjectId* id = (*form)->if_reference()) {
        // The id is copied out first, since the pointer leads into the document that the next line
        // opens for writing.
        const ObjectId target = *id;
        if (auto dict = document.get_dictionary_mut(target)) (*dict)->remove("XFA");
    }
}

}  // namespace

// The names are collected before anything is removed, because removing entries inside the loop
// would change the trailer while it is being walked. /Info counts as kept here: apply_in_place
// removes it beforehand on its own, so it does not show up among the dropped keys.
std::vector<std::string> drop_foreign_trailer_keys(Document& document) {
    static constexpr std::string_view KEPT[] = {"Root", "Info", "Encrypt", "ID",
                                                // the writer's own, made again on every save
                                                "Size", "Prev", "XRefStm", "Type", "W", "Index", "Filter", "Length",
                                                "DecodeParms"};
    std::vector<std::string> dropped;
    for (const auto& entry : document.trailer)
        if (std::find(std::begin(KEPT), std::end(KEPT), entry.key) == std::end(KEPT))
            dropped.push_back(entry.key.str());
    for (const std::string& key : dropped) document.trailer.remove(key);
    return dropped;
}

// Looks in the form dictionary and then in the catalog itself. A form without the key does not
// settle the answer, so the catalog is still asked.
bool has_xfa(const Document& document) {
    auto catalog = document.catalog();
    if (!catalog) return false;
    if (const Object* form = (*catalog)->find("AcroForm")) {
        const Object* target = followed(document, *form);
        if (const Dictionary* dict = target ? target->if_dict() : nullptr; dict && dict->find("XFA")) return true;
    }
    return (*catalog)->find("XFA") != nullptr;
}

// A page without a dictionary or without /Contents gives an empty list, not an error. The one
// failure is an array nested too deep, so callers must tell "no content" from "refused".
std::expected<std::vector<ObjectId>, RedactError> resolve_content_streams(const Document& document, ObjectId page) {
    std::vector<ObjectId> ids;
    const Dictionary* dict = page_dict(document, page);
    if (!dict) return ids;
    const Object* contents = dict->find("Contents");
    if (!contents) return ids;
    return flatten_content_refs(document, *contents);
}

// Starts the walk at depth 0 and, on an error, drops the partly filled list.
std::expected<std::vector<ObjectId>, RedactError> flatten_content_refs(const Document& document, const Object& value) {
    std::vector<ObjectId> ids;
    if (auto done = flatten_into(document, value, 0, ids); !done) return std::unexpected(done.error());
    return ids;
}

// Takes /Annots as a direct array or behind a reference. A missing or wrongly typed entry gives an
// empty list.
std::vector<ObjectId> get_page_annotation_ids(const Document& document, ObjectId page) {
    std::vector<ObjectId> ids;
    const Dictionary* dict = page_dict(document, page);
    if (!dict) return ids;
    const Object* annots = dict->find("Annots");
    if (!annots) return ids;
    const Array* items = annots->if_array();
    if (!items) {
        if (const ObjectId* id = annots->if_reference()) {
            if (auto target = document.get_object(*id)) items = (*target)->if_array();
        }
    }
    if (!items) return ids;
    for (const Object& item : *items)
        if (const ObjectId* id = item.if_reference()) ids.push_back(*id);
    return ids;
}

// Integers and reals both count as numbers in a rectangle. Other types give nothing, so a caller
// can count how many usable numbers it got.
std::optional<double> as_number(const Object& value) {
    if (const auto* i = value.if_integer()) return static_cast<double>(*i);
    if (const auto* r = value.if_real()) return *r;
    return std::nullopt;
}

// Both values must be found, or neither is returned: pdfaid:part="2" with pdfaid:conformance="B"
// gives the pair 2 and B, while a part alone gives nothing.
std::optional<std::pair<std::string, std::string>> read_pdfaid(std::string_view xmp) {
    // Element form <pdfaid:part>2</pdfaid:part> or attribute form
    // pdfaid:part="2"; only a number and a letter are taken, never text.
    static const std::regex part(R"(pdfaid:part\s*(?:=\s*["']|>)\s*([0-9]{1,2})\s*["'<])");
    // The patterns are static, so they are built once, on the first call.
    static const std::regex conformance(R"(pdfaid:conformance\s*(?:=\s*["']|>)\s*([A-Za-z])\s*["'<])");
    // Both patterns start with the prefix: a packet without it (the clean
    // packet every redaction call writes, read again by the next) is
    // answered without running them.
    if (xmp.find("pdfaid:") == std::string_view::npos) return std::nullopt;
    // The matches hold iterators into this string, so it has to live until both groups have been
    // copied out in the return.
    const std::string text(xmp);
    std::smatch p, c;
    if (!std::regex_search(text, p, part)) return std::nullopt;
    if (!std::regex_search(text, c, conformance)) return std::nullopt;
    return std::pair{p[1].str(), c[1].str()};
}

// The two values go into the XML without escaping. That holds for what read_pdfaid returns, one or
// two digits and one letter; a caller with other values must escape them first.
std::string metadata_packet(const std::optional<std::pair<std::string, std::string>>& pdfaid) {
    std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    if (pdfaid) {
        packet +=
            "    <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
            "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
            "      <pdf:Producer>folivane</pdf:Producer>\n";
        packet += fmt::format("      <pdfaid:part>{}</pdfaid:part>\n", pdfaid->first);
        packet += fmt::format("      <pdfaid:conformance>{}</pdfaid:conformance>\n", pdfaid->second);
    } else {
        packet +=
            "    <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
            "      <pdf:Producer>folivane</pdf:Producer>\n";
    }
    // Closes the rdf:Description that each of the two branches above leaves open.
    packet +=
        "    </rdf:Description>\n"
        "  </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>";
    return packet;
}

// Gives back the recorded operations only while the page still draws the very streams they were
// recorded from. The pieces are lent from this object, so they hold only as long as it lives
// unchanged.
std::optional<WrittenContent::Pieces> WrittenContent::current(const Document& document) const {
    auto ids = resolve_content_streams(document, page);
    // An unreadable content list counts as changed, and so does one with another number of
    // streams.
    if (!ids || ids->size() != streams.size()) return std::nullopt;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if ((*ids)[i] != streams[i].first) return std::nullopt;
        auto object = document.get_object(streams[i].first);
        // The id alone proves nothing, since a stream can be rewritten under the same id; the
        // stored object is compared as well.
        if (!object || !(**object == streams[i].second)) return std::nullopt;
    }
    Pieces pieces;
    pieces.reserve(operations.pieces.size() + 2);
    // The order is the drawing order: the opening q, what the pass wrote, then the closing Q with
    // the boxes.
    pieces.emplace_back(head);
    pieces.insert(pieces.end(), operations.pieces.begin(), operations.pieces.end());
    pieces.emplace_back(tail);
    return pieces;
}

// Works on a clone and moves it back only on success, so an error leaves the caller's document as
// it was. The cheap checks come first, so a request that cannot succeed does not pay for the
// clone.
std::expected<RedactionReport, RedactError> Redactor::apply(Document& document, ApplyOptions options) const {
    if (areas.empty()) return std::unexpected(RedactError(error::NoAreas{}));
    if (!options.stale_xfa_checked && has_xfa(document))
        return std::unexpected(RedactError::other(
            "xfa-redaction-needs-flatten: the document carries an XFA packet that holds its own copy of the form "
            "text; flatten the form before redacting"));
    const auto count = static_cast<std::uint32_t>(document.get_pages().size());
    for (const RedactionArea& area : areas)
        if (area.page == 0 || area.page > count)
            return std::unexpected(RedactError(error::PageOutOfRange{area.page, count}));
    Document copy = document.clone();
    auto report = apply_in_place(copy, options);
    if (!report) return report;
    document = std::move(copy);
    return report;
}

// The document is changed step by step, so an error can leave it partly rewritten; a caller that
// needs all or nothing uses apply or keeps a way to roll back. The checks of apply are made again
// because this method can be called directly.
std::expected<RedactionReport, RedactError> Redactor::apply_in_place(Document& document, ApplyOptions options) const {
    if (areas.empty()) return std::unexpected(RedactError(error::NoAreas{}));
    if (has_xfa(document)) {
        if (!options.stale_xfa_checked)
            return std::unexpected(RedactError::other(
                "xfa-redaction-needs-flatten: the document carries an XFA packet that holds its own copy of the form "
                "text; flatten the form before redacting"));
        // Its packets may hold copies of the form data the redaction cannot
        // vet, and nothing renders from a packet without a template.
        remove_xfa(document);
    }
    // The pages in order (page n at n - 1), without a map node per page,
    // and those with a thumbnail, found on the same walk: the redaction
    // neither gives a page a /Thumb nor takes one away before the end.
    std::vector<ObjectId> pages;
    std::vector<ObjectId> thumbnails;
    if (options.known_pages && known_pages_fit(document, *options.known_pages, areas)) {
        pages = *options.known_pages;
    } else {
        for (auto walk = document.page_iter(); auto id = walk.next();) {
            // Page numbers are 32-bit, so the walk stops where the cast to count below would
            // overflow.
            if (pages.size() == std::numeric_limits<std::uint32_t>::max()) break;
            pages.push_back(*id);
            if (walk.page_dict()->find("Thumb")) thumbnails.push_back(*id);
        }
    }
    const auto count = static_cast<std::uint32_t>(pages.size());
    for (const RedactionArea& area : areas)
        if (area.page == 0 || area.page > count)
            return std::unexpected(RedactError(error::PageOutOfRange{area.page, count}));

    // Groups the areas so that each page gets one pass with all its areas, in ascending page
    // order. Areas on pages 3, 1, 3 give page 1 with one area, then page 3 with two. The pointers
    // lead into the redactor's own list, which must stay unchanged during the call.
    std::map<std::uint32_t, std::vector<const RedactionArea*>> by_page;
    for (const RedactionArea& area : areas) by_page[area.page].push_back(&area);
    RedactionReport report;
    // Counts the areas as given, so two equal areas count as two.
    report.areas_redacted = areas.size();

    for (const auto& [number, page_areas] : by_page) {
        const ObjectId page = pages[number - 1];
        // Resources can be inherited from the page tree; a page with none gets an empty dictionary
        // so that the pass can still run.
        Dictionary resources = resolve_inherited_resources_clone(document, page).value_or(Dictionary{});

        auto pass = area_filter::redact_page_counting(document, number, page, resources, page_areas);
        if (!pass) {
            // Set only when the removal pass itself fails; the later errors on a page leave it
            // alone.
            if (options.refused_page) *options.refused_page = number;
            return std::unexpected(pass.error());
        }
        report.operations_removed += pass->removed;
        for (std::string& text : pass->removed_texts) report.removed_texts.push_back(std::move(text));

        // The proof: a second pass over the result must find nothing to take.
        // The pass rewrites the page's entries, never the page tree.
        {
            // Resolved again, because the pass may have changed the page's resources since the
            // first look.
            Dictionary now = resolve_inherited_resources_clone(document, page).value_or(Dictionary{});
            // Over the operations the pass wrote rather than their bytes
            // decoded again: the same operations, without a second parse.
            // They are lent: they also become what the page draws below.
            auto left = pass->content
                            ? area_filter::text_left_under(document, number, page, std::move(now), page_areas,
                                                           area_filter::OperationSpans(pass->content->pieces))
                            : area_filter::text_left_under(document, number, page, std::move(now), page_areas);
            if (!left) return std::unexpected(left.error());
            // One remaining operation is enough to refuse, even though the page has already been
            // rewritten.
            if (*left > 0)
                return std::unexpected(RedactError::other(fmt::format(
                    "text is still extractable under a redaction area on page {} ({} text operation(s) the removal "
                    "rule still takes glyphs from); redaction refused instead of reporting success",
                    number, *left)));
        }

        // The old content runs in its own q/Q so the boxes are drawn in the
        // page's initial graphics state.
        auto streams = resolve_content_streams(document, page);
        if (!streams) return std::unexpected(streams.error());
        // A page without content has no graphics state to contain, so the boxes become its only
        // stream.
        if (!streams->empty()) {
            const ObjectId q = document.add_object(Object(Stream(Dictionary{}, Bytes{'q', '\n'})));
            // The leading newline keeps Q a token of its own when the old content does not end in
            // white space.
            const ObjectId big_q = document.add_object(Object(Stream(Dictionary{}, Bytes{'\n', 'Q', '\n'})));
            // The dictionary is fetched after both streams were added. A list of 12, 15 becomes q,
            // 12, 15, Q.
            if (Dictionary* dict = page_dict_mut(document, page)) {
                Array list{Object(q)};
                for (const ObjectId id : *streams) list.push_back(Object(id));
                list.push_back(Object(big_q));
                dict->set("Contents", Object(std::move(list)));
            }
        }

        // The boxes, with a caption in a WinAnsi Helvetica the page declares.
        std::vector<folivane_objkit::content::Operation> ops;
        bool captions = false;
        for (const RedactionArea* area : page_areas) {
            const auto& r = area->rect;
            // Each area has its own q and Q, so the matrix and colour of one do not carry over to
            // the next.
            ops.emplace_back("q", std::vector<Object>{});
            // A turned area's box is drawn in its frame, caption and all.
            if (area->angle != 0.0) {
                // This matrix takes the box from the area's frame to the page; the annotation test
                // below goes the other way with frame_of.
                const auto m = unframe_of(area->angle);
                ops.emplace_back(
                    "cm", std::vector<Object>{real(m[0]), real(m[1]), real(m[2]), real(m[3]), real(m[4]), real(m[5])});
            }
            ops.emplace_back("rg",
                             std::vector<Object>{real(area->color[0]), real(area->color[1]), real(area->color[2])});
            // The re operator wants a width and a height, not a second corner: a rectangle of 10,
            // 20, 110, 50 is written as 10 20 100 30.
            ops.emplace_back("re", std::vector<Object>{real(r[0]), real(r[1]), real(r[2] - r[0]), real(r[3] - r[1])});
            ops.emplace_back("f", std::vector<Object>{});
            if (area->overlay_text) {
                captions = true;
                ops.emplace_back("BT", std::vector<Object>{});
                // The caption is white and would otherwise take the colour of the box it stands
                // on.
                ops.emplace_back("rg", std::vector<Object>{real(1), real(1), real(1)});
                ops.emplace_back("Tf", std::vector<Object>{Object("Helvetica"), real(caption_size(r))});
                // Starts the text 2 units in from the rectangle's first corner.
                ops.emplace_back("Td", std::vector<Object>{real(r[0] + 2), real(r[1] + 2)});
                ops.emplace_back("Tj", std::vector<Object>{
                                           Object::string(pdf_manip::watermark::encode_win_ansi(*area->overlay_text))});
                ops.emplace_back("ET", std::vector<Object>{});
            }
            ops.emplace_back("Q", std::vector<Object>{});
        }
        folivane_objkit::content::Content boxes;
        // The operations stay in boxes after encoding, because the written record further down
        // takes them from there.
        boxes.operations = std::move(ops);
        auto encoded = boxes.encode();
        if (!encoded)
            return std::unexpected(
                RedactError::other(fmt::format("failed to encode overlay: {}", encoded.error().message())));
        const ObjectId box_stream = document.add_object(Object(Stream(Dictionary{}, std::move(*encoded))));
        // Read again, since the list now includes the q and Q added above.
        auto now = resolve_content_streams(document, page);
        if (!now) return std::unexpected(now.error());
        std::vector<ObjectId> drawn_streams;
        if (Dictionary* dict = page_dict_mut(document, page)) {
            if (now->empty()) {
                dict->set("Contents", Object(box_stream));
            } else {
                Array list;
                for (const ObjectId id : *now) list.push_back(Object(id));
                list.push_back(Object(box_stream));
                dict->set("Contents", Object(std::move(list)));
                // Filled only when the page had content. Otherwise it stays empty and the size
                // test below skips the record.
                drawn_streams = std::move(*now);
                drawn_streams.push_back(box_stream);
            }
        }
        // The page's content is now the q, the pass's one stream, the Q and
        // the boxes: what they decode to is known without reading them.
        if (options.keep_written && pass->content && streams->size() == 1 && drawn_streams.size() == 4) {
            // The pass must have left exactly one stream, or the recorded operations could not be
            // matched to the four streams. The record takes the operations over, so the pass
            // result must not be read for them afterwards.
            WrittenContent written{page, {}, std::move(*pass->content), {}, {}};
            pass->content.reset();
            written.head.emplace_back("q", folivane_objkit::content::Operands{});
            written.tail.reserve(boxes.operations.size() + 1);
            written.tail.emplace_back("Q", folivane_objkit::content::Operands{});
            for (auto& op : boxes.operations) written.tail.push_back(std::move(op));
            // A record is complete or not reported: one stream that cannot be read back drops all
            // of it.
            bool stored = true;
            for (const ObjectId id : drawn_streams) {
                auto object = document.get_object(id);
                if (!object || !(*object)->is_stream()) stored = false;
                if (!stored) break;
                // Keeps the stream as stored now, which is what WrittenContent::current later
                // compares with the document.
                written.streams.emplace_back(id, **object);
            }
            if (stored) report.written.push_back(std::move(written));
        }
        // The Tf operators above name this font, so the page must declare it. Once per page is
        // enough, however many captions there are.
        if (captions) pdf_manip::watermark::ensure_page_font(document, page, "Helvetica");

        // Annotation texts over an area (touching counts).
        for (const ObjectId id : get_page_annotation_ids(document, page)) {
            if (!document.objects.contains(id)) continue;
            const Object* target = followed(document, Object(id));
            const Dictionary* annot = target ? target->if_dict() : nullptr;
            const Object* rect = annot ? annot->find("Rect") : nullptr;
            const Array* items = rect ? rect->if_array() : nullptr;
            if (!items || items->size() < 4) continue;
            std::vector<double> a;
            for (const Object& item : *items)
                if (auto n = as_number(item)) a.push_back(*n);
            // Counted again because entries that are not numbers were left out: [0 0 null 10] has
            // four entries but only three numbers.
            if (a.size() < 4) continue;
            for (const RedactionArea* area : page_areas) {
                const auto& r = area->rect;
                // Sorted, so an area may name its corners in any order.
                const double lx = std::min(r[0], r[2]), ly = std::min(r[1], r[3]);
                const double hx = std::max(r[0], r[2]), hy = std::max(r[1], r[3]);
                // The annotation's box as the area's frame sees it.
                std::array<double, 4> b{a[0], a[1], a[2], a[3]};
                if (area->angle != 0.0) {
                    const auto m = frame_of(area->angle);
                    constexpr double big = std::numeric_limits<double>::infinity();
                    // An inside-out box, so the first corner replaces all four bounds.
                    b = {big, big, -big, -big};
                    for (const double x : {a[0], a[2]})
                        for (const double y : {a[1], a[3]}) {
                            // All four corners are turned, since any of them can become the
                            // outermost. With m starting 0, 1, -1, 0 the point (10, 20) goes to
                            // (-20, 10).
                            const double u = m[0] * x + m[2] * y, v = m[1] * x + m[3] * y;
                            b = {std::min(b[0], u), std::min(b[1], v), std::max(b[2], u), std::max(b[3], v)};
                        }
                }
                // The comparisons are strict, so an area that ends at x = 100 still hits an
                // annotation that starts at 100.
                if (hx < b[0] || hy < b[1] || b[2] < lx || b[3] < ly) continue;
                // Opened for writing only after a hit, so annotations away from the areas are not
                // touched.
                if (auto mut = document.get_object_mut(id)) {
                    if (Dictionary* d = (*mut)->if_dict()) {
                        d->remove("Contents");
                        // A widget's /T names its field (often the widget
                        // itself), which the form cannot do without.
                        const Object* subtype = d->find("Subtype");
                        if (!subtype || !subtype->if_name() || *subtype->if_name() != "Widget") d->remove("T");
                    }
                }
                // One hit has already removed the texts; further areas would change nothing.
                break;
            }
        }

        auto annotations = area_filter::redact_annotations(document, number, page, page_areas);
        if (!annotations) return std::unexpected(annotations.error());
        report.annotation_objects_replaced += annotations->size();

        if (!options.leave_tounicode_to_caller) {
            // Shared by the page and its annotations, so both calls see the same form copies; a
            // new page starts with an empty map.
            absl::flat_hash_map<ObjectId, ObjectId> form_copies;
            // The page draws what the pass wrote, when it wrote the content:
            // its codes are read from those operations, not from the content
            // read again.
            std::optional<WrittenContent::Pieces> drawn;
            // The last record may belong to an earlier page, when none was kept for this one, so
            // its page is compared first.
            if (!report.written.empty() && report.written.back().page == page)
                drawn = report.written.back().operations.pieces;
            auto stubbed = strip_tounicode_for_container(
                document, page, false, form_copies, number,
                drawn ? std::optional<std::span<const std::span<const folivane_objkit::content::Operation>>>(*drawn)
                      : std::nullopt);
            if (!stubbed) return std::unexpected(stubbed.error());
            report.fonts_stubbed += *stubbed;
            auto appearances = strip_tounicode_for_annotations(document, page, form_copies, number);
            if (!appearances) return std::unexpected(appearances.error());
            report.fonts_stubbed += *appearances;
        }
        report.pages.push_back(number);
        // Runs parallel to report.pages: the same index gives a page's number and its object id.
        report.page_objects.push_back(page);
    }

    // Document-wide copies of information.
    document.trailer.remove("Info");
    report.trailer_keys_dropped = drop_foreign_trailer_keys(document);
    if (const Object* root = document.trailer.find("Root"); root && root->if_reference()) {
        const ObjectId root_id = *root->if_reference();
        const Object* target = document.objects.contains(root_id) ? followed(document, *root) : nullptr;
        if (target && target->if_dict()) {
            const Object* metadata = target->if_dict()->find("Metadata");
            std::optional<std::pair<std::string, std::string>> pdfaid;
            if (metadata) {
                // The PDF/A part and conformance are read before the old packet is overwritten;
                // they are all that is carried over from it.
                if (auto text = metadata_text(document, *metadata)) pdfaid = read_pdfaid(*text);
            }
            const std::string packet = metadata_packet(pdfaid);
            Bytes bytes(packet.begin(), packet.end());
            if (metadata && metadata->if_reference()) {
                const ObjectId meta_id = *metadata->if_reference();
                if (auto mut = document.get_object_mut(meta_id)) {
                    if (Stream* stream = (*mut)->if_stream()) {
                        // The new bytes are plain text, so a filter left in the dictionary would
                        // make readers decode them wrongly.
                        stream->dict.remove("Filter");
                        stream->dict.remove("DecodeParms");
                        stream->set_plain_content(std::move(bytes));
                        // Taken from packet, because bytes has been moved from by now.
                        stream->dict.set("Length", Object(static_cast<std::int64_t>(packet.size())));
                    }
                }
            } else {
                // Reached when there is no metadata or it is not a reference. A new stream object
                // is made and the catalog is pointed at it.
                const ObjectId meta_id = document.add_object(Object(
                    Stream(Dictionary{{"Type", Object("Metadata")}, {"Subtype", Object("XML")}}, std::move(bytes))));
                if (auto catalog = document.get_object_mut(root_id)) {
                    if (Dictionary* d = (*catalog)->if_dict()) d->set("Metadata", Object(meta_id));
                }
            }
        }
    }
    // Only the pages that have one are written: an undo journal then keeps
    // those pages alone.
    for (const ObjectId page : thumbnails) {
        const Dictionary* dict = page_dict(document, page);
        // The list was made before the pages were rewritten, so the entry is looked for again
        // before the page is opened for writing.
        if (!dict || !dict->find("Thumb")) continue;
        if (Dictionary* mut = page_dict_mut(document, page)) mut->remove("Thumb");
    }
    // Everything nothing reachable refers to goes, the orphan candidates
    // among them: one walk of the document serves both clean-ups.
    if (!options.leave_unreachable_to_caller) {
        area_filter::drop_unreachable(document);
        // The glyphs and characters only the removed text drew leave the
        // fonts; the usage is read once nothing unreachable counts in it.
        if (!options.leave_tounicode_to_caller)
            report.font_programs_cut =
                font_resubset::resubset_fonts_of_pages(document, report.page_objects).programs_cut;
    }

    // Counts pages, not areas: three areas on one page give 1 here and 3 in areas_redacted.
    report.pages_affected = report.pages.size();
    report.metadata_cleaned = true;
    // Moved out last, since the page loop above still indexes this list.
    report.page_order = std::move(pages);
    return report;
}

}  // namespace pdf_redact::redact
