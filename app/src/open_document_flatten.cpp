/*
 * Turns interactive form widgets into ordinary page content and takes the form out of the
 * document. The work runs on a copy: appearances are built first, then checked for values that
 * would be lost, then drawn page by page, and only then does the copy replace the open document.
 * Each drawn widget becomes a form XObject that the page's content stream calls with a matrix
 * fitting it to the widget's rectangle. Signature widgets stay as annotations, and meeting one
 * decides whether a reduced form dictionary is kept or the whole entry is removed.
 */
#include "folivane_lib/open_document_flatten.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <vector>

#include "folivane_forms/appearance.hpp"
#include "folivane_forms/writeback.hpp"
#include "folivane_lib/open_document_forms.hpp"
#include "folivane_lib/page_xobjects.hpp"
#include "pdf_engine/xfa.hpp"

namespace folivane_lib::pdf_session {

namespace {

namespace wb = folivane_forms::writeback;
using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

// /F bits of a widget that is never shown: hidden (2) and no view (32).
constexpr std::int64_t NOT_SHOWN = 0x22;
// The annotation flag NoRotate (bit 5).
constexpr std::int64_t NO_ROTATE = 0x10;

using wb::resolve;

// Null stands both for a value that does not resolve and for one that is no dictionary, so callers
// need a single test.
const Dictionary* resolved_dict(const Document& document, const Object* value) {
    const Object* object = resolve(document, value);
    return object ? object->if_dict() : nullptr;
}

// Either bit is enough: flags 6 (hidden and print) give 6 & 34 = 2, so the widget is not shown,
// while 4 (print alone) gives 0. A widget without integer flags counts as shown.
bool not_shown(const Dictionary& widget) {
    const Object* f = widget.find("F");
    return f && f->if_integer() && (*f->if_integer() & NOT_SHOWN) != 0;
}

// The page's quarter turns clockwise, 0 to 3: its /Rotate, or the nearest
// page tree node's; a value that is no multiple of 90 counts as none.
int page_quarter_turns(const Document& document, const Dictionary& page) {
    const Dictionary* at = &page;
    // The depth limit ends the climb even when /Parent links form a loop.
    for (int depth = 0; depth < 64 && at; ++depth) {
        const Object* rotate = resolve(document, at->find("Rotate"));
        if (rotate && rotate->if_integer()) {
            // The second addition brings negative turns into 0 to 359: -90 becomes 270 and so
            // three quarters, 450 becomes 90 and so one.
            const std::int64_t turn = ((*rotate->if_integer() % 360) + 360) % 360;
            return turn % 90 == 0 ? static_cast<int>(turn / 90) : 0;
        }
        at = resolved_dict(document, at->find("Parent"));
    }
    return 0;
}

// A NoRotate widget's placement on a turned page: turned back by the
// page's turn about its rectangle's upper-left corner, so that the
// flattened drawing stays upright where viewers showed the widget.
std::array<float, 6> upright_placement(const std::array<float, 6>& p, const std::array<float, 4>& rect, int quarters) {
    // The tables are indexed by quarter turns, so the sines and cosines are exact and quarters
    // must lie in 0 to 3.
    static constexpr float COS[] = {1, 0, -1, 0};
    static constexpr float SIN[] = {0, 1, 0, -1};
    const float c = COS[quarters];
    const float s = SIN[quarters];
    // The rectangle may name any two opposite corners, so the upper-left one is worked out from
    // the smaller x and the larger y.
    const float px = std::fmin(rect[0], rect[2]);
    const float py = std::fmax(rect[1], rect[3]);
    // x' = c x - s y + e, y' = s x + c y + f, about (px, py); 0 - s keeps
    // negative zeros out of the content.
    const std::array<float, 6> t{c, s, 0.0f - s, c, px - c * px + s * py, py - s * px - c * py};
    // This is p followed by t: the drawing is first fitted to the rectangle, then turned. For
    // rectangle 100 200 150 220 and one quarter, t is 0 1 -1 0 320 120, which leaves the corner
    // (100, 220) in place and moves (100, 200) to (120, 220).
    return {t[0] * p[0] + t[2] * p[1], t[1] * p[0] + t[3] * p[1],        t[0] * p[2] + t[2] * p[3],
            t[1] * p[2] + t[3] * p[3], t[0] * p[4] + t[2] * p[5] + t[4], t[1] * p[4] + t[3] * p[5] + t[5]};
}

// The widget's normal appearance as stored: /N itself when it is a stream, or
// the entry of its /AS state; none otherwise.
const Object* normal_appearance(const Document& document, const Dictionary& widget) {
    const Dictionary* ap = resolved_dict(document, widget.find("AP"));
    if (!ap) return nullptr;
    const Object* n = ap->find("N");
    const Object* target = resolve(document, n);
    if (!target) return nullptr;
    // The unresolved value is returned, not the stream, because the flattening pass needs the
    // reference to name the existing object instead of adding a new one.
    if (target->if_stream()) return n;
    const Dictionary* states = target->if_dict();
    if (!states) return nullptr;
    const Object* as = widget.find("AS");
    if (!as || !as->if_name()) return nullptr;
    // A state without an entry, such as an Off that has no drawing, gives null here.
    return states->find(*as->if_name());
}

// The appearance's /Matrix when it is six numbers, else the identity.
std::array<float, 6> appearance_matrix(const Document& document, const Dictionary& stream) {
    std::array<float, 6> m{1, 0, 0, 1, 0, 0};
    const Object* value = resolve(document, stream.find("Matrix"));
    const Array* array = value ? value->if_array() : nullptr;
    // One element that is not a number also discards the whole matrix; the numbers read so far are
    // never mixed with the identity.
    if (!array || array->size() != 6) return m;
    std::array<float, 6> out{};
    for (std::size_t i = 0; i < 6; ++i) {
        const Object* element = resolve(document, &(*array)[i]);
        if (element && element->if_integer()) {
            out[i] = static_cast<float>(*element->if_integer());
        } else if (element && element->if_real()) {
            out[i] = static_cast<float>(*element->if_real());
        } else {
            return m;
        }
    }
    return out;
}

// The page's old contents as the elements the new /Contents array wraps.
Array old_contents(const Document& document, const Dictionary& page) {
    const Object* contents = page.find("Contents");
    if (!contents) return {};
    // Arrays, direct or referenced, are unpacked into their elements, since the new /Contents is
    // itself an array and its entries must be streams, not arrays.
    if (const Array* array = contents->if_array()) return *array;
    if (contents->if_reference()) {
        const Object* target = resolve(document, contents);
        if (target && target->if_array()) return *target->if_array();
        // A reference to anything but an array is kept as the single element, which covers the
        // usual page with one content stream.
        return {*contents};
    }
    return {};
}

// The dictionary names no filter, so the bytes are stored as readable content operators.
Object plain_stream(std::string_view content) {
    return Object(Stream(Dictionary{}, folivane_objkit::object::Bytes(content.begin(), content.end())));
}

// The form dictionary keeps only the signature fields, or goes.
void remove_flattened_fields(Document& document, bool signatures_stay) {
    const Object* root = document.trailer.find("Root");
    if (!root || !root->if_reference()) return;
    const ObjectId catalog_id = *root->if_reference();
    // With no signature widget left on the pages, the catalog's entry goes as a whole.
    if (!signatures_stay) {
        if (auto catalog = document.get_dictionary_mut(catalog_id)) (*catalog)->remove("AcroForm");
        return;
    }
    // The surviving fields are gathered by reading before the catalog is fetched for writing
    // below. Entries are copied as they stand, so references remain references.
    Array kept;
    if (const Dictionary* form = acroform_dict(document)) {
        const Object* fields = resolve(document, form->find("Fields"));
        if (const Array* array = fields ? fields->if_array() : nullptr) {
            for (const Object& entry : *array) {
                const Dictionary* field = resolved_dict(document, &entry);
                if (field && widget_field_type(document, *field) == "Sig") kept.push_back(entry);
            }
        }
    }
    auto catalog = document.get_dictionary_mut(catalog_id);
    if (!catalog) return;
    Dictionary* form = nullptr;
    // The form dictionary can sit in the catalog itself or be an object of its own; the edit must
    // reach whichever one holds /Fields.
    if (Object* entry = (*catalog)->find_mut("AcroForm")) {
        if (const ObjectId* ref = entry->if_reference()) {
            auto target = document.get_dictionary_mut(*ref);
            form = target ? *target : nullptr;
        } else {
            form = entry->if_dict();
        }
    }
    if (!form) return;
    form->set("Fields", Object(std::move(kept)));
    form->remove("NeedAppearances");
}

// A terminal text or choice field whose value would be lost: it has a value
// and a widget that is shown has no normal appearance to draw.
std::optional<std::string> undrawable_value(const Document& document) {
    const auto fields = wb::collect_fields(document);
    if (!fields) return std::nullopt;
    for (const wb::Located& located : *fields) {
        if (!located.is_terminal()) continue;
        const auto field = wb::field_dict(document, located.id);
        if (!field) continue;
        const auto type = wb::effective_field_type(document, **field);
        // Only text and choice fields are tested; other types pass whatever their appearance.
        if (type != "Tx" && type != "Ch") continue;
        // The value may be set on a parent field, so it is looked up through inheritance.
        const auto v = wb::inherited(document, **field, "V");
        const Object* value = v ? resolve(document, &*v) : nullptr;
        // An empty string or an empty array has nothing to lose and does not block flattening.
        const bool has_value = value && ((value->if_string() && !value->if_string()->bytes.empty()) ||
                                         (value->if_array() && !value->if_array()->empty()));
        if (!has_value) continue;
        for (const ObjectId widget : wb::widget_ids(document, located)) {
            auto object = document.get_object(widget);
            const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
            if (!dict || not_shown(*dict)) continue;
            const Object* appearance = resolve(document, normal_appearance(document, *dict));
            if (!appearance || !appearance->if_stream()) return located.name;
        }
    }
    return std::nullopt;
}

}  // namespace

// Gives the matrix that fits the appearance's box, after its own /Matrix, onto the rectangle. A
// box 0 0 100 50 with the identity matrix and a rectangle 100 200 300 250 give scales 200/100 = 2
// and 50/50 = 1, hence 2 0 0 1 100 200. The matrix m is not part of the result, because the Do
// operator applies the form's own /Matrix itself.
std::optional<std::array<float, 6>> appearance_placement(const std::array<float, 4>& rect,
                                                         const std::array<float, 4>& bbox,
                                                         const std::array<float, 6>& m) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    float min_x = INF, min_y = INF, max_x = -INF, max_y = -INF;
    const float xs[] = {bbox[0], bbox[2]};
    const float ys[] = {bbox[1], bbox[3]};
    // All four corners are transformed, since a rotating or skewing matrix can make any of them
    // the extreme one.
    for (const float y : ys) {
        for (const float x : xs) {
            const float px = m[0] * x + m[2] * y + m[4];
            const float py = m[1] * x + m[3] * y + m[5];
            // A NaN never wins a comparison, so it is passed over.
            if (px < min_x) min_x = px;
            if (px > max_x) max_x = px;
            if (py < min_y) min_y = py;
            if (py > max_y) max_y = py;
        }
    }
    const float tw = max_x - min_x;
    const float th = max_y - min_y;
    constexpr float FLAT = 1.1920929e-7f;
    // The extents are divisors below, so a flat box gives no placement. A flat rectangle is not
    // refused; it gives a scale of 0.
    if (std::fabs(tw) < FLAT || std::fabs(th) < FLAT) return std::nullopt;
    const float llx = std::fmin(rect[0], rect[2]);
    const float lly = std::fmin(rect[1], rect[3]);
    const float sx = std::fabs(rect[2] - rect[0]) / tw;
    const float sy = std::fabs(rect[3] - rect[1]) / th;
    // The offsets undo the box's own origin after scaling: a box starting at x = 10 with scale 2,
    // placed at 100, gets 100 - 20 = 80.
    return std::array<float, 6>{sx, 0, 0, sy, llx - min_x * sx, lly - min_y * sy};
}

// The q and Q pair confines the matrix to this one drawing, so the next line starts again from the
// page's own coordinates. The resource name must be a key in the page's /XObject resources.
std::string flatten_draw_line(const std::array<float, 6>& p, std::string_view resource) {
    using folivane_forms::appearance::content_number;
    return fmt::format("q {} {} {} {} {} {} cm /{} Do Q\n", content_number(p[0]), content_number(p[1]),
                       content_number(p[2]), content_number(p[3]), content_number(p[4]), content_number(p[5]),
                       resource);
}

// Returns how many widgets were drawn. It edits the document in place and can return an error
// after earlier pages have been changed, so flatten_acroform hands it a copy.
std::expected<std::uint32_t, std::string> flatten_widgets_into_pages(Document& document) {
    std::uint32_t drawn = 0;
    bool signatures_stay = false;
    for (const auto& [number, page_id] : document.get_pages()) {
        (void)number;
        auto page_object = document.get_object(page_id);
        const Dictionary* page = page_object ? (*page_object)->if_dict() : nullptr;
        if (!page) return std::unexpected(std::string("Failed to flatten the form: a page is not a dictionary"));
        const Object* annots_value = resolve(document, page->find("Annots"));
        // A page without an annotation array is left as it is.
        if (!annots_value || !annots_value->if_array()) continue;
        // The array, and each widget below, is copied because the loop adds and changes objects in
        // the same document.
        const Array annots = *annots_value->if_array();

        // Annotations collected here form the page's new /Annots. A widget that reaches a continue
        // without being pushed is therefore removed, even though nothing was drawn for it.
        Array staying;
        std::string draw;
        for (const Object& entry : annots) {
            const Dictionary* found = resolved_dict(document, &entry);
            if (!found) {
                // An entry that is no dictionary cannot be identified as a widget, so it is kept.
                staying.push_back(entry);
                continue;
            }
            const Dictionary widget = *found;
            const Object* subtype = widget.find("Subtype");
            if (!subtype || !subtype->if_name() || *subtype->if_name() != "Widget") {
                staying.push_back(entry);
                continue;
            }
            if (widget_field_type(document, widget) == "Sig") {
                staying.push_back(entry);
                signatures_stay = true;
                continue;
            }
            // Hidden widgets are dropped without drawing; otherwise flattening would reveal what
            // viewers did not show.
            if (not_shown(widget)) continue;
            const auto rect = numbers4(document, widget.find("Rect"));
            if (!rect) continue;
            const Object* appearance = normal_appearance(document, widget);
            if (!appearance) continue;

            ObjectId stream_id;
            // An indirect stream is used where it is, so widgets sharing one appearance share one
            // XObject. A direct stream is first added as an object, because the resource entry
            // refers to it by number.
            if (const ObjectId* ref = appearance->if_reference()) {
                auto target = document.get_object(*ref);
                if (!target || !(*target)->if_stream()) continue;
                stream_id = *ref;
            } else if (appearance->if_stream()) {
                stream_id = document.add_object(*appearance);
            } else {
                continue;
            }
            auto stream_object = document.get_object(stream_id);
            const Stream* stream = stream_object ? (*stream_object)->if_stream() : nullptr;
            if (!stream) continue;
            const auto bbox = numbers4(document, stream->dict.find("BBox"));
            if (!bbox) continue;
            auto placement = appearance_placement(*rect, *bbox, appearance_matrix(document, stream->dict));
            if (!placement) continue;
            // Only a NoRotate widget on a turned page needs the extra turn; other widgets turn
            // with the page, as its content does.
            const Object* flags = resolve(document, widget.find("F"));
            if (flags && flags->if_integer() && (*flags->if_integer() & NO_ROTATE))
                if (const int quarters = page_quarter_turns(document, *page); quarters != 0)
                    placement = upright_placement(*placement, *rect, quarters);
            // Do draws a stream as a form only if its /Subtype says Form, and a stored appearance
            // may lack these keys.
            if (auto writable = document.get_object_mut(stream_id)) {
                if (Stream* s = (*writable)->if_stream()) {
                    s->dict.set("Type", Object::name("XObject"));
                    s->dict.set("Subtype", Object::name("Form"));
                }
            }
            auto xobjects = page_xobjects_mut(document, page_id);
            if (!xobjects) return std::unexpected(xobjects.error());
            // The name comes from the object's number and generation, so object 12 0 becomes
            // FolivaneFlat12_0. Meeting the same stream again on a page sets the same key to the
            // same reference.
            const std::string resource = fmt::format("FolivaneFlat{}_{}", stream_id.number, stream_id.generation);
            (*xobjects)->set(resource, Object::reference(stream_id.number, stream_id.generation));
            draw += flatten_draw_line(*placement, resource);
            ++drawn;
        }

        if (!draw.empty()) {
            // The old content is enclosed in q and Q, so a matrix or clip it leaves behind does
            // not shift the drawings. A page with contents 5 0 R gets an array of the opening
            // stream, 5 0 R and the closing stream, whose lines after Q paint the widgets on top
            // in annotation order.
            const ObjectId open = document.add_object(plain_stream("q\n"));
            const ObjectId close = document.add_object(plain_stream("Q\n" + draw));
            // The page is looked up afresh, since objects have been added and its resources may
            // have changed since the first lookup.
            auto again = document.get_object(page_id);
            const Dictionary* current = again ? (*again)->if_dict() : nullptr;
            if (!current) return std::unexpected(std::string("Failed to flatten the form: a page is not a dictionary"));
            Array contents{Object::reference(open.number, open.generation)};
            for (Object& old : old_contents(document, *current)) contents.push_back(std::move(old));
            contents.push_back(Object::reference(close.number, close.generation));
            auto writable = document.get_dictionary_mut(page_id);
            if (!writable) return std::unexpected(writable.error().message());
            (*writable)->set("Contents", Object(std::move(contents)));
        }
        auto writable = document.get_dictionary_mut(page_id);
        if (!writable) return std::unexpected(writable.error().message());
        if (staying.empty()) {
            (*writable)->remove("Annots");
        } else {
            (*writable)->set("Annots", Object(std::move(staying)));
        }
    }
    // This must follow the loop: widget types are read through the form's fields while drawing,
    // and whether signatures stay is known only after the last page.
    remove_flattened_fields(document, signatures_stay);
    return drawn;
}

// Returns the number of widgets drawn, or a message for the user. The three refusals come first,
// before any copying.
std::expected<std::uint32_t, std::string> flatten_acroform(OpenDocument& doc) {
    if (doc.base_bytes()) return std::unexpected(std::string(FLATTEN_SIGNED_TEXT));
    if (doc.engine() && pdf_engine::xfa::has_xfa(*doc.engine())) return std::unexpected(std::string(FLATTEN_XFA_TEXT));
    if (get_form_model(doc).empty()) return std::unexpected(std::string(FLATTEN_NO_FIELDS_TEXT));
    // The pass works on a copy, so a failure part-way changes nothing, inside
    // an edit group as well as outside one.
    Document work = doc.document().clone();
    // When the form asks for new appearances, the stored ones may be out of date, so they are
    // rebuilt before anything is drawn from them.
    if (const Dictionary* form = acroform_dict(work)) {
        const Object* need = form->find("NeedAppearances");
        if (need && need->if_bool() && *need->if_bool()) {
            if (auto regenerated = folivane_forms::appearance::regenerate_appearances(work); !regenerated)
                return std::unexpected(fmt::format("Failed to flatten the form: could not build its appearances: {}",
                                                   regenerated.error().message()));
        }
    }
    // A widget without an appearance would leave the page with nothing
    // drawn: a checked box unchecked, a value gone. It is drawn as the page
    // shows it.
    if (auto generated = folivane_forms::appearance::generate_missing_appearances(work); !generated)
        return std::unexpected(fmt::format("Failed to flatten the form: could not build its appearances: {}",
                                           generated.error().message()));
    // A value no appearance shows would vanish from the flattened page.
    if (const auto field = undrawable_value(work))
        return std::unexpected(
            fmt::format("Failed to flatten the form: the value of field '{}' cannot be drawn", *field));
    // By now every appearance that could be built exists and the check has passed; drawing removes
    // the widgets, so neither step could run after it.
    auto drawn = flatten_widgets_into_pages(work);
    if (!drawn) return std::unexpected(drawn.error());
    // Usage rights enable filling in Adobe Reader; a form drawn into its
    // pages has nothing left to fill, and their signature no longer matches.
    drop_usage_rights(work);
    // The open document is replaced only now; the error returns above leave its content as it was.
    doc.document_mut() = std::move(work);
    // What the form held beyond the drawn pages (field values, removed
    // widgets, unused appearances) leaves the file with it.
    doc.prune_unreferenced_if_unsigned();
    // The sync comes last so that it covers the pruned document.
    if (auto done = doc.sync_after_mutation(); !done) return std::unexpected(done.error());
    return *drawn;
}

}  // namespace folivane_lib::pdf_session
