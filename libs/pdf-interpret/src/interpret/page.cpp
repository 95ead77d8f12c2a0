#include <atomic>
#include <cmath>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_interpret/x_object.hpp"

namespace pdf_interpret::interpret {

using geometry::Affine;
using geometry::Point;
using geometry::Rect;
using pdf_syntax::object::Object;

namespace {

constexpr std::uint32_t FLAG_HIDDEN = 2;
constexpr std::uint32_t FLAG_NO_ROTATE = 16;
constexpr std::uint32_t FLAG_NO_VIEW = 32;

std::atomic<MissingAppearanceGenerator> g_missing_appearance_generator{nullptr};
std::atomic<MissingWidgetAppearanceGenerator> g_missing_widget_appearance_generator{nullptr};

// The axis-aligned box, in device space, of a rectangle's four corners mapped by `ctm`.
Rect device_box(const pdf_syntax::object::Rect& r, const Affine& ctm) {
    const Point corners[4] = {ctm.apply({r.x0, r.y0}), ctm.apply({r.x1, r.y0}), ctm.apply({r.x1, r.y1}),
                              ctm.apply({r.x0, r.y1})};
    Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Point& p : corners) {
        out.x0 = std::fmin(out.x0, p.x);
        out.y0 = std::fmin(out.y0, p.y);
        out.x1 = std::fmax(out.x1, p.x);
        out.y1 = std::fmax(out.y1, p.y);
    }
    return out;
}

// The turn that keeps a NoRotate form field upright on its turned page: the
// page's own quarter turns, counterclockwise in user space, about the upper
// left corner of its rectangle, which stays where it is (as mutool and
// pdftoppm show it, and where its control stands); the identity otherwise.
// Other annotations keep the place the application edits them at: their
// rectangle turned with the page.
Affine upright_turn(const pdf_syntax::page::Page& page, const Dict& annotation, const pdf_syntax::object::Rect& rect) {
    const std::uint32_t flags = annotation.get<std::uint32_t>("F").value_or(0);
    const int quarters = static_cast<int>(page.rotation());
    if (!(flags & FLAG_NO_ROTATE) || quarters == 0) return Affine::identity();
    if (auto subtype = annotation.get<Name>("Subtype"); !subtype || *subtype != "Widget") return Affine::identity();
    static constexpr double COS[] = {1, 0, -1, 0};
    static constexpr double SIN[] = {0, 1, 0, -1};
    const double c = COS[quarters];
    const double s = SIN[quarters];
    const double px = std::fmin(rect.x0, rect.x1);
    const double py = std::fmax(rect.y0, rect.y1);
    // 0 - s, not -s: no negative zero in the matrix.
    return Affine{c, s, 0.0 - s, c, px - c * px + s * py, py - s * px - c * py};
}

// The rectangle mapped by `turn`, as the box of its corners.
pdf_syntax::object::Rect turned_rect(const pdf_syntax::object::Rect& r, const Affine& turn) {
    const Point a = turn.apply({r.x0, r.y0});
    const Point b = turn.apply({r.x1, r.y1});
    return pdf_syntax::object::Rect{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
}

// Places the appearance so that its transformed bounding box fills Rect; a
// generated appearance (`in_page_space`) stands where its box says.
void draw_appearance(const pdf_syntax::page::Page& page, const Dict& annotation, const x_object::FormXObject& form,
                     context::Context& context, device::Device& device, bool in_page_space = false) {
    const Rect bbox{form.bbox[0], form.bbox[1], form.bbox[2], form.bbox[3]};
    const Rect box = geometry::rect_path(bbox).transformed(form.matrix).bounding_box();
    auto rect = in_page_space ? std::optional(pdf_syntax::object::Rect{box.x0, box.y0, box.x1, box.y1})
                              : annotation.get<pdf_syntax::object::Rect>("Rect");
    if (!rect) return;
    const double bw = box.width();
    const double bh = box.height();
    if (!(bw > 0 && std::isfinite(bw)) || !(bh > 0 && std::isfinite(bh))) return;
    const double sx = rect->width() / bw;
    const double sy = rect->height() / bh;
    const Affine placement{sx, 0, 0, sy, rect->x0 - sx * box.x0, rect->y0 - sy * box.y0};
    const Affine turn = upright_turn(page, annotation, *rect);

    // Rect is in page space: its region is mapped by the page's CTM, before
    // the placement that maps the appearance onto it.
    const Rect region = device_box(turned_rect(*rect, turn), context.get().ctm);
    context.save_state();
    context.pre_concat_affine(turn * placement);
    context.push_root_transform();
    device.begin_annotation(region);
    x_object::draw_form_xobject(page.resources(), form, context, device);
    device.end_annotation();
    context.pop_root_transform();
    context.restore_state(device);
}

void draw_annotation_content(const pdf_syntax::page::Page& page, const Dict& annotation, context::Context& context,
                             device::Device& device);

void draw_annotation(const pdf_syntax::page::Page& page, const Dict& annotation, context::Context& context,
                     device::Device& device) {
    const std::uint32_t flags = annotation.get<std::uint32_t>("F").value_or(0);
    // Hidden annotations are never shown; NoView ones are not shown on screen,
    // which is what every device here serves.
    if (flags & (FLAG_HIDDEN | FLAG_NO_VIEW)) return;
    // An annotation that belongs to a layer the document switches off (its
    // own /OC, judged as a form's is) is hidden with that layer, whatever
    // its appearance says.
    const bool pushed = x_object::xobject_oc(annotation, context);
    if (context.ocg().is_visible()) draw_annotation_content(page, annotation, context, device);
    if (pushed) context.ocg().end_marked_content();
}

void draw_annotation_content(const pdf_syntax::page::Page& page, const Dict& annotation, context::Context& context,
                             device::Device& device) {
    const InterpreterSettings& settings = context.settings();
    if (settings.skip_signature_fields) {
        if (auto ft = annotation.get<Name>("FT"); ft && *ft == "Sig") return;
    }
    if (auto appearance = normal_appearance_stream(annotation)) {
        if (auto form = x_object::FormXObject::create(*appearance, settings.warning_sink)) {
            draw_appearance(page, annotation, *form, context, device);
            return;
        }
    }
    if (auto subtype = annotation.get<Name>("Subtype"); subtype && *subtype == "Widget") {
        // A form that asks the reader to draw its values (and many that
        // should and do not) shows them on the page, as other readers draw
        // them: the field's value in its own font, size and alignment.
        if (settings.draw_generated_widget_appearances) {
            if (auto generator = g_missing_widget_appearance_generator.load(std::memory_order_acquire)) {
                if (auto stream = generator(annotation)) {
                    if (auto form = x_object::FormXObject::create(*stream, settings.warning_sink)) {
                        draw_appearance(page, annotation, *form, context, device);
                        return;
                    }
                }
            }
        }
        if (auto text = field_value_text(annotation)) {
            if (auto rect = annotation.get<pdf_syntax::object::Rect>("Rect")) {
                device.place_widget_text(
                    *text, device_box(turned_rect(*rect, upright_turn(page, annotation, *rect)), context.get().ctm));
                return;
            }
        }
    }
    if (annotation.get<Dict>("AP")) {
        settings.warning_sink(InterpreterWarning::annotation_appearance_unresolved());
        return;
    }
    // Without /AP at all the annotation still shows, as other readers show
    // it, through an appearance drawn from its own entries.
    if (auto generator = g_missing_appearance_generator.load(std::memory_order_acquire)) {
        if (auto stream = generator(annotation)) {
            if (auto form = x_object::FormXObject::create(*stream, settings.warning_sink))
                draw_appearance(page, annotation, *form, context, device, true);
        }
    }
}

}  // namespace

MissingAppearanceGenerator set_missing_appearance_generator(MissingAppearanceGenerator generator) {
    return g_missing_appearance_generator.exchange(generator, std::memory_order_acq_rel);
}

MissingWidgetAppearanceGenerator set_missing_widget_appearance_generator(MissingWidgetAppearanceGenerator generator) {
    return g_missing_widget_appearance_generator.exchange(generator, std::memory_order_acq_rel);
}

void interpret_page(const pdf_syntax::page::Page& page, context::Context& context, device::Device& device) {
    // The content is decoded into bytes of its own, which the page does not
    // keep: inline images handed to the device are views of it, and a device
    // may keep them (in a display list, say) after the page and its document
    // are gone.
    auto content = page.decoded_content().value_or(std::vector<std::uint8_t>{});
    interpret(pdf_syntax::content::TypedIter(pdf_syntax::SharedBytes::from_vector(std::move(content))),
              page.resources(), context, device);
    if (!context.settings().draw_annotations) return;
    // One unreadable entry of Annots is passed over; the annotations after it
    // are still drawn. A link without an appearance stream draws nothing
    // (nor does the generator make one for it), so it is not read at all.
    for (const Dict& annotation : page.annots_that_may_show()) draw_annotation(page, annotation, context, device);
}

}  // namespace pdf_interpret::interpret
