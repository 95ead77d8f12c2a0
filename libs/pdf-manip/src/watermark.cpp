#include "pdf_manip/watermark.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <span>

#include "folivane_objkit/content.hpp"
#include "folivane_support/num.hpp"
#include "folivane_support/text.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/metrics.hpp"

namespace pdf_manip::watermark {

using folivane_objkit::content::Content;
using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
using folivane_objkit::object::StringFormat;
using folivane_support::num::saturating_cast;
using folivane_support::num::to_f32;

namespace {

constexpr std::string_view GS_NAME = "GS_WM";
constexpr std::string_view FONT_NAME = "F_WM";
constexpr std::uint8_t FIRST_CHAR = 32;
constexpr std::uint8_t LAST_ASCII_CHAR = 126;
constexpr std::uint8_t LAST_FULL_CHAR = 255;
// How far up the page tree resources and boxes are looked for.
constexpr int MAX_INHERIT_STEPS = 32;
constexpr float DEFAULT_WIDTH = 612;
constexpr std::int64_t CAP_HEIGHT = 718;
constexpr float DEFAULT_HEIGHT = 792;

using folivane_objkit::object::real32;

const Dictionary* dict_of(const Document& document, ObjectId id) {
    auto obj = document.get_object(id);
    return obj ? (*obj)->if_dict() : nullptr;
}

Dictionary* dict_of_mut(Document& document, ObjectId id) {
    auto obj = document.get_object_mut(id);
    return obj ? (*obj)->if_dict() : nullptr;
}

// A direct dictionary, or the dictionary object a reference names.
const Dictionary* resolve_dict(const Document& document, const Object* value) {
    if (!value) return nullptr;
    if (const Dictionary* d = value->if_dict()) return d;
    if (const ObjectId* ref = value->if_reference()) return dict_of(document, *ref);
    return nullptr;
}

// The parent of a page-tree node when /Parent names an existing dictionary.
std::optional<ObjectId> parent_of(const Document& document, const Dictionary& node) {
    const Object* parent = node.find("Parent");
    if (!parent || !parent->if_reference()) return std::nullopt;
    if (!dict_of(document, *parent->if_reference())) return std::nullopt;
    return *parent->if_reference();
}

// ---- the text and its font --------------------------------------------

struct WinAnsiTables {
    // Advance widths of standard Helvetica for codes 32 to 255.
    std::array<std::int64_t, 256> widths{};
};

const WinAnsiTables& win_ansi_tables() {
    static const WinAnsiTables tables = [] {
        namespace fonts = pdf_standard_fonts;
        WinAnsiTables t;
        for (int code = FIRST_CHAR; code <= LAST_FULL_CHAR; ++code) {
            const auto glyph = fonts::map_code(fonts::Encoding::WinAnsi, static_cast<std::uint8_t>(code));
            const auto width =
                glyph ? fonts::published_width(fonts::generated::metrics::HELVETICA_INDEX, *glyph) : std::nullopt;
            t.widths[static_cast<std::size_t>(code)] = std::lround(width.value_or(0.0f));
        }
        return t;
    }();
    return tables;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the dictionary is an unembedded Helvetica in WinAnsiEncoding with
// widths from 32 to `last`. A font carrying its own program is passed over:
// it may be a subset that lacks the watermark's glyphs.
bool is_watermark_font(const Document& document, const Dictionary& dict, std::int64_t last) {
    auto is_name = [&](std::string_view key, std::string_view value) {
        const Object* o = dict.find(key);
        return o && o->if_name() && *o->if_name() == value;
    };
    auto is_int = [&](std::string_view key, std::int64_t value) {
        const Object* o = dict.find(key);
        return o && o->if_integer() && *o->if_integer() == value;
    };
    if (!is_name("Type", "Font") || !is_name("BaseFont", "Helvetica") || !is_name("Encoding", "WinAnsiEncoding") ||
        !is_int("FirstChar", FIRST_CHAR) || !is_int("LastChar", last) || !dict.has("FontDescriptor"))
        return false;
    if (const Dictionary* descriptor = resolve_dict(document, dict.find("FontDescriptor"))) {
        for (std::string_view key : {"FontFile", "FontFile2", "FontFile3"})
            if (descriptor->has(key)) return false;
    }
    return true;
}

std::optional<ObjectId> find_watermark_font(const Document& document, std::int64_t last) {
    for (const auto& [id, obj] : document.objects) {
        const Dictionary* dict = obj.if_dict();
        if (dict && is_watermark_font(document, *dict, last)) return id;
    }
    return std::nullopt;
}

ObjectId add_watermark_font(Document& document, std::uint8_t last) {
    const ObjectId descriptor = document.add_object(Dictionary{
        {"Type", "FontDescriptor"},
        {"FontName", "Helvetica"},
        {"Flags", 32},
        {"FontBBox", Array{-166, -225, 1000, 931}},
        {"ItalicAngle", 0},
        {"Ascent", 718},
        {"Descent", -207},
        {"CapHeight", CAP_HEIGHT},
        {"StemV", 88},
        {"MissingWidth", 0},
    });
    const auto& widths = win_ansi_tables().widths;
    Array width_array;
    for (int code = FIRST_CHAR; code <= last; ++code) width_array.emplace_back(widths[static_cast<std::size_t>(code)]);
    return document.add_object(Dictionary{
        {"Type", "Font"},
        {"Subtype", "Type1"},
        {"BaseFont", "Helvetica"},
        {"Encoding", "WinAnsiEncoding"},
        {"FirstChar", static_cast<std::int64_t>(FIRST_CHAR)},
        {"LastChar", static_cast<std::int64_t>(last)},
        {"Widths", std::move(width_array)},
        {"FontDescriptor", descriptor},
    });
}

// The resources the page uses: its own, or the nearest ancestor's.
const Dictionary* effective_resources(const Document& document, ObjectId page) {
    const Dictionary* node = dict_of(document, page);
    std::set<ObjectId> seen{page};
    for (int step = 0; node && step <= MAX_INHERIT_STEPS; ++step) {
        if (const Object* res = node->find("Resources")) return resolve_dict(document, res);
        const auto parent = parent_of(document, *node);
        if (!parent || !seen.insert(*parent).second) return nullptr;
        node = dict_of(document, *parent);
    }
    return nullptr;
}

// What the page's resources bind the name to under the category, when that
// is a reference.
std::optional<ObjectId> bound_reference(const Document& document, ObjectId page, std::string_view category,
                                        std::string_view name) {
    const Dictionary* resources = effective_resources(document, page);
    const Dictionary* entries = resources ? resolve_dict(document, resources->find(category)) : nullptr;
    const Object* value = entries ? entries->find(name) : nullptr;
    if (!value || !value->if_reference()) return std::nullopt;
    return *value->if_reference();
}

// ---- placements and content ---------------------------------------------

struct Point {
    float x = 0;
    float y = 0;
};

// Where the text's origin goes, relative to the point it is centred on: back
// by half its advance along the baseline and down by half the cap height,
// both turned with the text.
Point centring_shift(std::string_view encoded, float font_size, float c, float s) {
    const auto& widths = win_ansi_tables().widths;
    float advance = 0;
    for (const char ch : encoded) {
        const auto code = static_cast<unsigned char>(ch);
        if (code >= FIRST_CHAR) advance += static_cast<float>(widths[code]);
    }
    const float half_advance = advance * font_size / 1000.0f * 0.5f;
    const float half_cap = static_cast<float>(CAP_HEIGHT) * font_size / 1000.0f * 0.5f;
    return {-(c * half_advance) + s * half_cap, -(s * half_advance) - c * half_cap};
}

std::expected<std::vector<Point>, ManipError> placements(const TextWatermarkOptions& options, const PageBox& box,
                                                         std::optional<TileSpacing> spacing, Point centre_shift,
                                                         std::uint32_t page) {
    const float w = box.width;
    const float h = box.height;
    if (!spacing) {
        const float ox = options.offset_x;
        const float oy = options.offset_y;
        Point p;
        switch (options.anchor) {
            case WatermarkAnchor::Center:
                // The middle of the text, not its start, sits at the centre:
                // started there, any but a short text would run off the page.
                p = {w * 0.5f + centre_shift.x, h * 0.5f + centre_shift.y};
                break;
            case WatermarkAnchor::TopLeft:
                p = {ox, h - oy};
                break;
            case WatermarkAnchor::TopRight:
                p = {w - ox, h - oy};
                break;
            case WatermarkAnchor::BottomLeft:
                p = {ox, oy};
                break;
            case WatermarkAnchor::BottomRight:
                p = {w - ox, oy};
                break;
            case WatermarkAnchor::Custom:
                p = {ox, oy};
                break;
        }
        // Custom names a point of the page's own space; the anchors are
        // measured from the box's lower-left corner.
        if (options.anchor != WatermarkAnchor::Custom) p = {box.x0 + p.x, box.y0 + p.y};
        return std::vector<Point>{p};
    }
    std::vector<Point> out;
    if (!(h > 0) || !(w > 0)) return out;
    const auto [sx, sy] = *spacing;
    for (float y = 0; y < h; y += sy) {
        for (float x = 0; x < w; x += sx) {
            // Also ends steps too small to move the running sum.
            if (out.size() >= MAX_TILES_PER_PAGE)
                return std::unexpected(ManipError(
                    error::Watermark{fmt::format("page {} would need more than {} tiles", page, MAX_TILES_PER_PAGE)}));
            out.push_back({box.x0 + x, box.y0 + y});
        }
    }
    return out;
}

std::vector<Operation> watermark_operations(const TextWatermarkOptions& options, const std::string& encoded_text,
                                            std::span<const Point> points, float c, float s) {
    std::vector<Operation> ops;
    ops.reserve(3 + points.size() * 5 + 1);
    ops.emplace_back("q", std::vector<Object>{});
    ops.emplace_back("gs", std::vector<Object>{Object::name(std::string(GS_NAME))});
    std::visit(
        [&](const auto& color) {
            using T = std::decay_t<decltype(color)>;
            if constexpr (std::is_same_v<T, Rgb>) {
                ops.emplace_back("rg", std::vector<Object>{real32(color.red), real32(color.green), real32(color.blue)});
            } else if constexpr (std::is_same_v<T, Cmyk>) {
                ops.emplace_back("k", std::vector<Object>{real32(color.cyan), real32(color.magenta),
                                                          real32(color.yellow), real32(color.black)});
            } else {
                ops.emplace_back("g", std::vector<Object>{real32(color.level)});
            }
        },
        options.color);
    for (const Point& p : points) {
        ops.emplace_back("BT", std::vector<Object>{});
        ops.emplace_back("Tf", std::vector<Object>{Object::name(std::string(FONT_NAME)), real32(options.font_size)});
        ops.emplace_back("Tm",
                         std::vector<Object>{real32(c), real32(s), real32(-s), real32(c), real32(p.x), real32(p.y)});
        ops.emplace_back("Tj", std::vector<Object>{Object::string(encoded_text, StringFormat::Literal)});
        ops.emplace_back("ET", std::vector<Object>{});
    }
    ops.emplace_back("Q", std::vector<Object>{});
    return ops;
}

// The box from a /MediaBox value: four numbers (references followed), a
// non-number standing for 0, 0, 612 or 792 by position. None when the
// value is not such an array or the box has no area.
std::optional<PageBox> box_from(const Document& document, const Object& value) {
    auto resolved = document.dereference(value);
    if (!resolved) return std::nullopt;
    const Array* arr = resolved->second->if_array();
    if (!arr || arr->size() < 4) return std::nullopt;
    constexpr std::array<double, 4> DEFAULTS = {0, 0, DEFAULT_WIDTH, DEFAULT_HEIGHT};
    std::array<double, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        v[i] = DEFAULTS[i];
        auto element = document.dereference((*arr)[i]);
        if (!element) continue;
        if (const auto* n = element->second->if_integer()) v[i] = static_cast<double>(*n);
        if (const auto* r = element->second->if_real()) v[i] = *r;
    }
    PageBox box{to_f32(std::min(v[0], v[2])), to_f32(std::min(v[1], v[3])), to_f32(std::abs(v[2] - v[0])),
                to_f32(std::abs(v[3] - v[1]))};
    const bool usable = std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.width) &&
                        std::isfinite(box.height) && box.width > 0 && box.height > 0;
    if (!usable) return std::nullopt;
    return box;
}

// The page's /Resources as an object of its own, made when the page has
// none yet (from a copy of its direct or inherited resources). None when
// the page is not a dictionary or its /Resources names no dictionary.
// `private_copy` tells whether the object was made here for this page.
std::optional<ObjectId> page_resources_object(Document& document, ObjectId page, bool& private_copy) {
    const Dictionary* page_dict = dict_of(document, page);
    if (!page_dict) return std::nullopt;
    private_copy = false;
    const Object* res = page_dict->find("Resources");
    if (res && res->if_reference()) return *res->if_reference();
    Dictionary copy;
    if (res && res->if_dict()) {
        copy = *res->if_dict();
    } else {
        const Dictionary* node = page_dict;
        std::set<ObjectId> seen{page};
        for (int step = 0; step < MAX_INHERIT_STEPS; ++step) {
            const auto parent = parent_of(document, *node);
            if (!parent || !seen.insert(*parent).second) break;
            node = dict_of(document, *parent);
            if (const Dictionary* found = resolve_dict(document, node->find("Resources"))) {
                copy = *found;
                break;
            }
        }
    }
    const ObjectId made = document.add_object(std::move(copy));
    if (Dictionary* p = dict_of_mut(document, page)) p->set("Resources", made);
    private_copy = true;
    return made;
}

}  // namespace

// ---- public operations ----------------------------------------------------

std::string encode_win_ansi(std::string_view utf8) {
    if (is_ascii(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    std::string_view rest = utf8;
    while (!rest.empty()) {
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c) {
            out.push_back('?');
        } else {
            out.push_back(static_cast<char>(pdf_standard_fonts::win_ansi_code(*c).value_or('?')));
        }
    }
    return out;
}

std::expected<std::vector<std::uint32_t>, ManipError> resolve_page_selection(const Document& document,
                                                                             const PageSelection& selection) {
    const auto n = saturating_cast<std::uint32_t>(document.get_pages().size());
    std::vector<std::uint32_t> out;
    if (std::holds_alternative<All>(selection)) {
        for (std::uint32_t p = 1; p <= n && p != 0; ++p) out.push_back(p);
    } else if (std::holds_alternative<Even>(selection)) {
        for (std::uint32_t p = 2; p <= n && p != 0; p += 2) out.push_back(p);
    } else if (std::holds_alternative<Odd>(selection)) {
        for (std::uint32_t p = 1; p <= n && p != 0; p += 2) out.push_back(p);
    } else if (const auto* range = std::get_if<Range>(&selection)) {
        if (range->first == 0 || range->last > n || range->first > range->last)
            return std::unexpected(ManipError::page_out_of_range(range->last, n));
        for (std::uint32_t p = range->first;; ++p) {
            out.push_back(p);
            if (p == range->last) break;
        }
    } else if (const auto* list = std::get_if<List>(&selection)) {
        for (const std::uint32_t p : list->pages)
            if (p == 0 || p > n) return std::unexpected(ManipError::page_out_of_range(p, n));
        out = list->pages;
    }
    return out;
}

PageBox get_page_box(const Document& document, ObjectId page) {
    const Dictionary* node = dict_of(document, page);
    std::set<ObjectId> seen{page};
    for (int step = 0; node && step <= MAX_INHERIT_STEPS; ++step) {
        if (const Object* media_box = node->find("MediaBox")) {
            if (auto box = box_from(document, *media_box)) return *box;
        }
        const auto parent = parent_of(document, *node);
        if (!parent || !seen.insert(*parent).second) break;
        node = dict_of(document, *parent);
    }
    return PageBox{};
}

std::pair<float, float> get_page_dimensions(const Document& document, ObjectId page) {
    const PageBox box = get_page_box(document, page);
    return {box.width, box.height};
}

void ensure_page_resource(Document& document, ObjectId page, std::string_view category, std::string_view name,
                          ObjectId target) {
    bool private_copy = false;
    auto resources = page_resources_object(document, page, private_copy);
    if (!resources) return;
    Dictionary* r = dict_of_mut(document, *resources);
    if (!r) return;

    const Object wanted(target);
    // What the category holds now: a dictionary object of its own, a
    // dictionary inside the resources, or nothing usable.
    std::optional<ObjectId> shared_entries;
    const Dictionary* entries = nullptr;
    if (const Object* cat = r->find(category)) {
        if (const ObjectId* ref = cat->if_reference()) {
            if ((entries = dict_of(document, *ref))) shared_entries = *ref;
        } else {
            entries = cat->if_dict();
        }
    }
    const Object* current = entries ? entries->find(name) : nullptr;
    if (current && *current == wanted) return;

    if (!current) {
        // A name new to the dictionary changes nothing for anyone else who
        // uses it.
        if (shared_entries) {
            if (Dictionary* d = dict_of_mut(document, *shared_entries)) d->set(name, wanted);
        } else if (entries) {
            r->find_mut(category)->if_dict()->set(name, wanted);
        } else {
            r->set(category, Dictionary{{name, wanted}});
        }
        return;
    }

    // The name is bound to something else, and the dictionaries holding it
    // may be shared with other pages: re-bind it in copies of the page's own.
    if (!private_copy) {
        Dictionary copy = *r;
        const ObjectId made = document.add_object(std::move(copy));
        if (Dictionary* p = dict_of_mut(document, page)) p->set("Resources", made);
        r = dict_of_mut(document, made);
        if (!r) return;
    }
    Dictionary own = *entries;  // `entries` is still valid: no object it lives in was replaced
    own.set(name, wanted);
    r->set(category, std::move(own));
}

namespace {

// ensure_page_font with the font found or made for an earlier page of the
// same call kept in `known`: the scan over every object would otherwise run
// once per page, and its answer cannot change (new objects only come after
// the first match).
void ensure_font_known(Document& document, ObjectId page, std::string_view name, bool full_range,
                       std::optional<ObjectId>& known) {
    // A page that already shows the full range keeps it: ASCII text draws
    // the same with it, and earlier non-ASCII watermarks keep their widths.
    if (const auto bound = bound_reference(document, page, "Font", name)) {
        const Dictionary* font = dict_of(document, *bound);
        if (font && is_watermark_font(document, *font, LAST_FULL_CHAR)) {
            ensure_page_resource(document, page, "Font", name, *bound);
            return;
        }
    }
    if (!known) {
        const std::uint8_t last = full_range ? LAST_FULL_CHAR : LAST_ASCII_CHAR;
        known = find_watermark_font(document, last);
        if (!known) known = add_watermark_font(document, last);
    }
    ensure_page_resource(document, page, "Font", name, *known);
}

}  // namespace

void ensure_page_font(Document& document, ObjectId page, std::string_view name, bool full_range) {
    std::optional<ObjectId> known;
    ensure_font_known(document, page, name, full_range, known);
}

void add_content_to_page(Document& document, ObjectId page, ObjectId stream, bool foreground) {
    Dictionary* page_dict = dict_of_mut(document, page);
    if (!page_dict) return;
    const Object added(stream);
    auto with_added = [&](Array list) {
        if (foreground) {
            list.push_back(added);
        } else {
            list.insert(list.begin(), added);
        }
        return list;
    };
    const Object* contents = page_dict->find("Contents");
    if (contents && contents->if_reference()) {
        const ObjectId old = *contents->if_reference();
        auto target = document.get_object(old);
        if (target && (*target)->if_array()) {
            // The array object may be shared by other pages: the page gets
            // its own copy instead of changing theirs.
            Array copy = *(*target)->if_array();
            page_dict = dict_of_mut(document, page);
            if (page_dict) page_dict->set("Contents", with_added(std::move(copy)));
            return;
        }
        page_dict->set("Contents", with_added(Array{Object(old)}));
        return;
    }
    if (contents && contents->if_array()) {
        Array copy = *contents->if_array();
        page_dict->set("Contents", with_added(std::move(copy)));
        return;
    }
    page_dict->set("Contents", added);
}

std::expected<void, ManipError> apply_text_watermark_tiled(Document& document, const TextWatermarkOptions& options,
                                                           const PageSelection& selection,
                                                           std::optional<TileSpacing> tile_spacing) {
    auto pages = resolve_page_selection(document, selection);
    if (!pages) return std::unexpected(pages.error());
    if (tile_spacing) {
        const auto [sx, sy] = *tile_spacing;
        if (!std::isfinite(sx) || !std::isfinite(sy) || !(sx > 0) || !(sy > 0))
            return std::unexpected(ManipError(error::Watermark{
                fmt::format("tile spacing must be two positive finite steps, got {} and {}", sx, sy)}));
    }
    const std::string text = encode_win_ansi(options.text);
    if (text.size() > MAX_TEXT_BYTES)
        return std::unexpected(ManipError(error::Watermark{fmt::format(
            "the text is {} bytes long; at most {} bytes fit in one string", text.size(), MAX_TEXT_BYTES)}));
    const bool full_range = !is_ascii(text);

    const float radians = options.angle * 0.017453292f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const Point centre_shift = centring_shift(text, options.font_size, c, s);

    // Every page's placements are worked out before anything changes, so a
    // refusal leaves the document as it was.
    const auto page_ids = document.get_pages();
    std::vector<std::pair<ObjectId, std::vector<Point>>> plan;
    plan.reserve(pages->size());
    for (const std::uint32_t number : *pages) {
        const auto it = page_ids.find(number);
        if (it == page_ids.end())
            return std::unexpected(
                ManipError::page_out_of_range(number, saturating_cast<std::uint32_t>(page_ids.size())));
        auto points = placements(options, get_page_box(document, it->second), tile_spacing, centre_shift, number);
        if (!points) return std::unexpected(points.error());
        plan.emplace_back(it->second, std::move(*points));
    }

    const ObjectId gs = document.add_object(Dictionary{
        {"Type", "ExtGState"},
        {"ca", real32(options.opacity)},
        {"CA", real32(options.opacity)},
    });
    if (plan.empty()) return {};

    std::optional<ObjectId> font;
    for (const auto& [page, points] : plan) {
        // Drawn over the page, the text would inherit whatever state the
        // page's content leaves behind (a content that ends inside a
        // transformation would move it off the page), so that content is
        // put inside q ... Q first.
        const bool wrap = options.foreground && !document.get_page_contents(page).empty();
        std::vector<Operation> ops = watermark_operations(options, text, points, c, s);
        if (wrap) ops.insert(ops.begin(), Operation("Q", {}));
        Content content{std::move(ops), 0};
        auto bytes = content.encode();
        if (!bytes)
            return std::unexpected(ManipError(
                error::Watermark{fmt::format("failed to encode watermark content: {}", bytes.error().message())}));
        const ObjectId stream = document.add_object(Stream(Dictionary{}, std::move(*bytes)));
        ensure_page_resource(document, page, "ExtGState", GS_NAME, gs);
        ensure_font_known(document, page, FONT_NAME, full_range, font);
        add_content_to_page(document, page, stream, options.foreground);
        if (wrap) {
            const ObjectId save = document.add_object(Stream(Dictionary{}, folivane_objkit::object::Bytes{'q', '\n'}));
            add_content_to_page(document, page, save, false);
        }
    }
    return {};
}

}  // namespace pdf_manip::watermark
