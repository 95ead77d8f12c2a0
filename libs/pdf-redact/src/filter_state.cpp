// The filter's state, its refusals, and the geometry on matrices and
// operands; the resource containers of the filtered streams.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "nan_minmax.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/redact.hpp"

namespace pdf_redact::area_filter {

namespace {

using detail::greater;
using detail::lesser;

// The corners of `r` may come in either order: {10, 20, 5, 8} gives {5, 8, 10, 20}. `touches`
// relies on this, since it takes r[0] and r[1] as the low sides.
Rect normalised(const Rect& r) {
    return {lesser(r[0], r[2]), lesser(r[1], r[3]), greater(r[0], r[2]), greater(r[1], r[3])};
}

// The names the top-level operations `op` name first.
absl::flat_hash_set<std::string> names_in_use(OperationSpans pieces, std::string_view op) {
    absl::flat_hash_set<std::string> used;
    for (const auto piece : pieces) {
        for (const auto& operation : piece) {
            // An operation without operands is skipped before `front()` is reached; one whose
            // first operand is not a name adds nothing.
            if (operation.operator_ != op || operation.operands.empty()) continue;
            if (const std::string* name = operation.operands.front().if_name()) used.insert(*name);
        }
    }
    return used;
}

}  // namespace

// The frame comes from the first area alone, so the areas passed together must share one angle, as
// the groups of `by_angle` do. With no areas the frame keeps its default.
Areas Areas::from(std::span<const redact::RedactionArea* const> areas) {
    Areas out;
    out.rects.reserve(areas.size());
    out.text_boxes.reserve(areas.size());
    if (!areas.empty()) out.frame = redact::frame_of(areas.front()->angle);
    for (const auto* area : areas) {
        out.rects.push_back(normalised(area->rect));
        // An area without a text box still takes a slot, so `text_boxes[i]` always belongs to
        // `rects[i]`.
        out.text_boxes.push_back(area->text_box ? std::optional<Rect>(normalised(*area->text_box)) : std::nullopt);
    }
    return out;
}

std::array<Point, 4> Areas::in_frame(const Rect& page_rect) const { return quad(frame, page_rect); }

// Tests the upright box around the four corners, not the quad itself, so a slanted quad can count
// as touching where only its box reaches an area. The corners must be in the same coordinates as
// `rects`. NaN coordinates are left out; with no usable x or y the span stays inverted and meets
// no finite rect.
bool Areas::touches(const std::array<Point, 4>& corners) const {
    double minx = std::numeric_limits<double>::infinity(), miny = minx;
    double maxx = -minx, maxy = -minx;
    for (const auto& [x, y] : corners) {
        if (!std::isnan(x)) {
            minx = std::min(minx, x);
            maxx = std::max(maxx, x);
        }
        if (!std::isnan(y)) {
            miny = std::min(miny, y);
            maxy = std::max(maxy, y);
        }
    }
    // The comparisons include equality: a box that starts at x = 10 touches an area that ends at
    // 10.
    for (const Rect& r : rects)
        if (r[2] >= minx && maxx >= r[0] && r[3] >= miny && maxy >= r[1]) return true;
    return false;
}

RedactError refuse(std::string_view text) { return RedactError::refused(text); }

RedactError Filter::refuse(std::string_view reason) const {
    // The qualified name is needed: a plain `refuse` here would find this member again and
    // recurse.
    return area_filter::refuse(fmt::format("{} ({})", reason, context));
}

// Operands that are not numbers are dropped and the later ones move up, so the result can be
// shorter than `operands`. `nums` gives up on the whole list instead.
std::vector<double> Filter::path_points(std::span<const Object> operands) {
    std::vector<double> out;
    out.reserve(operands.size());
    for (const Object& o : operands)
        if (auto v = number_value(o)) out.push_back(*v);
    return out;
}

// All or nothing: one operand that is not a number voids the list, while an empty list gives an
// empty vector, not nullopt.
std::optional<std::vector<double>> nums(std::span<const Object> operands) {
    std::vector<double> out;
    out.reserve(operands.size());
    for (const Object& o : operands) {
        auto v = number_value(o);
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

std::optional<Matrix> matrix_operands(std::span<const Object> operands) {
    if (operands.size() < 6) return std::nullopt;
    Matrix m{};
    // The last six operands count: of eight, those at indexes 2 to 7 are read. The size check
    // above must come first, as the unsigned subtraction would wrap.
    const auto last = operands.subspan(operands.size() - 6);
    for (std::size_t i = 0; i < 6; ++i) {
        auto v = number_value(last[i]);
        if (!v) return std::nullopt;
        m[i] = *v;
    }
    return m;
}

// The product applies `m` first, then `n`, so the order matters: a move by 10 in x followed by a
// scale of 2 has m[4] * n[0] = 20 as its x offset, the other way round 10.
Matrix mul(const Matrix& m, const Matrix& n) {
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
            m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// The corners go round the rectangle, so neighbours in the array share an edge, also after a turn.
std::array<Point, 4> quad(const Matrix& m, const Rect& r) {
    auto at = [&](double x, double y) -> Point { return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; };
    return {at(r[0], r[1]), at(r[2], r[1]), at(r[2], r[3]), at(r[0], r[3])};
}

// ---- containers --------------------------------------------------------

Container::Container(const Document& document, Dictionary res, std::optional<ObjectId> page)
    : resources(std::move(res)), owner(page) {
    // Additions and removals work on this separate dictionary; `resources` gets it back only in
    // `finish`. A missing or unusable entry leaves it empty.
    if (const Object* value = resources.find("XObject")) {
        if (const Dictionary* dict = dict_of(document, *value)) xobjects = *dict;
    }
}

// Takes the first free name: "Im0" becomes "Im0_R1", or "Im0_R2" if that is taken. The old entry
// stays, and the caller must put the returned name into the operation that draws it.
std::string Container::add_xobject(std::string_view name, ObjectId replacement) {
    std::int32_t n = 1;
    std::string candidate = fmt::format("{}_R{}", name, n);
    while (xobjects.has(candidate)) candidate = fmt::format("{}_R{}", name, ++n);
    xobjects.set(candidate, Object(replacement));
    xobjects_changed = true;
    return candidate;
}

std::string Container::add_ext_gstate(const Document& document, std::string_view name, Dictionary replacement) {
    if (!ext_gstates) {
        // Filled on first use, before any name is tried, so that existing names are seen as taken.
        // That it holds a value at all is what tells `finish` to write it back.
        ext_gstates.emplace();
        if (const Object* value = resources.find("ExtGState")) {
            if (const Dictionary* dict = dict_of(document, *value)) *ext_gstates = *dict;
        }
    }
    std::int32_t n = 1;
    std::string candidate = fmt::format("{}_R{}", name, n);
    while (ext_gstates->has(candidate)) candidate = fmt::format("{}_R{}", name, ++n);
    ext_gstates->set(candidate, Object(std::move(replacement)));
    return candidate;
}

Container::Finished Container::finish(const Document& document,
                                      std::span<const folivane_objkit::content::Operation> operations) && {
    return std::move(*this).finish(document, OperationSpans(&operations, 1));
}

// Call it last, with the operations as they will be written: their names decide which old entries
// stay. It moves the dictionaries out, so the container is spent afterwards. `out.resources` stays
// empty when nothing changed.
Container::Finished Container::finish(const Document& document, OperationSpans operations) && {
    Finished out;
    bool changed = false;
    // The sets are hashed in an order that changes from one process to the
    // next, and a dictionary's removal moves its last entry into the gap:
    // the names go in sorted order, so a redaction writes the same bytes
    // every time it runs.
    const auto sorted = [](const absl::flat_hash_set<std::string>& names) {
        std::vector<std::string> out(names.begin(), names.end());
        std::sort(out.begin(), out.end());
        return out;
    };
    if (xobjects_changed) {
        const auto used = names_in_use(operations, "Do");
        for (const std::string& name : sorted(redirected))
            if (!used.contains(name)) xobjects.remove(name);
        // The entry becomes a direct dictionary even where it was a reference, so a dictionary
        // shared with other resources is not edited through it.
        resources.set("XObject", Object(std::move(xobjects)));
        changed = true;
    }
    if (ext_gstates) {
        // An original still named (by a placement whose mask lies beside
        // the areas) stays; one nothing names any more goes with its mask.
        const auto used = names_in_use(operations, "gs");
        for (const std::string& name : sorted(redirected_gstates))
            if (!used.contains(name)) ext_gstates->remove(name);
        resources.set("ExtGState", Object(std::move(*ext_gstates)));
        changed = true;
    }
    if (!removed_shadings.empty()) {
        const auto used = names_in_use(operations, "sh");
        Dictionary shadings;
        if (const Object* value = resources.find("Shading")) {
            if (const Dictionary* dict = dict_of(document, *value)) shadings = *dict;
        }
        for (const std::string& name : sorted(removed_shadings)) {
            if (used.contains(name)) continue;
            if (const Object* value = shadings.find(name)) {
                // The id is taken before `remove`, while `value` still points at the entry. A
                // shading written directly has no id to report, and an object under two removed
                // names is listed twice.
                if (const ObjectId* id = value->if_reference()) out.shadings.push_back(*id);
            }
            shadings.remove(name);
        }
        resources.set("Shading", Object(std::move(shadings)));
        changed = true;
    }
    if (changed) out.resources = std::move(resources);
    return out;
}

std::optional<Rect> form_bbox(const Document& document, const Dictionary& stream_dict) {
    const Object* value = get(document, stream_dict, "BBox");
    const folivane_objkit::object::Array* box = value ? value->if_array() : nullptr;
    if (!box || box->size() != 4) return std::nullopt;
    std::vector<double> v;
    for (const Object& item : *box)
        if (auto n = number(document, item)) v.push_back(*n);
    // Items that are not numbers were dropped above, so a shorter list means the box is
    // unreadable.
    if (v.size() != 4) return std::nullopt;
    return normalised({v[0], v[1], v[2], v[3]});
}

}  // namespace pdf_redact::area_filter

namespace pdf_redact::redact {

namespace {

// cos and sin of a turn in degrees, exact for quarter turns (a page turned
// by 90 degrees keeps its coordinates whole).
std::array<double, 2> turn(double angle) {
    const double quarters = angle / 90.0;
    if (std::isfinite(quarters) && quarters == std::round(quarters)) {
        // `%` keeps the sign, hence the added 4: -90 gives -1, then 3, and so (0, -1); 450 gives
        // 5, then 1, and so (0, 1).
        switch (((static_cast<long long>(quarters) % 4) + 4) % 4) {
            case 0:
                return {1.0, 0.0};
            case 1:
                return {0.0, 1.0};
            case 2:
                return {-1.0, 0.0};
            default:
                return {0.0, -1.0};
        }
    }
    const double r = angle * std::numbers::pi / 180.0;
    return {std::cos(r), std::sin(r)};
}

}  // namespace

// Turns points back by `angle`, so a line running at that angle lies along x: for 90, (0, 1) goes
// to (1, 0). `unframe_of` is the transpose and undoes it.
std::array<double, 6> frame_of(double angle) {
    const auto [c, s] = turn(angle);
    return {c, -s, s, c, 0.0, 0.0};
}

std::array<double, 6> unframe_of(double angle) {
    const auto [c, s] = turn(angle);
    return {c, s, -s, c, 0.0, 0.0};
}

// Angles 30, 0, 30, 90 give the groups {0}, {30, 30}, {90}: after the upright ones, in order of
// first appearance. Angles are compared exactly, so 360 is a group apart from 0. The groups hold
// the caller's pointers, which must outlive them.
std::vector<std::vector<const RedactionArea*>> by_angle(std::span<const RedactionArea* const> areas) {
    std::vector<std::vector<const RedactionArea*>> groups;
    std::vector<double> angles;
    // Upright areas first: a page with no turned area is filtered once, as
    // it always was.
    for (const bool upright : {true, false})
        for (const RedactionArea* area : areas) {
            if ((area->angle == 0.0) != upright) continue;
            // `angles` and `groups` grow together, so a position in one is valid in the other.
            const auto at = std::find(angles.begin(), angles.end(), area->angle);
            if (at == angles.end()) {
                angles.push_back(area->angle);
                groups.emplace_back();
                groups.back().push_back(area);
            } else {
                groups[static_cast<std::size_t>(at - angles.begin())].push_back(area);
            }
        }
    return groups;
}

}  // namespace pdf_redact::redact
