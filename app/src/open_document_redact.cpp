// Area redaction of the open document around the redaction library: the
// XFA refusal, the text probes before and after, an independent check that
// no glyph is left under a box, the rollback, and the revision bookkeeping.
//
// The library works on the open document's own model. The rollback point is
// the undo step the command records (the caller hands it in): a journal of
// the objects the redaction writes, so a redaction copies only those.
#include "folivane_lib/open_document_redact.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <optional>
#include <set>

#include "folivane_extract/text.hpp"
#include "folivane_lib/page_space.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "pdf_redact/font_resubset.hpp"
#include "pdf_redact/redact.hpp"
#include "pdf_redact/search_and_redact.hpp"
#include "pdf_redact/search_redact.hpp"
#include "pdf_redact/sidecar.hpp"

namespace folivane_lib::pdf_session {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using pdf_engine::text_info::TextSpanInfo;
using pdf_redact::redact::RedactionArea;
using pdf_redact::redact::Redactor;
using Box4 = std::array<float, 4>;

bool tracing() { return std::getenv("FOLIVANE_REDACT_TRACE") != nullptr; }

void trace(std::string_view text) {
    if (tracing()) fmt::print(stderr, "redaction: {}\n", text);
}

bool centre_inside(double x, double y, const Box4& r) {
    return x >= std::min(r[0], r[2]) && x <= std::max(r[0], r[2]) && y >= std::min(r[1], r[3]) &&
           y <= std::max(r[1], r[3]);
}

// A box the probes test a centre against: its upright bounds and, for a box
// turned with text on a slant, its four corners in order round it (the
// bounds alone would take in the lines beside it).
struct Probe {
    Box4 bounds;
    std::optional<std::array<double, 8>> corners;
};

Probe upright(const Box4& r) { return {r, std::nullopt}; }

bool centre_inside(double x, double y, const Probe& p) {
    if (!p.corners) return centre_inside(x, y, p.bounds);
    // On the inner side of every side (or on it), whichever way round the
    // corners go.
    const auto& q = *p.corners;
    bool left = true, right = true;
    for (std::size_t k = 0; k < 8; k += 2) {
        const double ax = q[k], ay = q[k + 1], bx = q[(k + 2) % 8], by = q[(k + 3) % 8];
        const double cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        left = left && cross >= 0;
        right = right && cross <= 0;
    }
    return left || right;
}

std::vector<Box4> bounds_of(std::span<const Probe> probes) {
    std::vector<Box4> out;
    out.reserve(probes.size());
    for (const Probe& p : probes) out.push_back(p.bounds);
    return out;
}

bool white_space(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0; }

// The state before the call, to put back on a refusal: the caller's
// snapshot when it has one, else a copy of our own.
class Rollback {
public:
    Rollback(const OpenDocument& doc, const DocSnapshot* before, const KeepChanges& keep_changes)
        : before_(before),
          keep_changes_(keep_changes),
          modified_(doc.modified()),
          needs_full_rewrite_(doc.needs_full_rewrite()),
          revision_(doc.revision()) {
        if (!before_) own_ = doc.document().clone();
    }

    // The model before the call (the own copy is handed over once). Once
    // the caller's snapshot keeps only the changes, the model now with
    // those changes undone; a journal still open is closed into that
    // record first.
    folivane_objkit::document::Document model(OpenDocument& doc) {
        if (before_ && doc.document().objects.journaling() && keep_changes_) before_ = keep_changes_();
        if (before_ && before_->sparse) {
            auto objects = std::move(doc.document_mut().objects);
            for (const auto& [id, value] : before_->changed) objects.insert_or_assign(id, value);
            for (const ObjectId id : before_->added) objects.erase(id);
            // The snapshot's document holds the model's other fields.
            folivane_objkit::document::Document restored = before_->document.clone();
            restored.objects = std::move(objects);
            if (!before_->holds_reference_table)
                restored.reference_table.entries = std::move(doc.document_mut().reference_table.entries);
            return restored;
        }
        if (own_) {
            auto m = std::move(*own_);
            own_.reset();
            return m;
        }
        return before_->document.clone();
    }
    // The model only: the views were not rebuilt since the call began.
    void put_back_model(OpenDocument& doc) {
        doc.document_mut() = model(doc);
        doc.set_needs_full_rewrite(needs_full_rewrite_);
    }
    // The model, the views (counted as a change, as after any edit), then
    // the remembered revision and flags. A failed rebuild is answered and
    // the fields are left as the rebuild left them.
    std::expected<void, std::string> roll_back(OpenDocument& doc) {
        doc.document_mut() = model(doc);
        if (auto synced = doc.sync_after_mutation(); !synced) return synced;
        doc.restore_after_refusal(revision_, modified_, needs_full_rewrite_);
        return {};
    }

private:
    const DocSnapshot* before_;
    const KeepChanges& keep_changes_;
    std::optional<folivane_objkit::document::Document> own_;
    bool modified_;
    bool needs_full_rewrite_;
    std::uint64_t revision_;
};

// The independent check: text extraction of the redacted model, with its
// own glyph placement, finds no character whose box centre lies inside a
// box, whatever the character reads as (a code the page no longer draws
// has no text in the kept maps). Spaces carry no text and are made up by extraction
// from gaps, which a removed glyph leaves.
// The redacted pages are found by the objects the redaction names, not by
// a walk of the page tree on every call. A page whose content the
// redaction wrote, and nothing rewrote since, is read from the operations
// it wrote (what its stored streams decode to) instead of decoding them
// again; the placement of its glyphs is still extraction's own.
bool glyphs_left(const OpenDocument& doc, const std::map<std::uint32_t, std::vector<Probe>>& boxes,
                 const pdf_redact::redact::RedactionReport& report) {
    for (const auto& [index, rects] : boxes) {
        const auto at = std::find(report.pages.begin(), report.pages.end(), index + 1);
        const auto slot = static_cast<std::size_t>(at - report.pages.begin());
        std::optional<pdf_redact::redact::WrittenContent::Pieces> written;
        if (slot < report.page_objects.size()) {
            for (const auto& page : report.written)
                if (page.page == report.page_objects[slot]) written = page.current(doc.document());
        }
        std::expected<std::vector<folivane_extract::text::PositionedChar>, folivane_extract::text::ExtractError> chars =
            written ? folivane_extract::text::extract_positioned_chars_of_page(
                          doc.document(), report.page_objects[slot], index + 1, *written)
            : slot < report.page_objects.size()
                ? folivane_extract::text::extract_positioned_chars_of_page(doc.document(), report.page_objects[slot],
                                                                           index + 1)
                : folivane_extract::text::extract_positioned_chars(doc.document(), index + 1);
        if (!chars) {
            trace(fmt::format("page {}: the characters cannot be extracted: {}", index + 1, chars.error().message()));
            return true;
        }
        for (const auto& ch : *chars) {
            if (white_space(ch.ch)) continue;
            const double cx = (ch.bbox[0] + ch.bbox[2]) / 2, cy = (ch.bbox[1] + ch.bbox[3]) / 2;
            for (const Probe& r : rects) {
                if (!centre_inside(cx, cy, r)) continue;
                trace(fmt::format("page {}: U+{:04X} centred at ({:.2f}, {:.2f}) is still under a box", index + 1,
                                  static_cast<std::uint32_t>(ch.ch), cx, cy));
                return true;
            }
        }
    }
    return false;
}

// A text of `before` is kept when a span of the page now reads the same and
// one of its characters is centred under a box: a span that only grazes a
// box edge reads the same before and after without having lost anything.
// `records` are the page's spans now, `after` their texts under the boxes.
bool keeps_text(std::uint32_t index, std::span<const TextSpanInfo> records, std::span<const Probe> rects,
                const std::vector<std::string>& after, const std::vector<std::string>& before) {
    if (before.empty()) return false;
    const std::set<std::string> earlier(before.begin(), before.end());
    bool same = false;
    for (const std::string& text : after) same = same || earlier.contains(text);
    if (!same) return false;
    for (const auto& record : records) {
        std::string_view text = record.text;
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        if (!earlier.contains(std::string(text))) continue;
        if (record.char_bounds.empty()) {
            trace(fmt::format("page {}: \"{}\" is still there, with no character boxes", index + 1, text));
            return true;
        }
        for (const auto& b : record.char_bounds) {
            const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
            for (const Probe& r : rects) {
                if (centre_inside(cx, cy, r)) {
                    trace(fmt::format("page {}: \"{}\" is still read under a box", index + 1, text));
                    return true;
                }
            }
        }
    }
    return false;
}

// Whether a span of the page has a character centred under a box, or no
// character boxes at all: without one, no text of the page can be kept.
bool centred_under(std::span<const TextSpanInfo> records, std::span<const Probe> rects) {
    for (const auto& record : records) {
        if (record.char_bounds.empty()) return true;
        for (const auto& b : record.char_bounds) {
            const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
            for (const Probe& r : rects)
                if (centre_inside(cx, cy, r)) return true;
        }
    }
    return false;
}

// Whether no span record of the page can have a character centred under a
// box or lack character boxes, as centred_under asks, told from the page's
// spans before they are grouped into records: when the grouping keeps every
// character box, a page none of whose boxes here is centred under a box, and
// none of whose spans with text lacks boxes, gives records of which the same
// holds. Otherwise only the records can tell.
bool surely_none_centred(const pdf_engine::text::PageSpans& page, std::span<const Probe> rects) {
    if (!page.grouping_keeps_boxes()) return false;
    for (const auto& span : page.spans) {
        if (span.char_bounds.empty() && !span.text.empty()) return false;
        for (const auto& b : span.char_bounds) {
            const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
            for (const Probe& r : rects)
                if (centre_inside(cx, cy, r)) return false;
        }
    }
    return true;
}

// The texts under a page's boxes as the view before the call read them.
std::expected<std::vector<std::string>, std::string> texts_before(const SharedEngine& earlier, std::uint32_t index,
                                                                  std::span<const Probe> rects) {
    auto records = page_text_span_records(*earlier, index);
    if (!records) return std::unexpected(records.error().message());
    return span_texts_in(*records, bounds_of(rects));
}

// The boxes in the displayed page's space, where the text spans are placed.
std::vector<Probe> displayed(const OpenDocument& doc, std::uint32_t index, std::span<const Probe> rects) {
    const auto space = page_space::of_page_or_identity(doc, index);
    std::vector<Probe> out;
    out.reserve(rects.size());
    for (const Probe& p : rects) {
        const Box4& r = p.bounds;
        const auto a = space.to_displayed(r[0], r[1]);
        const auto b = space.to_displayed(r[2], r[3]);
        Probe shown = upright(
            {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(b[0]), static_cast<float>(b[1])});
        if (p.corners) {
            std::array<double, 8> q{};
            for (std::size_t k = 0; k < 8; k += 2) {
                const auto c = space.to_displayed((*p.corners)[k], (*p.corners)[k + 1]);
                q[k] = c[0];
                q[k + 1] = c[1];
            }
            shown.corners = q;
        }
        out.push_back(shown);
    }
    return out;
}

struct Request {
    std::vector<RedactionArea> areas;
    // The boxes by page index, in the order given, in user space.
    std::map<std::uint32_t, std::vector<Probe>> boxes;
    // The same in the displayed page's space, for the text probes.
    std::map<std::uint32_t, std::vector<Probe>> shown;
};

// A probe failed once the redaction was made: everything is put back and
// the probe's error answered, as when it fails before anything changed.
std::unexpected<std::string> refuse_with(OpenDocument& doc, Rollback& rollback, std::string error) {
    if (auto undone = rollback.roll_back(doc); !undone) return std::unexpected(undone.error());
    return std::unexpected(std::move(error));
}

template <class AfterApply>
std::expected<commands::RedactReport, std::string> run(OpenDocument& doc, Request& request, const DocSnapshot* before,
                                                       const KeepChanges& keep_changes, std::string_view failure,
                                                       AfterApply&& after_apply) {
    // The view before the call: the texts under the boxes before are read
    // from it once the answer turns on them, which it does only when text
    // is read under a box afterwards or nothing was removed.
    const SharedEngine earlier = doc.engine();
    Rollback rollback(doc, before, keep_changes);
    Redactor redactor{std::move(request.areas)};
    pdf_redact::redact::ApplyOptions options;
    // The engine's test found no XFA template: an /XFA entry left is stale.
    options.stale_xfa_checked = true;
    // Dropped once below, after every change of the call.
    options.leave_unreachable_to_caller = true;
    // The page tree is walked once for a run of redactions with nothing
    // else in between: the pages the last one listed are still the pages.
    std::vector<ObjectId> known_pages;
    if (const auto* kept = doc.redacted_page_order()) {
        known_pages = *kept;
        options.known_pages = &known_pages;
    }
    auto applied = redactor.apply_in_place(doc.document_mut(), options);
    if (!applied) {
        rollback.put_back_model(doc);
        return std::unexpected(fmt::vformat(failure, fmt::make_format_args(applied.error().to_string())));
    }
    // The copies of the removed text the document keeps beside its pages
    // (outlines, destinations, annotation and field texts, metadata...).
    if (auto scrubbed = pdf_redact::sidecar::scrub_removed_texts(doc.document_mut(), applied->removed_texts,
                                                                 pdf_redact::redact::metadata_packet({}),
                                                                 pdf_redact::sidecar::Unreachable::LeftToCaller);
        !scrubbed) {
        rollback.put_back_model(doc);
        return std::unexpected(fmt::vformat(failure, fmt::make_format_args(scrubbed.error().to_string())));
    }
    if (glyphs_left(doc, request.boxes, *applied)) {
        rollback.put_back_model(doc);
        return std::unexpected(std::string(REDACT_INCOMPLETE_TEXT));
    }
    // What each written page shows in its fonts, read from the operations
    // the pass wrote, for the save's cut of the fonts: kept only once the
    // call has gone through (below), as a refusal puts the pages back.
    std::vector<std::pair<ObjectId, std::shared_ptr<const pdf_redact::font_resubset::PageCodes>>> codes;
    for (const auto& written : applied->written)
        if (auto pieces = written.current(doc.document()))
            codes.emplace_back(written.page,
                               pdf_redact::font_resubset::page_codes(doc.document(), written.page, *pieces));
    applied->written.clear();
    after_apply(doc);
    // What the redaction left unreachable (a page's old content, replaced
    // annotations and fonts) stays in the model until the full rewrite every
    // writer of a redacted document makes prunes it: a walk over the whole
    // document on every call would cost more than the page's own work.
    doc.set_needs_full_rewrite(true);
    // The undo step keeps only what the redaction changed, and the same
    // record tells the view what to read again, instead of the whole
    // document written out and read back. The view's bytes never leave the
    // process (every save of a redacted document is a full rewrite of the
    // model), so the replaced objects they still hold reach no file.
    const DocSnapshot* changes = before && keep_changes ? keep_changes() : nullptr;
    auto synced = changes && changes->sparse ? doc.sync_after_changes(*changes) : doc.sync_after_mutation();
    if (!synced) return std::unexpected(synced.error());

    // Incomplete when some page had text under its boxes and either nothing
    // was removed or a page still reads one of those texts under a box.
    // Nothing removed under text: text in an annotation's appearance only
    // counts as removed when the annotations changed.
    const bool nothing_removed = applied->operations_removed == 0 && applied->annotation_objects_replaced == 0;
    bool incomplete = false;
    for (const auto& [index, rects] : request.shown) {
        if (nothing_removed) {
            auto texts = texts_before(earlier, index, rects);
            if (!texts) return refuse_with(doc, rollback, texts.error());
            if (texts->empty()) continue;
            trace("text lay under the boxes and nothing was removed");
            incomplete = true;
            break;
        }
        // The page's spans are grouped into its records only when the spans
        // alone leave it open whether a character is centred under a box.
        auto spans = doc.engine()->extract_text_spans(index);
        if (!spans) return refuse_with(doc, rollback, spans.error().message());
        if (surely_none_centred(*spans, rects)) continue;
        const auto records = span_records_of(*doc.engine(), index, std::move(*spans).into_blocks());
        const std::vector<std::string> after = span_texts_in(records, bounds_of(rects));
        // Nothing read under the boxes now, or no character of the page
        // centred under one: the page keeps nothing, whatever lay there
        // before.
        if (after.empty() || !centred_under(records, rects)) continue;
        auto texts = texts_before(earlier, index, rects);
        if (!texts) return refuse_with(doc, rollback, texts.error());
        if (keeps_text(index, records, rects, after, *texts)) {
            incomplete = true;
            break;
        }
    }
    if (incomplete) {
        if (auto undone = rollback.roll_back(doc); !undone) return std::unexpected(undone.error());
        return std::unexpected(std::string(REDACT_INCOMPLETE_TEXT));
    }
    doc.note_redacted_pages(applied->page_objects);
    for (auto& [page, shown] : codes) doc.note_page_codes(page, std::move(shown));
    doc.keep_redacted_page_order(std::move(applied->page_order));
    return commands::RedactReport{applied->areas_redacted, applied->operations_removed, applied->pages_affected,
                                  applied->metadata_cleaned, std::move(applied->trailer_keys_dropped)};
}

struct Mark {
    // Upright in the page turned by `angle` degrees (RedactionArea::angle).
    std::array<double, 4> rect;
    ObjectId id;
    std::uint32_t page = 0;
    double angle = 0.0;
    // The quadrilateral's corners in order round it, for a turned mark.
    std::optional<std::array<double, 8>> corners{};
};

// A /QuadPoints quadrilateral as a mark: its upright bounds when its
// baseline (from its third point to its fourth, the lower left and right
// corners as readers write them) runs along an axis; otherwise the box
// upright in the frame of that baseline that holds all four points, so that
// a mark over a word on a slanted line takes that word and not the lines
// beside it. Either way it holds every point of the quadrilateral.
Mark mark_of_quad(const std::array<double, 8>& q, ObjectId id, std::uint32_t page) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (std::size_t k = 0; k < 8; k += 2)
        x0 = std::min(x0, q[k]), x1 = std::max(x1, q[k]), y0 = std::min(y0, q[k + 1]), y1 = std::max(y1, q[k + 1]);
    Mark upright_mark{{x0, y0, x1, y1}, id, page};
    const double dx = q[6] - q[4], dy = q[7] - q[5];
    const double length = std::hypot(dx, dy);
    // Within a hundredth of a degree of an axis: upright, as every mark was.
    if (!(length > 0) || std::min(std::abs(dx), std::abs(dy)) <= length * 1.75e-4) return upright_mark;
    const double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    const auto f = pdf_redact::redact::frame_of(angle);
    double u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
    for (std::size_t k = 0; k < 8; k += 2) {
        const double u = f[0] * q[k] + f[2] * q[k + 1] + f[4], v = f[1] * q[k] + f[3] * q[k + 1] + f[5];
        u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
    }
    const std::array<double, 4> rect{u0, v0, u1, v1};
    return {rect, id, page, angle, pdf_redact::search_redact::page_corners(rect, angle)};
}

const Object* followed(const folivane_objkit::document::Document& document, const Object& value) {
    auto target = document.dereference(value);
    return target ? target->second : nullptr;
}

double number_or_zero(const Object& value) { return pdf_redact::redact::as_number(value).value_or(0.0); }

// The Redact annotations by page, each as one area per quadrilateral of its
// /QuadPoints (the marked lines, not the whole block between them) or as
// its /Rect.
std::vector<Mark> collect_marks(const folivane_objkit::document::Document& document) {
    std::vector<Mark> marks;
    for (const auto& [number, page] : document.get_pages()) {
        const Object* page_object = document.objects.contains(page) ? followed(document, Object(page)) : nullptr;
        const Dictionary* page_dict = page_object ? page_object->if_dict() : nullptr;
        if (!page_dict) continue;
        for (const ObjectId id : pdf_redact::redact::get_page_annotation_ids(document, page)) {
            if (!document.objects.contains(id)) continue;
            const Object* annot_object = followed(document, Object(id));
            const Dictionary* annot = annot_object ? annot_object->if_dict() : nullptr;
            if (!annot) continue;
            const Object* subtype = annot->find("Subtype");
            if (!subtype || !subtype->if_name() || *subtype->if_name() != "Redact") continue;
            const Object* rect = annot->find("Rect");
            const Array* r = rect ? rect->if_array() : nullptr;
            if (!r || r->size() != 4) continue;
            const Object* quads = annot->find("QuadPoints");
            const Object* quad_value = quads ? followed(document, *quads) : nullptr;
            const Array* q = quad_value ? quad_value->if_array() : nullptr;
            if (q && !q->empty() && q->size() % 8 == 0) {
                for (std::size_t i = 0; i < q->size(); i += 8) {
                    std::array<double, 8> quad{};
                    for (std::size_t k = 0; k < 8; ++k) quad[k] = number_or_zero((*q)[i + k]);
                    marks.push_back(mark_of_quad(quad, id, number));
                }
                continue;
            }
            marks.push_back(
                {{number_or_zero((*r)[0]), number_or_zero((*r)[1]), number_or_zero((*r)[2]), number_or_zero((*r)[3])},
                 id,
                 number});
        }
    }
    return marks;
}

void remove_marks(folivane_objkit::document::Document& document, const std::set<ObjectId>& ids) {
    auto strip = [&](Array& items) {
        std::erase_if(items, [&](const Object& item) {
            const ObjectId* id = item.if_reference();
            return id && ids.contains(*id);
        });
    };
    for (const auto& [number, page] : document.get_pages()) {
        auto dict = document.get_dictionary_mut(page);
        if (!dict) continue;
        auto annots = (*dict)->get_mut("Annots");
        if (!annots) continue;
        if (Array* items = (*annots)->if_array()) {
            strip(*items);
        } else if (const ObjectId* ref = (*annots)->if_reference()) {
            const ObjectId target = *ref;
            if (auto object = document.get_object_mut(target)) {
                if (Array* list = (*object)->if_array()) strip(*list);
            }
        }
    }
}

}  // namespace

std::string redact_search_incomplete_text(std::size_t page_number) {
    return fmt::format(
        "redaction-incomplete: the searched text can still be read on page {} after the redaction, so nothing was "
        "changed. Draw a redaction box over it on that page to redact it by area instead.",
        page_number);
}

void OpenDocument::restore_after_refusal(std::uint64_t revision, bool modified, bool needs_full_rewrite) {
    revision_ = revision;
    modified_ = modified;
    needs_full_rewrite_ = needs_full_rewrite;
}

const std::vector<ObjectId>* OpenDocument::redacted_page_order() const {
    if (redacted_page_order_.pages.empty() || redacted_page_order_.views != fingerprint()) return nullptr;
    return &redacted_page_order_.pages;
}

void OpenDocument::keep_redacted_page_order(std::vector<ObjectId> pages) {
    redacted_page_order_ = {fingerprint(), std::move(pages)};
}

std::expected<commands::RedactReport, std::string> redact_text(OpenDocument& doc, std::uint32_t page_index,
                                                               std::span<const Box4> rects, const DocSnapshot* before,
                                                               const KeepChanges& keep_changes) {
    if (rects.empty()) return std::unexpected(std::string("At least one rectangle is required"));
    if (doc.engine()->has_xfa()) return std::unexpected(std::string(REDACT_XFA_TEXT));
    Request request;
    for (const Box4& r : rects) {
        request.areas.push_back(
            RedactionArea{page_index + 1, {r[0], r[1], r[2], r[3]}, {0, 0, 0}, std::nullopt, std::nullopt});
        request.boxes[page_index].push_back(upright(r));
    }
    request.shown[page_index] = displayed(doc, page_index, request.boxes[page_index]);
    return run(doc, request, before, keep_changes, "Redaction failed: {}", [](OpenDocument&) {});
}

std::expected<commands::RedactReport, std::string> apply_redactions(OpenDocument& doc, const DocSnapshot* before,
                                                                    const KeepChanges& keep_changes) {
    const std::vector<Mark> marks = collect_marks(doc.document());
    if (marks.empty()) return commands::RedactReport{};
    if (doc.engine()->has_xfa()) return std::unexpected(std::string(REDACT_XFA_TEXT));
    Request request;
    for (const Mark& mark : marks) {
        const auto r = mark.corners ? pdf_redact::search_redact::page_bounds(mark.rect, mark.angle) : mark.rect;
        request.boxes[mark.page - 1].push_back(
            {{static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]), static_cast<float>(r[3])},
             mark.corners});
        request.areas.push_back(RedactionArea{mark.page, mark.rect, {0, 0, 0}, std::nullopt, std::nullopt, mark.angle});
    }
    for (const auto& [index, rects] : request.boxes) request.shown[index] = displayed(doc, index, rects);
    std::set<ObjectId> ids;
    for (const Mark& mark : marks) ids.insert(mark.id);
    return run(doc, request, before, keep_changes, "apply_redactions: {}",
               [&](OpenDocument& d) { remove_marks(d.document_mut(), ids); });
}

namespace {

// The annotations (by number) whose notes quote the needle. Read before
// the search redaction: it masks the needle in those notes (text kept
// outside the page content), after which none quoted it any more and the
// note stayed, its appearance still drawing the text, so that every search
// redaction of a word in a comment was refused.
std::set<ObjectId> quoting_annotations(const folivane_objkit::document::Document& document, std::string_view needle) {
    std::set<ObjectId> out;
    for (const auto& [number, page] : document.get_pages()) {
        const Object* page_object = document.objects.contains(page) ? followed(document, Object(page)) : nullptr;
        const Dictionary* page_dict = page_object ? page_object->if_dict() : nullptr;
        const Object* annots = page_dict ? page_dict->find("Annots") : nullptr;
        const Object* list = annots && (!annots->if_reference() || document.objects.contains(*annots->if_reference()))
                                 ? followed(document, *annots)
                                 : nullptr;
        const Array* items = list ? list->if_array() : nullptr;
        if (!items) continue;
        for (const Object& entry : *items) {
            const ObjectId* id = entry.if_reference();
            if (!id || !document.objects.contains(*id)) continue;
            const Object* target = followed(document, entry);
            if (target && redact_notes::quotes(document, *target, needle)) out.insert(*id);
        }
    }
    return out;
}

// The page's /Annots with the annotations that quote the needle gone, and
// those that quoted it before the redaction (`quoted`).
void drop_quoting_annotations(folivane_objkit::document::Document& document, std::string_view needle,
                              const std::set<ObjectId>& quoted) {
    for (const auto& [number, page] : document.get_pages()) {
        const Object* page_object = document.objects.contains(page) ? followed(document, Object(page)) : nullptr;
        const Dictionary* page_dict = page_object ? page_object->if_dict() : nullptr;
        const Object* annots = page_dict ? page_dict->find("Annots") : nullptr;
        if (!annots) continue;
        std::optional<ObjectId> list_id;
        const Array* items = annots->if_array();
        if (const ObjectId* ref = annots->if_reference()) {
            list_id = *ref;
            const Object* target = document.objects.contains(*ref) ? followed(document, *annots) : nullptr;
            items = target ? target->if_array() : nullptr;
        }
        if (!items) continue;
        Array kept;
        std::vector<ObjectId> doomed;
        for (const Object& entry : *items) {
            if (const ObjectId* id = entry.if_reference()) {
                const Object* target = document.objects.contains(*id) ? followed(document, entry) : nullptr;
                if (quoted.contains(*id) || (target && redact_notes::quotes(document, *target, needle))) {
                    doomed.push_back(*id);
                    continue;
                }
                kept.push_back(entry);
            } else if (!redact_notes::quotes(document, entry, needle)) {
                kept.push_back(entry);
            }
        }
        if (list_id) {
            if (auto object = document.get_object_mut(*list_id)) {
                if (Array* list = (*object)->if_array()) *list = kept;
            }
        } else if (auto dict = document.get_dictionary_mut(page)) {
            (*dict)->set("Annots", Object(std::move(kept)));
        }
        for (const ObjectId id : doomed) document.delete_object(id);
    }
}

}  // namespace

namespace {

pdf_redact::search_redact::RedactSearchOptions search_options(const SearchChoice& choice) {
    pdf_redact::search_redact::RedactSearchOptions options;
    // The engine's test found no XFA template: an /XFA entry left is stale.
    options.stale_xfa_checked = true;
    options.case_sensitive = choice.match_case;
    options.whole_words = choice.whole_words;
    if (choice.only) options.only = std::vector<std::size_t>(choice.only->begin(), choice.only->end());
    return options;
}

// Whether a page's text holds the query as the search chose it: its case,
// and with whole words only a whole word (a longer word that merely holds
// the query was never a match and stays). A query that cannot be matched
// counts as held, so that nothing is reported done that was not checked.
bool holds(std::string_view text, std::string_view query, const SearchChoice& choice) {
    auto matcher = pdf_redact::search_redact::build_matcher(query, choice.match_case, false);
    if (!matcher) return true;
    matcher->set_whole_words(choice.whole_words);
    const auto found = matcher->find_all(text);
    return std::any_of(found.begin(), found.end(), [](const auto& m) { return m.start < m.end; });
}

}  // namespace

std::expected<std::vector<RedactionMatch>, std::string> find_redaction_matches(const OpenDocument& doc,
                                                                               std::string_view query,
                                                                               const SearchChoice& choice) {
    const std::string_view needle = folivane_support::text::trim_unicode_ws(query);
    if (needle.empty()) return std::vector<RedactionMatch>{};
    auto found = pdf_redact::search_redact::find_matches(doc.document(), needle, search_options(choice));
    if (!found) return std::unexpected(fmt::format("Search redaction failed: {}", found.error().to_string()));
    std::vector<RedactionMatch> out;
    out.reserve(found->size());
    for (auto& m : *found) {
        RedactionMatch match{m.page - 1, std::move(m.text), std::move(m.before), std::move(m.after), {}};
        const auto space = page_space::of_page_or_identity(doc, match.page_index);
        for (const auto& r : m.boxes) {
            const auto a = space.to_displayed(r[0], r[1]);
            const auto b = space.to_displayed(r[2], r[3]);
            match.rects.push_back(
                {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])});
        }
        for (const auto& q : m.quads) {
            std::array<double, 8> shown{};
            for (std::size_t k = 0; k < q.size(); k += 2) {
                const auto p = space.to_displayed(q[k], q[k + 1]);
                shown[k] = p[0];
                shown[k + 1] = p[1];
            }
            match.quads.push_back(shown);
        }
        out.push_back(std::move(match));
    }
    return out;
}

std::expected<commands::SearchRedactReport, std::string> redact_search(OpenDocument& doc, std::string_view query,
                                                                       const DocSnapshot* before,
                                                                       const KeepChanges& keep_changes,
                                                                       const SearchChoice& choice) {
    const std::string_view needle = folivane_support::text::trim_unicode_ws(query);
    // An empty query matches everywhere and would end in a refusal that
    // tells the user nothing.
    if (needle.empty()) return std::unexpected(std::string("Search redaction failed: the search text is empty"));
    if (doc.engine()->has_xfa()) return std::unexpected(std::string(REDACT_XFA_TEXT));
    Rollback rollback(doc, before, keep_changes);
    const auto options = search_options(choice);
    const std::set<ObjectId> quoted = quoting_annotations(doc.document(), needle);
    auto found = pdf_redact::search_redact::search_and_redact(doc.document_mut(), needle, options);
    if (!found) return std::unexpected(fmt::format("Search redaction failed: {}", found.error().to_string()));
    drop_quoting_annotations(doc.document_mut(), needle, quoted);
    doc.set_needs_full_rewrite(true);
    // As for area redaction: the views read again only what changed.
    const DocSnapshot* changes = before && keep_changes ? keep_changes() : nullptr;
    auto synced = changes && changes->sparse ? doc.sync_after_changes(*changes) : doc.sync_after_mutation();
    if (!synced) return std::unexpected(synced.error());
    const std::size_t pages = doc.engine()->page_count();
    for (std::size_t index = 0; index < pages; ++index) {
        // A page that keeps matches the user left out, or whose redaction
        // refused, reads the text still; the library has checked that only
        // those stay.
        const auto& keeping = found->pages_keeping_matches;
        if (std::find(keeping.begin(), keeping.end(), index + 1) != keeping.end()) continue;
        auto text = doc.engine()->extract_text(index);
        if (!text)
            return std::unexpected(
                fmt::format("Failed to extract text from page {}: {}", index, text.error().message()));
        if (!holds(*text, needle, choice)) continue;
        if (auto undone = rollback.roll_back(doc); !undone) return std::unexpected(undone.error());
        return std::unexpected(redact_search_incomplete_text(index + 1));
    }
    commands::SearchRedactReport report{found->matches_found,
                                        {found->areas_redacted, found->operations_removed, found->pages_affected,
                                         found->metadata_cleaned, std::move(found->trailer_keys_dropped)}};
    for (auto& refusal : found->pages_refused)
        report.pages_refused.emplace_back(refusal.page, std::move(refusal.reason));
    return report;
}

}  // namespace folivane_lib::pdf_session

namespace folivane_lib::redact_notes {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

std::string text_of(std::string_view bytes) {
    if (auto decoded = pdf_redact::sidecar::decode(bytes)) return std::move(decoded->first);
    return folivane_support::text::lossy_utf8(bytes);
}

bool quotes(const folivane_objkit::document::Document& document, const Object& annotation, std::string_view needle) {
    const Dictionary* dict = annotation.if_dict();
    if (!dict) return false;
    auto matcher = pdf_redact::search_redact::build_matcher(needle, false, false);
    if (!matcher) return false;
    for (const char* key : {"Contents", "RC", "Subj", "T"}) {
        const Object* value = dict->find(key);
        if (value && value->if_reference()) {
            if (!document.objects.contains(*value->if_reference())) continue;
            auto target = document.dereference(*value);
            value = target ? target->second : nullptr;
        }
        const auto* string = value ? value->if_string() : nullptr;
        if (!string) continue;
        const std::string text = text_of(string->bytes);
        for (const auto& m : matcher->find_all(text))
            if (m.start < m.end) return true;
    }
    return false;
}

}  // namespace folivane_lib::redact_notes
