#include "pdf_ocr/pipeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "pdf_standard_fonts/encoding.hpp"

namespace pdf_ocr::pipeline {

namespace {

using folivane_objkit::content::Content;
using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using folivane_objkit::object::StringFormat;
using Box = std::array<double, 4>;

constexpr Box US_LETTER{0, 0, 612, 792};
// Page trees are shallow; the bound stops a /Parent chain that loops.
constexpr int MAX_INHERIT_STEPS = 64;
// Helvetica's assumed average advance, as a share of the font size.
constexpr double AVERAGE_ADVANCE = 0.5;

// The object behind a value, references followed.
const Object* resolve(const Document& document, const Object& value) {
    auto found = document.dereference(value);
    return found ? found->second : nullptr;
}

const Dictionary* page_dict(const Document& document, ObjectId id) {
    auto obj = document.get_object(id);
    if (!obj) return nullptr;
    const Object* resolved = resolve(document, **obj);
    return resolved ? resolved->if_dict() : nullptr;
}

// A box value: an array (references followed) whose first four entries are
// numbers, ordered so that x0 <= x1 and y0 <= y1.
std::optional<Box> box_from(const Document& document, const Object& value) {
    const Object* resolved = resolve(document, value);
    const Array* arr = resolved ? resolved->if_array() : nullptr;
    if (!arr || arr->size() < 4) return std::nullopt;
    Box v{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Object* e = resolve(document, (*arr)[i]);
        if (!e) return std::nullopt;
        if (const auto* n = e->if_integer()) {
            v[i] = static_cast<double>(*n);
        } else if (const auto* r = e->if_real()) {
            v[i] = *r;
        } else {
            return std::nullopt;
        }
        if (!std::isfinite(v[i])) return std::nullopt;
    }
    return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

// Calls `take` on the page's dictionary and then on each ancestor, nearest
// first, until it answers true.
template <class F>
void walk_up(const Document& document, ObjectId page, F&& take) {
    const Dictionary* node = page_dict(document, page);
    std::set<ObjectId> seen{page};
    for (int step = 0; node && step < MAX_INHERIT_STEPS; ++step) {
        if (take(*node)) return;
        const Object* parent = node->find("Parent");
        const ObjectId* ref = parent ? parent->if_reference() : nullptr;
        if (!ref || !seen.insert(*ref).second) return;
        node = page_dict(document, *ref);
    }
}

std::optional<Box> inherited_box(const Document& document, ObjectId page, std::string_view key) {
    std::optional<Box> box;
    walk_up(document, page, [&](const Dictionary& node) {
        if (const Object* value = node.find(key)) box = box_from(document, *value);
        return box.has_value();
    });
    return box;
}

std::optional<std::int64_t> inherited_rotate(const Document& document, ObjectId page) {
    std::optional<std::int64_t> rotate;
    walk_up(document, page, [&](const Dictionary& node) {
        if (const Object* value = node.find("Rotate")) {
            const Object* resolved = resolve(document, *value);
            if (const auto* n = resolved ? resolved->if_integer() : nullptr) rotate = *n;
        }
        return rotate.has_value();
    });
    return rotate;
}

using folivane_objkit::object::real32;

// The characters of a UTF-8 text; a byte that starts no valid sequence
// counts as one character of its own.
std::vector<char32_t> characters(std::string_view s) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        if (ok && (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

// Where an image pixel lands in page space, and the page-space directions of
// the image's x axis and of its upward direction.
struct PixelMap {
    PageFrame frame;
    double points_per_px_x;  // along the image's x axis
    double points_per_px_y;  // along the image's y axis

    PixelMap(const PageFrame& f, std::uint32_t width, std::uint32_t height) : frame(f) {
        const bool turned = f.rotation == 90 || f.rotation == 270;
        points_per_px_x = (turned ? f.height : f.width) / width;
        points_per_px_y = (turned ? f.width : f.height) / height;
    }

    // The inverse of the renderer's page-to-device map: device x grows to
    // the right of the shown page, device y downwards from its top edge.
    std::pair<double, double> point(double px, double py) const {
        const double dx = px * points_per_px_x;
        const double dy = py * points_per_px_y;
        const PageFrame& f = frame;
        switch (f.rotation) {
            case 90:
                return {f.x0 + dy, f.y0 + dx};
            case 180:
                return {f.x0 + f.width - dx, f.y0 + dy};
            case 270:
                return {f.x0 + f.width - dy, f.y0 + f.height - dx};
            default:
                return {f.x0 + dx, f.y0 + f.height - dy};
        }
    }
    // Text matrix a, b, c, d: the image's x axis and its up direction.
    std::array<double, 4> axes() const {
        switch (frame.rotation) {
            case 90:
                return {0, 1, -1, 0};
            case 180:
                return {-1, 0, 0, -1};
            case 270:
                return {0, -1, 1, 0};
            default:
                return {1, 0, 0, 1};
        }
    }
};

// Where a word's layer text ends. Tesseract's boxes of neighbouring words
// on a line sometimes touch or overlap ("of" reaching into the "2" of
// "Page 1 of 2"); laid out as they are, text extractors join the two into
// one word. Such a word then ends a small gap (a tenth of its height, at
// least a pixel) before the next one begins.
std::uint32_t layer_right_edge(const engine::OcrWord& word, const engine::OcrWord* next) {
    if (!next) return word.right;
    const bool same_line = next->top < word.bottom && word.top < next->bottom;
    const std::uint32_t gap = std::max<std::uint32_t>(1, (word.bottom - word.top) / 10);
    if (!same_line || next->left > word.right || next->left <= word.left + gap) return word.right;
    return next->left - gap;
}

bool on_one_line(const engine::OcrWord& a, const engine::OcrWord& b) { return b.top < a.bottom && a.top < b.bottom; }

// Where a word's layer text begins and ends along the image's x axis, in
// pixels. Tesseract's boxes hug the ink, while a typeset word's box also
// holds its letters' side bearings; laid on the ink box alone, search
// highlights and selections stop on the last stroke, and at small zooms
// the screen's rounding leaves it outside ("brown" showing as "brow"). The
// word is widened on each side by an eighth of its height, about a
// letter's side bearing, but by at most a quarter of the gap to a
// neighbour on its line, so half of every gap stays open and touching
// words get nothing; it never leaves the image.
struct LayerExtent {
    double left = 0;
    double right = 0;
};

std::vector<LayerExtent> layer_extents(const engine::OcrPageResult& result) {
    const auto& words = result.words;
    std::vector<LayerExtent> out(words.size());
    std::vector<double> left_room(words.size()), right_room(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const engine::OcrWord* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
        out[i] = {static_cast<double>(words[i].left), static_cast<double>(layer_right_edge(words[i], next))};
        const double bearing = (static_cast<double>(words[i].bottom) - words[i].top) / 8.0;
        left_room[i] = std::min(bearing, out[i].left);
        right_room[i] = std::min(bearing, static_cast<double>(result.width) - out[i].right);
    }
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (!on_one_line(words[i], words[i + 1]) || words[i + 1].left <= words[i].left) continue;
        const double quarter = std::max(0.0, (out[i + 1].left - out[i].right) / 4.0);
        right_room[i] = std::min(right_room[i], quarter);
        left_room[i + 1] = std::min(left_room[i + 1], quarter);
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        out[i].left -= std::max(0.0, left_room[i]);
        out[i].right += std::max(0.0, right_room[i]);
    }
    return out;
}

std::vector<Operation> layer_operations(const engine::OcrPageResult& result, const PageFrame& frame, bool restore,
                                        const Advances* advances) {
    std::vector<Operation> ops;
    if (restore) ops.emplace_back("Q", std::vector<Object>{});
    ops.emplace_back("BT", std::vector<Object>{});
    ops.emplace_back("Tr", std::vector<Object>{Object(3)});
    const PixelMap map(frame, result.width, result.height);
    const auto [a, b, c, d] = map.axes();
    const std::vector<LayerExtent> extents = layer_extents(result);
    for (std::size_t i = 0; i < result.words.size(); ++i) {
        const engine::OcrWord& word = result.words[i];
        const LayerExtent& extent = extents[i];
        const std::vector<char32_t> chars = characters(word.text);
        std::string bytes;
        bytes.reserve(chars.size());
        for (char32_t ch : chars) bytes.push_back(static_cast<char>(winansi_byte(ch)));
        const double n = static_cast<double>(chars.size());
        // The baseline lies on the box's bottom edge and the font is as tall
        // as the box, so selection and search highlights cover the word.
        const double size = (static_cast<double>(word.bottom) - word.top) * map.points_per_px_y;
        const double width = (extent.right - extent.left) * map.points_per_px_x;
        double natural = n * size * AVERAGE_ADVANCE;
        if (advances) {
            double em = 0;
            for (const char b : bytes) em += (*advances)[static_cast<unsigned char>(b)];
            natural = em / 1000.0 * size;
        }
        const double scaling = natural > 0 ? width / natural * 100.0 : 100.0;
        const auto [ox, oy] = map.point(extent.left, word.bottom);
        ops.emplace_back("Tf", std::vector<Object>{Object::name(std::string(OCR_FONT_NAME)), real32(size)});
        ops.emplace_back("Tm", std::vector<Object>{real32(a), real32(b), real32(c), real32(d), real32(ox), real32(oy)});
        ops.emplace_back("Tz", std::vector<Object>{real32(scaling)});
        ops.emplace_back("Tj", std::vector<Object>{Object::string(std::move(bytes), StringFormat::Literal)});
        // The gap to the next word of the line gets a space of its own,
        // scaled to fill it: large type set with Tesseract's narrow gaps
        // ("Page 1" in a heading) read as one word ("Page1") in extractors
        // that judge spaces by distance, the core's search and copy
        // included.
        const engine::OcrWord* next = i + 1 < result.words.size() ? &result.words[i + 1] : nullptr;
        if (next && on_one_line(word, *next) && extents[i + 1].left > extent.right) {
            const double gap = (extents[i + 1].left - extent.right) * map.points_per_px_x;
            const double space = (advances ? (*advances)[0x20] / 1000.0 : AVERAGE_ADVANCE) * size;
            if (space > 0) {
                ops.emplace_back("Tz", std::vector<Object>{real32(gap / space * 100.0)});
                ops.emplace_back("Tj", std::vector<Object>{Object::string(std::string(" "), StringFormat::Literal)});
            }
        }
    }
    ops.emplace_back("ET", std::vector<Object>{});
    return ops;
}

// The page's /Contents with `layer` appended, and whether the old content
// must be put inside q … Q (it stays drawn first). None when the page is
// not a dictionary.
struct ContentsPlan {
    Object contents;
    bool wrap = false;
};

std::optional<ContentsPlan> plan_contents(const Document& document, ObjectId page, ObjectId layer, ObjectId save) {
    const Dictionary* dict = page_dict(document, page);
    if (!dict) return std::nullopt;
    const Object* value = dict->find("Contents");
    if (!value) return ContentsPlan{Object(layer), false};
    Array existing;
    if (const ObjectId* ref = value->if_reference()) {
        const Object* target = resolve(document, *value);
        // A reference to an array of streams: the array's streams, not a
        // reference to the array, go into the new array.
        if (target && target->if_array())
            existing = *target->if_array();
        else
            existing.push_back(Object(*ref));
    } else if (const Array* arr = value->if_array()) {
        existing = *arr;
    } else {
        return ContentsPlan{Object(layer), false};
    }
    if (existing.empty()) return ContentsPlan{Object(Array{Object(layer)}), false};
    Array out;
    out.reserve(existing.size() + 2);
    out.push_back(Object(save));
    for (Object& o : existing) out.push_back(std::move(o));
    out.push_back(Object(layer));
    return ContentsPlan{Object(std::move(out)), true};
}

// Dictionary to work in (the page's own copy or a shared one) for the font.
void add_font_to(Document& document, Dictionary& resources, ObjectId font) {
    Object* fonts = resources.find_mut("Font");
    if (fonts) {
        if (Dictionary* direct = fonts->if_dict()) {
            direct->set(OCR_FONT_NAME, Object(font));
            return;
        }
        if (const ObjectId* ref = fonts->if_reference()) {
            const ObjectId target = *ref;
            auto shared = document.get_dictionary_mut(target);
            if (shared) {
                (*shared)->set(OCR_FONT_NAME, Object(font));
                return;
            }
        }
    }
    resources.set("Font", Object(fresh_fonts(font)));
}

// The resources the page inherits from the page tree, as a copy; none when
// no ancestor has a usable /Resources.
std::optional<Dictionary> inherited_resources(const Document& document, ObjectId page) {
    std::optional<Dictionary> found;
    bool own = true;
    walk_up(document, page, [&](const Dictionary& node) {
        if (own) {
            own = false;
            return false;
        }
        if (const Object* value = node.find("Resources")) {
            const Object* resolved = resolve(document, *value);
            if (resolved && resolved->if_dict()) found = *resolved->if_dict();
        }
        return found.has_value();
    });
    return found;
}

void attach_font(Document& document, ObjectId page, ObjectId font) {
    const Dictionary* dict = page_dict(document, page);
    if (!dict) return;
    const Object* res = dict->find("Resources");
    if (!res || (!res->if_dict() && !res->if_reference())) {
        // A page without resources of its own draws with the ones it
        // inherits (often its scanned image): resources set on the page
        // would hide them, so they are copied in first.
        if (!res) {
            if (auto inherited = inherited_resources(document, page)) {
                add_font_to(document, *inherited, font);
                if (auto p = document.get_object_mut(page); p && (*p)->if_dict())
                    (*p)->if_dict()->set("Resources", Object(std::move(*inherited)));
                return;
            }
        }
        set_fresh_resources(document, page, font);
        return;
    }
    if (res->if_dict()) {
        Dictionary copy = *res->if_dict();
        add_font_to(document, copy, font);
        if (auto p = document.get_object_mut(page); p && (*p)->if_dict())
            (*p)->if_dict()->set("Resources", Object(std::move(copy)));
        return;
    }
    const ObjectId target = *res->if_reference();
    auto shared = document.get_dictionary_mut(target);
    if (!shared) {
        set_fresh_resources(document, page, font);
        return;
    }
    // add_font_to may look up other objects; work on a copy and store it back.
    Dictionary copy = **shared;
    add_font_to(document, copy, font);
    if (auto again = document.get_dictionary_mut(target)) **again = std::move(copy);
}

}  // namespace

bool page_needs_ocr(const Document& document, ObjectId page, std::size_t min_text_bytes) {
    const auto bytes = document.get_page_content(page);
    auto content = Content::decode(bytes);
    if (!content) return true;
    std::size_t shown = 0;
    for (const Operation& op : content->operations) {
        const std::string& name = op.operator_;
        if (name == "Tj" || name == "'" || name == "\"") {
            for (const Object& o : op.operands)
                if (const auto* s = o.if_string()) shown += s->bytes.size();
        } else if (name == "TJ") {
            for (const Object& o : op.operands) {
                const Array* arr = o.if_array();
                if (!arr) continue;
                for (const Object& e : *arr)
                    if (const auto* s = e.if_string()) shown += s->bytes.size();
            }
        }
        if (shown >= min_text_bytes) return false;
    }
    return shown < min_text_bytes;
}

std::array<double, 4> get_media_box(const Document& document, ObjectId page) {
    return inherited_box(document, page, "MediaBox").value_or(US_LETTER);
}

PageFrame frame_of_media_box(const std::array<double, 4>& media_box) {
    const Box& m = media_box;
    return PageFrame{std::min(m[0], m[2]), std::min(m[1], m[3]), std::abs(m[2] - m[0]), std::abs(m[3] - m[1]), 0};
}

PageFrame get_page_frame(const Document& document, ObjectId page) {
    const Box m = get_media_box(document, page);
    const Box c = inherited_box(document, page, "CropBox").value_or(m);
    Box shown = c;
    if (m[0] <= c[0] && m[1] <= c[1])
        shown = Box{c[0], c[1], std::max(std::min(c[2], m[2]), c[0]), std::max(std::min(c[3], m[3]), c[1])};
    PageFrame frame{shown[0], shown[1], shown[2] - shown[0], shown[3] - shown[1], 0};
    constexpr double TINY = 0x1p-12;
    if (frame.width <= TINY || frame.height <= TINY) {
        frame.width = 612;
        frame.height = 792;
    }
    frame.width = std::max(frame.width, 1.0);
    frame.height = std::max(frame.height, 1.0);
    if (const auto rotate = inherited_rotate(document, page)) {
        const std::int64_t r = ((*rotate % 360) + 360) % 360;
        if (r % 90 == 0) frame.rotation = static_cast<std::uint32_t>(r);
    }
    return frame;
}

std::expected<void, error::OcrError> insert_invisible_text_layer(Document& document, ObjectId page,
                                                                 const engine::OcrPageResult& result,
                                                                 const PageFrame& frame, std::uint32_t /*dpi*/,
                                                                 const Advances* advances) {
    // An image without pixels has nothing to place.
    if (result.width == 0 || result.height == 0) return {};
    const Dictionary* dict = page_dict(document, page);
    const Object* contents = dict ? dict->find("Contents") : nullptr;
    bool may_wrap = false;
    if (contents) {
        const Object* target = resolve(document, *contents);
        may_wrap = contents->if_reference() ? !(target && target->if_array() && target->if_array()->empty())
                                            : (contents->if_array() && !contents->if_array()->empty());
    }
    Content content{layer_operations(result, frame, may_wrap, advances), 0};
    auto bytes = content.encode();
    if (!bytes)
        return std::unexpected(
            error::OcrError::message(fmt::format("failed to encode text layer: {}", bytes.error().message())));

    const ObjectId layer = document.add_object(folivane_objkit::object::Stream(Dictionary{}, std::move(*bytes)));
    if (!page_dict(document, page)) return {};
    ObjectId save{0, 0};
    if (may_wrap)
        save = document.add_object(
            folivane_objkit::object::Stream(Dictionary{}, folivane_objkit::object::Bytes{'q', '\n'}));
    auto plan = plan_contents(document, page, layer, save);
    if (plan) {
        if (auto p = document.get_object_mut(page); p && (*p)->if_dict())
            (*p)->if_dict()->set("Contents", std::move(plan->contents));
    }

    const ObjectId font = document.add_object(Dictionary{
        {"Type", "Font"},
        {"Subtype", "Type1"},
        {"BaseFont", "Helvetica"},
        {"Encoding", "WinAnsiEncoding"},
    });
    attach_font(document, page, font);
    return {};
}

std::uint8_t winansi_byte(char32_t c) {
    // The C1 controls pass through as their own bytes here, unlike in the
    // encoding itself: OCR text never holds them, and the layer is invisible.
    if (c >= 0x80 && c <= 0x9F) return static_cast<std::uint8_t>(c);
    return pdf_standard_fonts::win_ansi_code(c).value_or('?');
}

Dictionary fresh_fonts(ObjectId font) { return Dictionary{{OCR_FONT_NAME, Object(font)}}; }

void set_fresh_resources(Document& document, ObjectId page, ObjectId font) {
    auto p = document.get_object_mut(page);
    if (!p) return;
    Dictionary* dict = (*p)->if_dict();
    if (!dict) return;
    dict->set("Resources", Object(Dictionary{{"Font", Object(fresh_fonts(font))}}));
}

}  // namespace pdf_ocr::pipeline
