// Comments, shapes, ink drawings, redaction marks, text boxes, stamps,
// placed pictures and visual signatures on the open document, and moving,
// recolouring and deleting annotations: one undo step each.
// Positions arrive in the displayed page's space and are written in user
// space.
#include "folivane_lib/commands/annotation_commands.hpp"

#include <algorithm>
#include <cmath>

#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/doc_helpers.hpp"
#include "folivane_lib/open_document_annotations.hpp"
#include "folivane_lib/page_space.hpp"

namespace folivane_lib {

namespace {

using commands::handlers::Text;

// The page conversions work in double and the annotation builders mostly take float, so the
// narrowing is done here, after the conversion.
std::array<float, 4> to_floats(const std::array<double, 4>& r) {
    return {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]), static_cast<float>(r[3])};
}

// The two corners converted one by one, so a line keeps its direction.
std::array<float, 4> corners_to_user(const page_space::PageSpace& space, const std::array<float, 4>& r) {
    // Sorting the corners into a box would lose the direction: a line from (10, 20) to (30, 5)
    // would become (10, 5, 30, 20), which is the other diagonal.
    const auto a = space.to_user(r[0], r[1]);
    const auto b = space.to_user(r[2], r[3]);
    return to_floats({a[0], a[1], b[0], b[1]});
}

// Keeps the error and drops the success text, so the functions that take an AppState need no
// knowledge of command answers. answer_of makes a Text again for the handlers.
std::expected<void, std::string> done(const Text& t) {
    if (!t) return std::unexpected(t.error());
    return {};
}

}  // namespace

std::expected<void, std::string> add_comment_annotation(AppState& state, std::uint32_t page_index,
                                                        std::string_view text, float x, float y) {
    // A journaled step: the undo record keeps the few objects the comment
    // changes (not a copy of the model), and the view is patched with them.
    return done(state.with_document_edit(
        "add-comment",
        [&](OpenDocument& doc, EditStep& step) -> Text {
            // The page space is read from the document that the edit hands over, so the point is
            // converted with the same page state the comment is added to.
            const auto p = page_space::of_page_or_identity(doc, page_index).to_user(x, y);
            std::function<const pdf_session::DocSnapshot*()> changes;
            // Without a snapshot, changes stays an empty function, and the builder is given
            // nothing to call.
            if (step.snapshot())
                changes = [&step]() {
                    // The snapshot is trimmed before its pointer is handed out. The lambda holds
                    // step by reference, so it must not be called after this edit callback has
                    // returned.
                    step.keep_changes_only();
                    return step.snapshot();
                };
            return commands::handlers::null_or_error(pdf_session::add_comment_annotation(
                doc, page_index, text, static_cast<float>(p[0]), static_cast<float>(p[1]), changes));
        },
        EditRecord::Journal));
}

// Each path stays a stroke of its own with its points in order: strokes of 3 and 5 points come out
// as 3 and 5 points. A path without points is passed on as an empty one.
std::expected<void, std::string> add_ink_annotation(AppState& state, std::uint32_t page_index,
                                                    const std::vector<std::vector<std::array<float, 2>>>& paths,
                                                    const std::array<float, 3>& color, float width) {
    return done(state.with_document_edit("draw-ink", [&](OpenDocument& doc) -> Text {
        const auto space = page_space::of_page_or_identity(doc, page_index);
        std::vector<std::vector<pdf_session::Point>> user;
        for (const auto& path : paths) {
            // This reference is good only until the next emplace_back on user, which may move the
            // strokes, so it is taken afresh for each path.
            auto& out = user.emplace_back();
            for (const auto& p : path) {
                const auto u = space.to_user(p[0], p[1]);
                out.push_back({static_cast<float>(u[0]), static_cast<float>(u[1])});
            }
        }
        // Only the points are converted; width and colour go on as they were given.
        return commands::handlers::null_or_error(pdf_session::add_ink_annotation(doc, page_index, user, color, width));
    }));
}

// Here rect is a start point and an end point rather than a box, which is why it goes through
// corners_to_user and not through rect_to_user as a text box does.
std::expected<void, std::string> add_shape_annotation(AppState& state, std::uint32_t page_index,
                                                      const std::array<float, 4>& rect, std::string_view shape_type,
                                                      const std::array<float, 3>& color,
                                                      std::optional<float> stroke_width) {
    // The default fills in a missing width only; a given 0 stays 0.
    const float width = stroke_width.value_or(1.5f);
    return done(state.with_document_edit("add-shape", [&](OpenDocument& doc) -> Text {
        const auto user = corners_to_user(page_space::of_page_or_identity(doc, page_index), rect);
        return commands::handlers::null_or_error(
            pdf_session::add_shape_annotation(doc, page_index, user, shape_type, width, color));
    }));
}

namespace {

// For annotations that cover an area, where the box matters and not the order of its corners. One
// bad coordinate stops the conversion of all four: (NaN, 0, 10, 10) comes back unchanged.
std::array<float, 4> rect_to_user(const page_space::PageSpace& space, const std::array<float, 4>& r) {
    // A rectangle with a coordinate that is not finite goes on as it is, for
    // the builder to refuse.
    if (!std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); })) return r;
    return to_floats(space.rect_to_user({r[0], r[1], r[2], r[3]}));
}

}  // namespace

std::expected<void, std::string> add_free_text_annotation(AppState& state, std::uint32_t page_index,
                                                          const std::array<float, 4>& rect, std::string_view text,
                                                          std::optional<float> font_size,
                                                          const std::optional<std::array<float, 3>>& color) {
    // A text box without a size gets 12 and one without a colour gets black. As with the stroke
    // width, a value that was given is never replaced.
    const float size = font_size.value_or(12.0f);
    const std::array<float, 3> colour = color.value_or(std::array<float, 3>{0, 0, 0});
    return done(state.with_document_edit("add-text-box", [&](OpenDocument& doc) -> Text {
        const auto user = rect_to_user(page_space::of_page_or_identity(doc, page_index), rect);
        return commands::handlers::null_or_error(
            pdf_session::add_free_text_annotation(doc, page_index, user, text, size, colour));
    }));
}

// Drawn paths, typed text and the font id are each optional, and no choice is made between them
// here: whatever combination arrives is handed to the builder.
std::expected<void, std::string> add_signature_annotation(
    AppState& state, std::uint32_t page_index, const std::array<float, 4>& rect, std::string_view signer,
    std::string_view date, const std::optional<std::vector<std::vector<std::array<float, 2>>>>& paths,
    const std::optional<std::string>& text, const std::optional<std::string>& font_id) {
    return done(state.with_document_edit("add-signature", [&](OpenDocument& doc) -> Text {
        const auto space = page_space::of_page_or_identity(doc, page_index);
        std::optional<std::vector<std::vector<pdf_session::Point>>> user;
        // Absent and empty stay apart: no paths leaves user without a value, while an empty list
        // becomes an engaged, empty list.
        if (paths) {
            user.emplace();
            for (const auto& path : *paths) {
                auto& out = user->emplace_back();
                for (const auto& p : path) {
                    const auto u = space.to_user(p[0], p[1]);
                    out.push_back({static_cast<float>(u[0]), static_cast<float>(u[1])});
                }
            }
        }
        // The box and the strokes are converted with the same page space, so the drawing keeps its
        // place relative to its rectangle.
        return commands::handlers::null_or_error(pdf_session::add_signature_annotation_with_font(
            doc, page_index, rect_to_user(space, rect), signer, date, user, text, font_id));
    }));
}

namespace commands {

namespace {

using namespace handlers;

Text answer_of(const std::expected<void, std::string>& r) { return null_or_error(r); }

// The handlers below follow the same course. When prepare gives nothing, the handler ends before
// it reads an argument or touches the document; otherwise the outcome of the edit, success or
// error text, becomes the answer.
void add_comment(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(answer_of(folivane_lib::add_comment_annotation(*p->state, p->args->get<std::uint32_t>("pageIndex"),
                                                               p->args->get<std::string>("text"),
                                                               p->args->get<float>("x"), p->args->get<float>("y"))));
}

// strokeWidth may be left out. Its default lives in add_shape_annotation, so direct callers of
// that function get the same width.
void add_shape(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(answer_of(folivane_lib::add_shape_annotation(
        *p->state, p->args->get<std::uint32_t>("pageIndex"), p->args->get<std::array<float, 4>>("rect"),
        p->args->get<std::string>("shapeType"), p->args->get<std::array<float, 3>>("color"),
        p->args->opt<float>("strokeWidth"))));
}

// The paths argument is a list of strokes, each a list of points: [[[0, 0], [5, 5]]] is one stroke
// with two points.
void add_ink(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(answer_of(
        folivane_lib::add_ink_annotation(*p->state, p->args->get<std::uint32_t>("pageIndex"),
                                         p->args->get<std::vector<std::vector<std::array<float, 2>>>>("paths"),
                                         p->args->get<std::array<float, 3>>("color"), p->args->get<float>("width"))));
}

// Marks an area for redaction. The rectangle is required; selectionEnds comes along only when the
// mark was made from selected text.
void add_redaction(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::uint32_t page = p->args->get<std::uint32_t>("pageIndex");
    const auto& rect = p->args->get<std::array<float, 4>>("rect");
    // A text selection's first and last glyph middles, two points.
    const auto ends = p->args->opt<std::array<float, 4>>("selectionEnds");
    call.answer(p->state->with_document_edit("mark-redaction", [&](OpenDocument& doc) -> Text {
        const auto space = page_space::of_page_or_identity(doc, page);
        const auto user = to_floats(space.rect_to_user({rect[0], rect[1], rect[2], rect[3]}));
        std::optional<std::array<double, 4>> user_ends;
        // The ends are converted as single points, not as a rectangle, so the first stays the
        // first: (90, 10, 20, 40) still begins with the point that came from (90, 10). They also
        // stay in double, unlike the rectangle.
        if (ends) {
            const auto [x0, y0] = space.to_user((*ends)[0], (*ends)[1]);
            const auto [x1, y1] = space.to_user((*ends)[2], (*ends)[3]);
            user_ends = std::array<double, 4>{x0, y0, x1, y1};
        }
        // Without selectionEnds, user_ends has no value and the mark is described by its rectangle
        // alone.
        return null_or_error(pdf_session::add_redaction_annotation(doc, page, user, user_ends));
    }));
}

// The id alone finds the annotation, so no page index is asked for and no position is converted.
void delete_annotation(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& id = p->args->get<std::string>("annotationId");
    call.answer(p->state->with_document_edit("delete-annotation", [&](OpenDocument& doc) -> Text {
        return null_or_error(pdf_session::delete_annotation(doc, id));
    }));
}

// The three colour components do not depend on the page's rotation or origin, so they go to the
// operation as they came.
void update_color(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& id = p->args->get<std::string>("annotationId");
    const auto& color = p->args->get<std::array<float, 3>>("color");
    call.answer(p->state->with_document_edit("change-annotation-colour", [&](OpenDocument& doc) -> Text {
        return null_or_error(pdf_session::update_annotation_color(doc, id, color));
    }));
}

// Moves or resizes an annotation. No page index is sent, so the page whose space applies has to be
// taken from the id itself.
void update_rect(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& id = p->args->get<std::string>("annotationId");
    const auto& rect = p->args->get<std::array<float, 4>>("rect");
    call.answer(p->state->with_document_edit("move-annotation", [&](OpenDocument& doc) -> Text {
        // The page is named by the id; an id that does not resolve is refused
        // by the operation with its own text. A NoRotate annotation was
        // listed upright where the page draws it, and comes back so.
        std::array<float, 4> user = rect;
        // user keeps the rectangle as sent unless three things hold: the id parses, its page has a
        // space, and all four coordinates are finite. In the other cases the operation still runs
        // and gets the unconverted values.
        if (const auto parsed = pdf_session::parse_annotation_id(id)) {
            if (const auto space = page_space::of_page(doc, parsed->first)) {
                // The same test as in rect_to_user above, repeated because the conversion to use
                // is chosen only afterwards.
                const bool finite = std::all_of(rect.begin(), rect.end(), [](float v) { return std::isfinite(v); });
                const std::array<double, 4> shown{rect[0], rect[1], rect[2], rect[3]};
                // The conversion has to be the reverse of the one used for listing. With
                // rect_to_user for both kinds, a NoRotate annotation on a rotated page would not
                // return to the place it was shown at.
                if (finite)
                    user = to_floats(pdf_session::annotation_no_rotate(doc, id) ? space->upright_rect_to_user(shown)
                                                                                : space->rect_to_user(shown));
            }
        }
        return null_or_error(pdf_session::update_annotation_rect(doc, id, user));
    }));
}

// fontSize and color are passed on as optionals, so add_free_text_annotation fills in what is
// missing.
void add_free_text(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(answer_of(folivane_lib::add_free_text_annotation(
        *p->state, p->args->get<std::uint32_t>("pageIndex"), p->args->get<std::array<float, 4>>("rect"),
        p->args->get<std::string>("text"), p->args->opt<float>("fontSize"),
        p->args->opt<std::array<float, 3>>("color"))));
}

// The name is not checked in this handler; if the builder refuses it, the refusal reaches the
// caller through null_or_error like other errors.
void add_stamp(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::uint32_t page = p->args->get<std::uint32_t>("pageIndex");
    const auto& rect = p->args->get<std::array<float, 4>>("rect");
    const std::string& name = p->args->get<std::string>("name");
    call.answer(p->state->with_document_edit("add-stamp", [&](OpenDocument& doc) -> Text {
        return null_or_error(pdf_session::add_stamp_annotation(
            doc, page, rect_to_user(page_space::of_page_or_identity(doc, page), rect), name));
    }));
}

void add_image(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::uint32_t page = p->args->get<std::uint32_t>("pageIndex");
    const auto& rect = p->args->get<std::array<float, 4>>("rect");
    // Decoded before the lock: bad text costs no snapshot and holds nothing.
    const auto image = decode_image(p->args->get<std::string>("imageBase64"));
    if (!image) return call.reject(image.error());
    // The decoded image is only borrowed by the edit, and it outlives it because the edit's result
    // is needed before this handler returns.
    call.answer(p->state->with_document_edit("add-image", [&](OpenDocument& doc) -> Text {
        return null_or_error(pdf_session::add_image_annotation(
            doc, page, rect_to_user(page_space::of_page_or_identity(doc, page), rect), *image));
    }));
}

// Takes no rectangle: the annotation is found by its id and only the new picture is handed over,
// so there is nothing to convert.
void replace_image(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& id = p->args->get<std::string>("annotationId");
    // As in add_image, decoding comes first, so a picture that cannot be decoded is rejected
    // before an edit step begins.
    const auto image = decode_image(p->args->get<std::string>("imageBase64"));
    if (!image) return call.reject(image.error());
    call.answer(p->state->with_document_edit("replace-image", [&](OpenDocument& doc) -> Text {
        return null_or_error(pdf_session::replace_annotation_image(doc, id, *image));
    }));
}

// signer and date are text supplied by the caller; no clock is read here. paths, text and fontId
// may each be left out, and their absence is passed on as it is.
void add_signature(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(answer_of(folivane_lib::add_signature_annotation(
        *p->state, p->args->get<std::uint32_t>("pageIndex"), p->args->get<std::array<float, 4>>("rect"),
        p->args->get<std::string>("signer"), p->args->get<std::string>("date"),
        p->args->opt<std::vector<std::vector<std::array<float, 2>>>>("paths"), p->args->opt<std::string>("text"),
        p->args->opt<std::string>("fontId"))));
}

}  // namespace

// The string is the name a command is called by, and it need not match the function: update_rect
// answers to update_annotation_rect. A function can be renamed freely, but a changed string breaks
// those who call the command. A new handler cannot be reached by name until it is registered.
void register_annotation_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("add_comment_annotation", add_comment);
    dispatcher.register_handler("delete_annotation", delete_annotation);
    dispatcher.register_handler("update_annotation_color", update_color);
    dispatcher.register_handler("update_annotation_rect", update_rect);
    dispatcher.register_handler("add_shape_annotation", add_shape);
    dispatcher.register_handler("add_redaction_annotation", add_redaction);
    dispatcher.register_handler("add_ink_annotation", add_ink);
    dispatcher.register_handler("add_free_text_annotation", add_free_text);
    dispatcher.register_handler("add_stamp_annotation", add_stamp);
    dispatcher.register_handler("add_image_annotation", add_image);
    dispatcher.register_handler("replace_annotation_image", replace_image);
    dispatcher.register_handler("add_signature_annotation", add_signature);
}

}  // namespace commands

}  // namespace folivane_lib
