// Listing the images a page draws. The edits live in image_edit_ops.cpp.
#include "pdf_manip/image_edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "folivane_extract/text.hpp"
#include "folivane_extract/visibility.hpp"
#include "folivane_support/text.hpp"
#include "image_edit_internal.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_manip::image_edit {

using folivane_objkit::content::Operation;

namespace {

constexpr std::uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;
constexpr int MAX_INHERIT_OBJECTS = 64;

// A 64-bit FNV-1a state fed with text and little-endian integers.
struct Fnv {
    std::uint64_t state = FNV_OFFSET;
    void write_bytes(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) state = (state ^ p[i]) * FNV_PRIME;
    }
    void write_str(std::string_view s) { write_bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
    void write_le(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const auto b = static_cast<std::uint8_t>(value >> (8 * i));
            write_bytes(&b, 1);
        }
    }
};

std::optional<double> number_of(const Object& o) {
    if (const auto* i = o.if_integer()) return static_cast<double>(*i);
    if (const auto* r = o.if_real()) return *r;
    return std::nullopt;
}

// Every operation's text into the hash, seed first.
std::uint64_t stream_hash(std::uint64_t seed, std::span<const Operation> ops) {
    Fnv h;
    h.write_le(seed, 8);
    for (const Operation& op : ops) {
        h.write_str(op.operator_);
        h.write_str("[");
        for (std::size_t k = 0; k < op.operands.size(); ++k) {
            if (k) h.write_str(", ");
            h.write_str(op.operands[k].debug());
        }
        h.write_str("];");
    }
    return h.state;
}

// The value held, or the object a reference names; none for a reference to
// nothing.
const Object* held(const Document& document, const Object* value) {
    if (!value || !value->if_reference()) return value;
    if (!document.objects.contains(*value->if_reference())) return nullptr;
    auto target = document.dereference(*value);
    return target ? target->second : nullptr;
}

// A number held or referenced.
std::optional<double> number_in(const Document& document, const Object* value) {
    value = held(document, value);
    if (!value) return std::nullopt;
    const auto v = number_of(*value);
    return v && std::isfinite(*v) ? v : std::nullopt;
}

}  // namespace

std::optional<Matrix> six_numbers(std::span<const Object> operands) {
    if (operands.size() < 6) return std::nullopt;
    Matrix m{};
    for (std::size_t k = 0; k < 6; ++k) {
        const auto v = number_of(operands[k]);
        if (!v) return std::nullopt;
        m[k] = *v;
    }
    return m;
}

std::shared_ptr<const std::vector<Operation>> FormCache::operations(const PlacementSource& source, ObjectId id) {
    if (const auto it = forms_.find(id); it != forms_.end()) return it->second;
    std::shared_ptr<const std::vector<Operation>> ops;
    if (auto bytes = source.form_content(id)) {
        if (auto editor = content_editor::ContentEditor::from_stream(*bytes))
            ops = std::make_shared<const std::vector<Operation>>(std::move(editor->operations));
    }
    forms_.emplace(id, ops);
    return ops;
}

namespace {

using Names = std::shared_ptr<const XObjectNames>;

// The model's /XObject dictionary, made direct by direct_xobjects.
class ModelNames final : public XObjectNames {
public:
    ModelNames(const Document& document, Dictionary resources)
        : document_(document), resources_(std::move(resources)) {}
    std::optional<ObjectId> find(std::string_view name) const override { return xobject_id(resources_, name); }
    std::vector<bool> hidden_operations(std::span<const Operation> operations) const override {
        return folivane_extract::visibility::hidden_operations(document_, resources_, operations);
    }
    std::optional<ClipFont> clip_font(std::string_view name) const override {
        return clip_font_of(document_, resources_, name);
    }
    std::optional<double> fill_alpha(std::string_view name) const override {
        const Object* states = resources_.find("ExtGState");
        const Dictionary* by_name = states ? dict_of(document_, *states) : nullptr;
        const Object* state = by_name ? by_name->find(name) : nullptr;
        const Dictionary* entries = state ? dict_of(document_, *state) : nullptr;
        return entries ? number_in(document_, entries->find("ca")) : std::nullopt;
    }

private:
    const Document& document_;
    Dictionary resources_;
};

using Box = std::array<double, 4>;

// What of a drawing's box the clip's bounds leave, when they cut it; none
// when they hold all of it, or nothing of it.
std::optional<Box> visible_part(const Box& box, const std::optional<Box>& clip) {
    if (!clip) return std::nullopt;
    const Box cut{std::max(box[0], (*clip)[0]), std::max(box[1], (*clip)[1]), std::min(box[2], (*clip)[2]),
                  std::min(box[3], (*clip)[3])};
    if (!(cut[2] > cut[0] && cut[3] > cut[1])) return std::nullopt;
    constexpr double SLACK = 1e-6;
    if (cut[0] <= box[0] + SLACK && cut[1] <= box[1] + SLACK && cut[2] >= box[2] - SLACK && cut[3] >= box[3] - SLACK)
        return std::nullopt;
    return cut;
}

// The bounds of the clip in force narrowed by those of a new clip path.
Box narrowed(const std::optional<Box>& clip, const Box& by) {
    if (!clip) return by;
    return Box{std::max((*clip)[0], by[0]), std::max((*clip)[1], by[1]), std::min((*clip)[2], by[2]),
               std::min((*clip)[3], by[3])};
}

// The clip's bounds inside a form: its /BBox clips all it draws, by the
// bounds of the box's corners on the page.
std::optional<Box> within_form_box(const std::optional<Box>& clip, const std::optional<Box>& form_box,
                                   const Matrix& form_ctm) {
    if (!form_box) return clip;
    const auto& b = *form_box;
    // The unit square onto the box, then into the page.
    const Box on_page =
        bbox_of(content_editor::multiply_matrix(Matrix{b[2] - b[0], 0, 0, b[3] - b[1], b[0], b[1]}, form_ctm));
    if (!std::all_of(on_page.begin(), on_page.end(), [](double v) { return std::isfinite(v); })) return clip;
    return narrowed(clip, on_page);
}

// The text state the walk follows for text shown as a clip: kept by q and
// Q with the matrix, as the graphics state keeps it.
struct TextParams {
    std::string font;
    double size = 0;
    double char_space = 0;
    double word_space = 0;
    double scale = 1;
    double leading = 0;
    double rise = 0;
    std::int64_t mode = 0;
};

// A text object's clip: glyphs shown in a clipping mode (4 to 7) add their
// outlines to the clip set at ET. The walk knows the boxes they lie in
// (the font's box at each glyph's place); a glyph whose place or font it
// cannot tell leaves the clip as it was, as does a text object that shows
// no glyph in such a mode (the interpreter sets no clip then either).
struct TextObject {
    Matrix tm{1, 0, 0, 1, 0, 0};
    Matrix line{1, 0, 0, 1, 0, 0};
    // A string was shown in a font the walk does not read: where the next
    // glyph stands is unknown until the line matrix sets it again.
    bool lost = false;
    bool unknown = false;
    std::optional<Box> glyphs;

    // TJ's numbers met outside a clipping mode before the walk read the
    // font: how far they move the pen across and down, to be taken once the
    // font tells which way it writes.
    double unplaced_across = 0;
    double unplaced_down = 0;
    bool unplaced = false;

    void move_line(double tx, double ty) {
        line = content_editor::multiply_matrix(Matrix{1, 0, 0, 1, tx, ty}, line);
        tm = line;
        lost = false;
        unplaced = false;
    }
    void set(const Matrix& m) {
        line = tm = m;
        lost = false;
        unplaced = false;
    }
    void hold(double across, double down) {
        unplaced_across = unplaced ? unplaced_across + across : across;
        unplaced_down = unplaced ? unplaced_down + down : down;
        unplaced = true;
    }
    void place(bool vertical) {
        if (unplaced) advance(vertical ? unplaced_down : unplaced_across, vertical);
        unplaced = false;
    }

    // Shows `bytes` (a string of a TJ or Tj): in a clipping mode, the box of
    // its glyphs joins the clip's; the pen moves by their advances.
    void show(const std::string& bytes, const TextParams& text, const XObjectNames& resources, const Matrix& ctm,
              std::optional<ClipFont>& font) {
        const bool clips = text.mode >= 4 && text.mode <= 7;
        if (!clips) {
            // Outside a clip the walk reads no font: the pen is lost.
            lost = lost || !bytes.empty();
            return;
        }
        if (!font) font = resources.clip_font(text.font);
        if (lost || !font) {
            unknown = true;
            lost = true;
            return;
        }
        place(font->vertical);
        const double h = text.scale;
        const double em = text.size / 1000.0;
        double pen = 0;
        std::optional<Box> box;
        const std::size_t step = font->two_byte ? 2 : 1;
        for (std::size_t k = 0; k + step <= bytes.size(); k += step) {
            std::uint32_t code = static_cast<std::uint8_t>(bytes[k]);
            if (step == 2) code = code << 8 | static_cast<std::uint8_t>(bytes[k + 1]);
            Box g;
            if (font->vertical) {
                // The pen runs down the text space's y; the glyph's box hangs
                // about its horizontal origin, (vx, vy) before the pen.
                const auto [w1y, vx, vy] = font->vertical_metric(code);
                g = Box{(font->bbox[0] - vx) * em * h, text.rise + pen + (font->bbox[1] - vy) * em,
                        (font->bbox[2] - vx) * em * h, text.rise + pen + (font->bbox[3] - vy) * em};
                pen += w1y * em + text.char_space;
            } else {
                g = Box{pen + font->bbox[0] * em * h, text.rise + font->bbox[1] * em, pen + font->bbox[2] * em * h,
                        text.rise + font->bbox[3] * em};
                pen += (font->width(code) * em + text.char_space + (step == 1 && code == 32 ? text.word_space : 0)) * h;
            }
            box = box ? Box{std::min((*box)[0], g[0]), std::min((*box)[1], g[1]), std::max((*box)[2], g[2]),
                            std::max((*box)[3], g[3])}
                      : g;
        }
        if (box) {
            const Matrix to_page = content_editor::multiply_matrix(tm, ctm);
            const auto& b = *box;
            const Box on_page =
                bbox_of(content_editor::multiply_matrix(Matrix{b[2] - b[0], 0, 0, b[3] - b[1], b[0], b[1]}, to_page));
            if (std::all_of(on_page.begin(), on_page.end(), [](double v) { return std::isfinite(v); }))
                glyphs = glyphs ? Box{std::min((*glyphs)[0], on_page[0]), std::min((*glyphs)[1], on_page[1]),
                                      std::max((*glyphs)[2], on_page[2]), std::max((*glyphs)[3], on_page[3])}
                                : on_page;
            else
                unknown = true;
        }
        advance(pen, font->vertical);
    }
    // Along the line: across, or down it for a font written downwards.
    void advance(double by, bool vertical = false) {
        tm = content_editor::multiply_matrix(Matrix{1, 0, 0, 1, vertical ? 0 : by, vertical ? by : 0}, tm);
    }
};

// The text operators' part of the walk: what they do to the text state and
// to the text object's clip.
void text_operation(const Operation& op, TextParams& text, TextObject& object, const XObjectNames& resources,
                    const Matrix& ctm, std::optional<ClipFont>& font) {
    const std::string& name = op.operator_;
    const auto arg = [&](std::size_t k) -> std::optional<double> {
        return k < op.operands.size() ? number_of(op.operands[k]) : std::nullopt;
    };
    const auto show = [&](const Object& value) {
        if (const auto* string = value.if_string()) object.show(string->bytes, text, resources, ctm, font);
    };
    if (name == "Tf") {
        if (op.operands.size() >= 2 && op.operands[0].if_name()) {
            // Numbers held for the font going out move the pen its way.
            if (object.unplaced && !object.lost) {
                if (!font) font = resources.clip_font(text.font);
                if (font)
                    object.place(font->vertical);
                else
                    object.lost = true;
            }
            text.font = *op.operands[0].if_name();
            font.reset();
        }
        if (const auto v = arg(1)) text.size = *v;
    } else if (name == "Tc") {
        if (const auto v = arg(0)) text.char_space = *v;
    } else if (name == "Tw") {
        if (const auto v = arg(0)) text.word_space = *v;
    } else if (name == "Tz") {
        if (const auto v = arg(0)) text.scale = *v / 100.0;
    } else if (name == "TL") {
        if (const auto v = arg(0)) text.leading = *v;
    } else if (name == "Ts") {
        if (const auto v = arg(0)) text.rise = *v;
    } else if (name == "Tr") {
        if (op.operands.size() >= 1 && op.operands[0].if_integer()) text.mode = *op.operands[0].if_integer();
    } else if (name == "Td" || name == "TD") {
        const auto tx = arg(0), ty = arg(1);
        if (tx && ty) {
            if (name == "TD") text.leading = -*ty;
            object.move_line(*tx, *ty);
        } else {
            object.lost = true;
        }
    } else if (name == "Tm") {
        if (const auto m = six_numbers(op.operands))
            object.set(*m);
        else
            object.lost = true;
    } else if (name == "T*") {
        object.move_line(0, -text.leading);
    } else if (name == "Tj") {
        if (!op.operands.empty()) show(op.operands[0]);
    } else if (name == "'") {
        object.move_line(0, -text.leading);
        if (!op.operands.empty()) show(op.operands[0]);
    } else if (name == "\"") {
        if (const auto v = arg(0)) text.word_space = *v;
        if (const auto v = arg(1)) text.char_space = *v;
        object.move_line(0, -text.leading);
        if (op.operands.size() >= 3) show(op.operands[2]);
    } else if (name == "TJ") {
        const auto* items = op.operands.empty() ? nullptr : op.operands[0].if_array();
        if (!items) return;
        for (const Object& item : *items) {
            if (const auto n = number_of(item)) {
                if (object.lost) continue;
                // A number moves the pen down in a font written downwards,
                // without the horizontal scaling: the clip's font tells.
                // Outside a clipping mode the font is read only once a clip
                // shows in it (a listing that reads no fonts stays sure).
                if (!font && text.mode >= 4 && text.mode <= 7) font = resources.clip_font(text.font);
                const double across = -*n / 1000.0 * text.size * text.scale;
                const double down = -*n / 1000.0 * text.size;
                if (!font)
                    object.hold(across, down);
                else if (font->vertical)
                    object.advance(down, true);
                else
                    object.advance(across);
            } else {
                show(item);
            }
        }
    }
}

struct Walk {
    std::vector<Found> found;
    const PlacementSource& source;
    std::uint32_t form_budget = FORM_BUDGET;
    std::uint64_t seed = 0;
    FormCache forms;

    explicit Walk(const PlacementSource& s) : source(s) {}

    // `group_alpha`: the alpha the transparency groups around the stream are
    // painted with, multiplied; `start_alpha`: the fill alpha in force where
    // the stream starts.
    void stream(std::span<const Operation> ops, const XObjectNames& resources, const Matrix& start,
                std::vector<std::size_t>& path, std::vector<std::string>& form_names, std::vector<ObjectId>& chain,
                const std::optional<Box>& start_clip = std::nullopt, const TextParams& start_text = {},
                double group_alpha = 1.0, double start_alpha = 1.0);

private:
    Found placement(std::uint64_t hash, std::size_t i, const Matrix& ctm, const std::vector<std::size_t>& path,
                    const std::vector<std::string>& form_names, std::optional<ObjectId> object,
                    const std::optional<Box>& clip) const {
        Found f;
        f.id = mix(hash, i, object);
        f.path = path;
        f.op_index = i;
        f.form_names = form_names;
        f.matrix = ctm;
        f.bbox = bbox_of(ctm);
        f.visible = visible_part(f.bbox, clip);
        f.xobject = object;
        return f;
    }
};

// The bounds (x0, y0, x1, y1 on the page) of the points a path's operators
// name, each under the matrix in force.
class PathBounds {
public:
    void add(const Operation& op, const Matrix& ctm) {
        const std::string& name = op.operator_;
        std::size_t points = 0;
        if (name == "m" || name == "l")
            points = 1;
        else if (name == "c")
            points = 3;
        else if (name == "v" || name == "y")
            points = 2;
        if (points > 0) {
            if (op.operands.size() < 2 * points) return;
            for (std::size_t k = 0; k < points; ++k) {
                const auto x = number_of(op.operands[2 * k]);
                const auto y = number_of(op.operands[2 * k + 1]);
                if (x && y) point(*x, *y, ctm);
            }
        } else if (name == "re" && op.operands.size() >= 4) {
            const auto x = number_of(op.operands[0]), y = number_of(op.operands[1]);
            const auto w = number_of(op.operands[2]), h = number_of(op.operands[3]);
            if (!x || !y || !w || !h) return;
            point(*x, *y, ctm);
            point(*x + *w, *y, ctm);
            point(*x, *y + *h, ctm);
            point(*x + *w, *y + *h, ctm);
        }
    }
    const std::optional<Box>& box() const { return box_; }
    void clear() { box_.reset(); }

private:
    void point(double x, double y, const Matrix& m) {
        const double px = m[0] * x + m[2] * y + m[4];
        const double py = m[1] * x + m[3] * y + m[5];
        if (!std::isfinite(px) || !std::isfinite(py)) return;
        if (!box_) {
            box_ = Box{px, py, px, py};
            return;
        }
        auto& b = *box_;
        b = {std::min(b[0], px), std::min(b[1], py), std::max(b[2], px), std::max(b[3], py)};
    }
    std::optional<Box> box_;
};

bool is_path_painting(const std::string& name) {
    return name == "n" || name == "S" || name == "s" || name == "f" || name == "F" || name == "f*" || name == "B" ||
           name == "B*" || name == "b" || name == "b*";
}

void Walk::stream(std::span<const Operation> ops, const XObjectNames& resources, const Matrix& start,
                  std::vector<std::size_t>& path, std::vector<std::string>& form_names, std::vector<ObjectId>& chain,
                  const std::optional<Box>& start_clip, const TextParams& start_text, double group_alpha,
                  double start_alpha) {
    const std::uint64_t hash = stream_hash(seed, ops);
    if (ops.empty()) return;
    Matrix ctm = start;
    std::vector<Matrix> saved;
    // The bounds of the clip in force (none: the page's), kept with the
    // matrix by q and Q; a path's W or W* narrows it when the path is
    // painted (or ended by n).
    std::optional<Box> clip = start_clip;
    std::vector<std::optional<Box>> saved_clips;
    PathBounds drawn_path;
    bool clips = false;
    // Text shown in a clipping mode clips too, from its ET on.
    // A form takes the text state it is drawn with, as the graphics state.
    TextParams text = start_text;
    // Only a stream that may show text as a clip follows its text: most
    // streams never set a clipping mode.
    const auto clip_mode = [](const Operation& op) {
        return op.operator_ == "Tr" && !op.operands.empty() && op.operands[0].if_integer() &&
               *op.operands[0].if_integer() >= 4 && *op.operands[0].if_integer() <= 7;
    };
    const bool follows_text = (text.mode >= 4 && text.mode <= 7) || std::any_of(ops.begin(), ops.end(), clip_mode);
    std::vector<TextParams> saved_text;
    // The fill alpha, set by gs and kept by q and Q.
    double alpha = start_alpha;
    std::vector<double> saved_alpha;
    std::optional<TextObject> text_object;
    std::optional<ClipFont> text_font;
    // What the page view hides is not offered for editing: a box there
    // would frame nothing the user sees.
    const std::vector<bool> hidden = resources.hidden_operations(ops);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Operation& op = ops[i];
        const std::string& name = op.operator_;
        if ((name == "BI" || name == "Do") && i < hidden.size() && hidden[i]) continue;
        if (is_path_construction(name)) {
            drawn_path.add(op, ctm);
        } else if (name == "W" || name == "W*") {
            clips = true;
        } else if (is_path_painting(name)) {
            if (clips) {
                // A clip path of no points leaves nothing to be seen.
                clip = narrowed(clip, drawn_path.box().value_or(Box{0, 0, 0, 0}));
            }
            clips = false;
            drawn_path.clear();
        } else if (name == "q") {
            saved.push_back(ctm);
            saved_clips.push_back(clip);
            saved_text.push_back(text);
            saved_alpha.push_back(alpha);
        } else if (name == "Q") {
            if (!saved.empty()) {
                ctm = saved.back();
                saved.pop_back();
                clip = saved_clips.back();
                saved_clips.pop_back();
                alpha = saved_alpha.back();
                saved_alpha.pop_back();
                if (text.font != saved_text.back().font) text_font.reset();
                text = std::move(saved_text.back());
                saved_text.pop_back();
            }
        } else if (name == "BT") {
            text_object.emplace();
        } else if (name == "ET") {
            if (text_object && !text_object->unknown && text_object->glyphs)
                clip = narrowed(clip, *text_object->glyphs);
            text_object.reset();
        } else if (follows_text && !name.empty() && name.size() <= 2 &&
                   (name[0] == 'T' || name == "'" || name == "\"")) {
            // Tf and the other text state operators hold outside a text
            // object too; a string shown outside one is read as in one.
            if (!text_object && (name == "Tj" || name == "TJ" || name == "'" || name == "\"")) continue;
            TextObject outside;
            text_operation(op, text, text_object ? *text_object : outside, resources, ctm, text_font);
        } else if (name == "cm") {
            if (const auto m = six_numbers(op.operands)) ctm = content_editor::multiply_matrix(*m, ctm);
        } else if (name == "gs") {
            if (op.operands.empty() || !op.operands[0].if_name()) continue;
            if (const auto a = resources.fill_alpha(*op.operands[0].if_name()); a && std::isfinite(*a))
                alpha = std::clamp(*a, 0.0, 1.0);
        } else if (name == "BI") {
            if (op.operands.empty() || !op.operands[0].if_stream()) continue;
            const Stream& image = *op.operands[0].if_stream();
            Found f = placement(hash, i, ctm, path, form_names, std::nullopt, clip);
            f.width = dim(image.dict, "W", "Width");
            f.height = dim(image.dict, "H", "Height");
            f.is_inline = true;
            f.alpha = group_alpha * alpha;
            found.push_back(std::move(f));
        } else if (name == "Do") {
            if (op.operands.empty() || !op.operands[0].if_name()) continue;
            const std::string& xname = *op.operands[0].if_name();
            const auto id = resources.find(xname);
            if (!id) continue;
            const auto xobject = source.xobject(*id);
            if (!xobject || xobject->hidden) continue;
            if (xobject->kind == XObjectFacts::Kind::Image) {
                Found f = placement(hash, i, ctm, path, form_names, *id, clip);
                f.name = folivane_support::text::lossy_utf8(xname);
                f.width = xobject->width;
                f.height = xobject->height;
                f.has_smask = xobject->has_smask;
                f.alpha = group_alpha * alpha;
                found.push_back(std::move(f));
            } else if (xobject->kind == XObjectFacts::Kind::Form) {
                if (form_budget == 0 || chain.size() >= MAX_FORM_DEPTH ||
                    std::find(chain.begin(), chain.end(), *id) != chain.end())
                    continue;
                --form_budget;
                const auto form_ops = forms.operations(source, *id);
                if (!form_ops) continue;
                const XObjectNames& form_resources = xobject->resources ? *xobject->resources : resources;
                path.push_back(i);
                form_names.push_back(folivane_support::text::lossy_utf8(xname));
                chain.push_back(*id);
                const std::uint64_t outer_seed = seed;
                seed = mix(hash, i, *id);
                const Matrix form_ctm = content_editor::multiply_matrix(xobject->matrix, ctm);
                // A group starts opaque and is painted whole with the alpha
                // in force; any other form paints with that alpha itself.
                stream(*form_ops, form_resources, form_ctm, path, form_names, chain,
                       within_form_box(clip, xobject->bbox, form_ctm), text,
                       xobject->group ? group_alpha * alpha : group_alpha, xobject->group ? 1.0 : alpha);
                seed = outer_seed;
                chain.pop_back();
                form_names.pop_back();
                path.pop_back();
            }
        }
    }
}

std::expected<std::vector<Found>, ManipError> walk_page(const PlacementSource& source, std::uint32_t page_number) {
    auto page = source.page(page_number);
    if (!page) return std::unexpected(std::move(page.error()));
    auto editor = content_editor::ContentEditor::from_stream(page->content);
    if (!editor) return std::unexpected(std::move(editor.error()));
    Walk walk(source);
    std::vector<std::size_t> path;
    std::vector<std::string> form_names;
    std::vector<ObjectId> chain;
    walk.stream(editor->operations, *page->xobjects, Matrix{1, 0, 0, 1, 0, 0}, path, form_names, chain);
    return std::move(walk.found);
}

}  // namespace

std::expected<PlacementSource::Page, ManipError> ModelPlacementSource::page(std::uint32_t page_number) const {
    const auto pages = document_.get_pages();
    const auto it = pages.find(page_number);
    if (it == pages.end())
        return std::unexpected(ManipError::page_out_of_range(
            page_number, static_cast<std::uint32_t>(std::min<std::size_t>(pages.size(), UINT32_MAX))));
    auto content = content_editor::page_content_bytes(document_, page_number);
    if (!content) return std::unexpected(std::move(content.error()));
    return Page{std::move(*content),
                std::make_shared<const ModelNames>(
                    document_, direct_xobjects(document_, inherited_resources(document_, it->second)))};
}

const Stream* ModelPlacementSource::stream(ObjectId id) const {
    if (!document_.objects.contains(id)) return nullptr;
    auto target = document_.dereference(Object(id));
    if (!target) return nullptr;
    return target->second->if_stream();
}

std::optional<XObjectFacts> ModelPlacementSource::xobject(ObjectId id) const {
    const Stream* xobject = stream(id);
    if (!xobject) return std::nullopt;
    XObjectFacts facts;
    facts.hidden = folivane_extract::visibility::hides_itself(document_, xobject->dict);
    // A stream's /Subtype, /Width and /Height may be written as references
    // to objects of their own (the SHA-1 collision files do so): as the
    // extraction and every reader, the listing follows them.
    Dictionary entries;
    for (const char* key : {"Subtype", "Width", "W", "Height", "H"})
        if (const Object* value = held(document_, xobject->dict.find(key))) entries.set(key, *value);
    const Object* named = entries.find("Subtype");
    const auto kind = named && named->if_name() ? std::optional(std::string_view(*named->if_name())) : std::nullopt;
    if (kind == "Image") {
        facts.kind = XObjectFacts::Kind::Image;
        facts.width = dim(entries, "Width", "W");
        facts.height = dim(entries, "Height", "H");
        facts.has_smask = xobject->dict.has("SMask");
    } else if (kind == "Form") {
        facts.kind = XObjectFacts::Kind::Form;
        const Object* own = xobject->dict.find("Resources");
        if (const Dictionary* own_dict = own ? dict_of(document_, *own) : nullptr)
            facts.resources = std::make_shared<const ModelNames>(document_, direct_xobjects(document_, *own_dict));
        if (const Object* m = xobject->dict.find("Matrix"))
            facts.matrix = matrix_from_object(document_, *m).value_or(facts.matrix);
        if (const Object* b = xobject->dict.find("BBox")) facts.bbox = rect_from_object(document_, *b);
        const Object* group = xobject->dict.find("Group");
        const Dictionary* group_dict = group ? dict_of(document_, *group) : nullptr;
        const Object* kind_of_group = group_dict ? held(document_, group_dict->find("S")) : nullptr;
        facts.group = kind_of_group && kind_of_group->if_name() && *kind_of_group->if_name() == "Transparency";
    }
    return facts;
}

std::optional<std::vector<std::uint8_t>> ModelPlacementSource::form_content(ObjectId id) const {
    const Stream* form = stream(id);
    if (!form) return std::nullopt;
    auto bytes = document_.decode_stream(*form, FORM_DECODE_LIMIT, false);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::expected<Collected, ManipError> collect(const Document& document, std::uint32_t page_number) {
    const auto pages = document.get_pages();
    const auto it = pages.find(page_number);
    if (it == pages.end())
        return std::unexpected(ManipError::page_out_of_range(
            page_number, static_cast<std::uint32_t>(std::min<std::size_t>(pages.size(), UINT32_MAX))));
    auto found = walk_page(ModelPlacementSource(document), page_number);
    if (!found) return std::unexpected(std::move(found.error()));
    return Collected{it->second, std::move(*found)};
}

std::expected<std::vector<ImagePlacement>, ManipError> list_image_placements(const Document& document,
                                                                             std::uint32_t page_number) {
    auto collected = collect(document, page_number);
    if (!collected) return std::unexpected(std::move(collected.error()));
    return std::move(collected->found);
}

bool shown_within(const ImagePlacement& drawing, const std::array<double, 4>& box) {
    const auto& r = drawing.visible ? *drawing.visible : drawing.bbox;
    return r[0] < box[2] && box[0] < r[2] && r[1] < box[3] && box[1] < r[3];
}

bool drawn_only_beyond(std::span<const ImagePlacement> drawings, std::optional<ObjectId> xobject,
                       const std::array<double, 4>& box) {
    bool drawn = false;
    for (const ImagePlacement& d : drawings) {
        if (d.xobject != xobject) continue;
        if (shown_within(d, box)) return false;
        drawn = true;
    }
    return drawn;
}

std::expected<std::vector<ImagePlacement>, ManipError> list_image_placements(const PlacementSource& source,
                                                                             std::uint32_t page_number) {
    return walk_page(source, page_number);
}

Dictionary inherited_resources(const Document& document, ObjectId page) {
    ObjectId current = page;
    for (int step = 0; step < MAX_INHERIT_OBJECTS; ++step) {
        if (!document.objects.contains(current)) break;
        auto node = document.dereference(Object(current));
        if (!node || !node->second->if_dict()) break;
        const Dictionary& dict = *node->second->if_dict();
        if (const Object* res = dict.find("Resources")) {
            if (const Dictionary* d = dict_of(document, *res)) return *d;
        }
        const Object* parent = dict.find("Parent");
        if (!parent || !parent->if_reference()) break;
        current = *parent->if_reference();
    }
    return Dictionary{};
}

Dictionary direct_xobjects(const Document& document, Dictionary resources) {
    const Object* xobjects = resources.find("XObject");
    const Dictionary* d = xobjects ? dict_of(document, *xobjects) : nullptr;
    Dictionary copy = d ? *d : Dictionary{};
    resources.set("XObject", std::move(copy));
    return resources;
}

std::optional<ObjectId> xobject_id(const Dictionary& resources, std::string_view name) {
    const Object* xobjects = resources.find("XObject");
    if (!xobjects || !xobjects->if_dict()) return std::nullopt;
    const Object* entry = xobjects->if_dict()->find(name);
    if (!entry || !entry->if_reference()) return std::nullopt;
    return *entry->if_reference();
}

const Dictionary* dict_of(const Document& document, const Object& object) {
    if (const Dictionary* d = object.if_dict()) return d;
    const ObjectId* id = object.if_reference();
    if (!id || !document.objects.contains(*id)) return nullptr;
    auto target = document.dereference(object);
    if (!target) return nullptr;
    return target->second->if_dict();
}

std::optional<std::string_view> subtype(const Stream& stream) {
    const Object* s = stream.dict.find("Subtype");
    if (!s || !s->if_name()) return std::nullopt;
    return std::string_view(*s->if_name());
}

std::uint32_t dim(const Dictionary& dict, std::string_view k1, std::string_view k2) {
    const Object* v = dict.find(k1);
    if (!v || !v->if_integer()) v = dict.find(k2);
    if (!v || !v->if_integer()) return 0;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*v->if_integer(), 0, UINT32_MAX));
}

std::array<double, 4> bbox_of(const Matrix& m) {
    constexpr double BIG = std::numeric_limits<double>::max();
    std::array<double, 4> box{BIG, BIG, -BIG, -BIG};
    constexpr double CORNERS[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& c : CORNERS) {
        const double x = m[0] * c[0] + m[2] * c[1] + m[4];
        const double y = m[1] * c[0] + m[3] * c[1] + m[5];
        if (!std::isnan(x)) {
            box[0] = std::min(box[0], x);
            box[2] = std::max(box[2], x);
        }
        if (!std::isnan(y)) {
            box[1] = std::min(box[1], y);
            box[3] = std::max(box[3], y);
        }
    }
    return box;
}

namespace {

using folivane_objkit::object::Array;

// The array held or referenced; none otherwise.
const Array* array_of(const Document& document, const Object& object) {
    const Object* value = held(document, &object);
    return value ? value->if_array() : nullptr;
}

}  // namespace

double ClipFont::width(std::uint32_t code) const {
    const auto it =
        std::lower_bound(widths.begin(), widths.end(), code,
                         [](const std::pair<std::uint32_t, double>& w, std::uint32_t c) { return w.first < c; });
    return it != widths.end() && it->first == code ? it->second : default_width;
}

std::array<double, 3> ClipFont::vertical_metric(std::uint32_t code) const {
    const auto it = std::lower_bound(
        vertical_metrics.begin(), vertical_metrics.end(), code,
        [](const std::pair<std::uint32_t, std::array<double, 3>>& m, std::uint32_t c) { return m.first < c; });
    if (it != vertical_metrics.end() && it->first == code) return it->second;
    return {default_vertical[1], width(code) / 2, default_vertical[0]};
}

namespace {

// The /FontBBox of a font's descriptor, when it encloses something.
std::optional<Box> font_box(const Document& document, const Dictionary& font) {
    const Object* descriptor_value = font.find("FontDescriptor");
    const Dictionary* descriptor = descriptor_value ? dict_of(document, *descriptor_value) : nullptr;
    const Object* value = descriptor ? descriptor->find("FontBBox") : nullptr;
    const auto box = value ? rect_from_object(document, *value) : std::nullopt;
    if (!box) return std::nullopt;
    const Box b{std::min((*box)[0], (*box)[2]), std::min((*box)[1], (*box)[3]), std::max((*box)[0], (*box)[2]),
                std::max((*box)[1], (*box)[3])};
    if (!(b[2] > b[0] && b[3] > b[1]) || !std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); }))
        return std::nullopt;
    return b;
}

// Whether an embedded CMap reads codes as Identity-H and Identity-V do, by
// the rule the renderer splits a string with (the shortest code that maps
// to a CID): no code of one byte maps, and every code of two is the CID of
// its own number. A clip font's codes are then its CIDs.
bool reads_as_identity(const pdf_font::cmap::CMap& cmap) {
    for (std::uint32_t code = 0; code < 256; ++code)
        if (cmap.lookup_cid_code(code, 1)) return false;
    for (std::uint32_t code = 0; code < 65536; ++code)
        if (cmap.lookup_cid_code(code, 2) != code) return false;
    return true;
}

}  // namespace

std::optional<ClipFont> clip_font_of(const Document& document, const Dictionary& resources, std::string_view name) {
    const Object* fonts_value = resources.find("Font");
    const Dictionary* fonts = fonts_value ? dict_of(document, *fonts_value) : nullptr;
    const Object* entry = fonts ? fonts->find(name) : nullptr;
    const Dictionary* font = entry ? dict_of(document, *entry) : nullptr;
    if (!font) return std::nullopt;
    const Object* subtype_value = font->find("Subtype");
    // Both arms a view: with "" beside it the name would be copied into a
    // temporary string that the view outlives.
    const std::string_view kind =
        subtype_value && subtype_value->if_name() ? std::string_view(*subtype_value->if_name()) : std::string_view();
    ClipFont out;
    std::map<std::uint32_t, double> widths;
    if ((kind == "Type1" || kind == "MMType1" || kind == "TrueType") && !font->find("Widths")) {
        // One of the standard fonts (or a TrueType font under one of their
        // other names, /Arial, /TimesNewRoman,Bold) that states no widths
        // and embeds no program: the widths the standard font publishes for
        // the glyph names its encoding gives, as text extraction reads them,
        // and its published box where the descriptor gives none. The
        // renderer draws such a TrueType font as the standard one.
        const Object* base_value = font->find("BaseFont");
        const auto standard = base_value && base_value->if_name()
                                  ? pdf_standard_fonts::StandardFont::from_base_font(*base_value->if_name())
                                  : std::nullopt;
        const Object* descriptor_value = font->find("FontDescriptor");
        const Dictionary* descriptor = descriptor_value ? dict_of(document, *descriptor_value) : nullptr;
        if (!standard || (descriptor && (descriptor->find("FontFile") || descriptor->find("FontFile2") ||
                                         descriptor->find("FontFile3"))))
            return std::nullopt;
        const auto info = folivane_extract::text::build_font_info_from_value(document, Object(*font));
        if (!info || !info->widths_from_font_data) return std::nullopt;
        if (const auto box = font_box(document, *font)) {
            out.bbox = *box;
        } else {
            const auto& b = pdf_standard_fonts::descriptor_metrics(*standard).box;
            out.bbox = {static_cast<double>(b[0]), static_cast<double>(b[1]), static_cast<double>(b[2]),
                        static_cast<double>(b[3])};
        }
        for (std::uint32_t code = 0; code < info->widths.size() && code < 256; ++code)
            if (const auto& w = info->widths[code]) widths.emplace(code, *w);
    } else if (kind == "Type1" || kind == "MMType1" || kind == "TrueType") {
        // Widths as the font states them.
        const Object* list_value = font->find("Widths");
        const Array* list = list_value ? array_of(document, *list_value) : nullptr;
        const auto first = number_in(document, font->find("FirstChar"));
        const auto box = font_box(document, *font);
        if (!list || !first || !box || *first < 0 || *first > 255) return std::nullopt;
        out.bbox = *box;
        for (std::size_t k = 0; k < list->size() && *first + static_cast<double>(k) < 256; ++k)
            if (const auto w = number_in(document, &(*list)[k]))
                widths.emplace(static_cast<std::uint32_t>(*first) + static_cast<std::uint32_t>(k), *w);
        const Object* descriptor_value = font->find("FontDescriptor");
        const Dictionary* descriptor = descriptor_value ? dict_of(document, *descriptor_value) : nullptr;
        out.default_width = descriptor ? number_in(document, descriptor->find("MissingWidth")).value_or(0) : 0;
    } else if (kind == "Type0") {
        // Two-byte codes that are the CIDs, written across or downwards.
        const Object* encoding = font->find("Encoding");
        if (!encoding) return std::nullopt;
        if (const auto* encoding_name = encoding->if_name()) {
            if (*encoding_name != "Identity-H" && *encoding_name != "Identity-V") return std::nullopt;
            out.vertical = *encoding_name == "Identity-V";
        } else {
            // An embedded CMap that maps as an identity one does, written
            // downwards when its own /WMode says so. Its name, and the
            // stream dictionary's /WMode, do not turn the writing: the
            // renderer (and pdftoppm) draw an embedded "Identity-V" without
            // a /WMode 1 across.
            const auto cmap = folivane_extract::text::font_encoding_cmap(document, *font);
            if (!cmap || !reads_as_identity(*cmap)) return std::nullopt;
            out.vertical = cmap->metadata.writing_mode == pdf_font::cmap::WritingMode::Vertical;
        }
        const Object* descendants_value = font->find("DescendantFonts");
        const Array* descendants = descendants_value ? array_of(document, *descendants_value) : nullptr;
        const Dictionary* cid_font =
            descendants && !descendants->empty() ? dict_of(document, (*descendants)[0]) : nullptr;
        const auto box = cid_font ? font_box(document, *cid_font) : std::nullopt;
        if (!box) return std::nullopt;
        out.two_byte = true;
        out.bbox = *box;
        out.default_width = number_in(document, cid_font->find("DW")).value_or(1000);
        widths = pdfa_fonts::declared_cid_widths(document, *cid_font);
        if (out.vertical) {
            const Object* dw2_value = cid_font->find("DW2");
            const Array* dw2 = dw2_value ? array_of(document, *dw2_value) : nullptr;
            if (dw2 && dw2->size() == 2) {
                const auto vy = number_in(document, &(*dw2)[0]), w1y = number_in(document, &(*dw2)[1]);
                if (!vy || !w1y) return std::nullopt;
                out.default_vertical = {*vy, *w1y};
            } else if (dw2_value) {
                return std::nullopt;
            }
            // A /W2 entry whose position vector is not two numbers leaves
            // the glyph's place unknown.
            for (const auto& [cid, metric] : pdfa_fonts::declared_vertical_metrics(document, *cid_font)) {
                if (!metric.vx || !metric.vy || !std::isfinite(metric.w1y) || !std::isfinite(*metric.vx) ||
                    !std::isfinite(*metric.vy))
                    return std::nullopt;
                out.vertical_metrics.emplace_back(cid, std::array{metric.w1y, *metric.vx, *metric.vy});
            }
        }
    } else {
        return std::nullopt;
    }
    out.widths.assign(widths.begin(), widths.end());
    return out;
}

std::optional<Matrix> matrix_from_object(const Document& document, const Object& object) {
    const Array* list = array_of(document, object);
    if (!list) return std::nullopt;
    return six_numbers(*list);
}

std::optional<std::array<double, 4>> rect_from_object(const Document& document, const Object& object) {
    const Array* list = array_of(document, object);
    if (!list || list->size() < 4) return std::nullopt;
    std::array<double, 4> rect{};
    for (std::size_t k = 0; k < 4; ++k) {
        const auto v = number_of((*list)[k]);
        if (!v) return std::nullopt;
        rect[k] = *v;
    }
    return rect;
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b, std::optional<ObjectId> object) {
    Fnv h;
    h.write_le(a, 8);
    h.write_le(b, 8);
    if (object) {
        h.write_le(object->number, 4);
        h.write_le(object->generation, 2);
    }
    return h.state;
}

}  // namespace pdf_manip::image_edit
