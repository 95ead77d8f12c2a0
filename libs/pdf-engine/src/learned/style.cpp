#include "learned/style.hpp"

#include <cmath>
#include <tuple>
#include <utility>

#include "folivane_support/num.hpp"
#include "learned/features.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned::style {

namespace {

using Color = std::optional<std::array<std::uint8_t, 3>>;
using features::PageWord;

struct StyleKey {
    std::string_view name;
    Color color;
    bool operator==(const StyleKey&) const = default;
};
struct SizedKey {
    std::string_view name;
    Color color;
    std::int64_t size = 0;
    bool operator==(const SizedKey&) const = default;
};

// A tally in order of first occurrence, searched linearly: no hashing, so
// the first key met wins a tie whatever the names are.
template <class Key>
class Tally {
public:
    void add(const Key& key, std::size_t count) {
        for (auto& [k, n] : entries_)
            if (k == key) {
                n += count;
                return;
            }
        entries_.emplace_back(key, count);
    }
    // The first entry with the largest count.
    [[nodiscard]] const Key* top() const {
        const std::pair<Key, std::size_t>* best = nullptr;
        for (const auto& e : entries_)
            if (!best || e.second > best->second) best = &e;
        return best ? &best->first : nullptr;
    }
    [[nodiscard]] std::optional<std::size_t> count(const Key& key) const {
        for (const auto& [k, n] : entries_)
            if (k == key) return n;
        return std::nullopt;
    }

private:
    std::vector<std::pair<Key, std::size_t>> entries_;
};

bool contains(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

}  // namespace

std::string_view stripped_name(const std::optional<std::string>& font) {
    if (!font) return {};
    const std::string_view name = *font;
    if (name.size() > 6 && name[6] == '+') {
        bool capitals = true;
        for (std::size_t i = 0; i < 6; ++i) capitals = capitals && name[i] >= 'A' && name[i] <= 'Z';
        if (capitals) return name.substr(7);
    }
    return name;
}

std::string_view family(std::string_view stripped) {
    const auto cut = stripped.find_first_of(",-");
    return cut == std::string_view::npos ? stripped : stripped.substr(0, cut);
}

std::int64_t size_key(double size) {
    // std::round rounds halves away from zero; the cast saturates, so NaN
    // and huge sizes stay defined.
    return folivane_support::num::saturating_cast<std::int64_t>(std::round(size * 10.0));
}

std::int32_t weight(const PageWord& word) {
    const std::string name = features::lower_case(stripped_name(word.font));
    // The order is the rule: "semibold" before "bold", "extralight" before
    // "light", "demibold" before "demi".
    if (contains(name, "extralight") || contains(name, "ultralight")) return 200;
    if (contains(name, "semibold") || contains(name, "demibold")) return 600;
    if (contains(name, "extrabold") || contains(name, "ultrabold")) return 800;
    if (contains(name, "hairline") || contains(name, "thin")) return 100;
    if (contains(name, "light")) return 300;
    if (contains(name, "medium")) return 500;
    if (contains(name, "demi")) return 600;
    if (contains(name, "heavy")) return 800;
    if (contains(name, "black")) return 900;
    if (contains(name, "bold")) return 700;
    if (contains(name, "book") || contains(name, "regular")) return 400;
    if (contains(name, "roman") || contains(name, "normal")) return 400;
    return word.bold ? 700 : 400;
}

std::vector<std::vector<LineStyle>> page_style_on_grouped(std::span<const lines::BlockLines> page_lines,
                                                          std::span<const PageWord> words) {
    Tally<StyleKey> styles;
    Tally<SizedKey> sized;
    std::size_t total = 0;
    for (const auto& w : words) {
        const auto name = stripped_name(w.font);
        const std::size_t c = text::chars::count(w.text);
        styles.add(StyleKey{name, w.color}, c);
        sized.add(SizedKey{name, w.color, size_key(w.size)}, c);
        total += c;
    }
    std::string_view body_name;
    Color body_color;
    if (total > 0)
        if (const auto* body = styles.top()) {
            body_name = body->name;
            body_color = body->color;
        }
    std::int32_t body_weight = 400;
    for (const auto& w : words)
        if (stripped_name(w.font) == body_name) {
            body_weight = weight(w);
            break;
        }
    const auto body_family = family(body_name);

    std::vector<std::vector<LineStyle>> out;
    out.reserve(page_lines.size());
    for (const auto& block : page_lines) {
        auto& records = out.emplace_back();
        records.reserve(block.size());
        for (const auto& line : block) {
            std::size_t chars = 0;
            double weighted = 0.0;
            std::size_t other_color = 0, other_font = 0, other_family = 0;
            Tally<SizedKey> own;
            for (const auto* w : line) {
                const std::size_t c = text::chars::count(w->text);
                const auto name = stripped_name(w->font);
                chars += c;
                weighted += static_cast<double>(weight(*w)) * static_cast<double>(c);
                if (w->color != body_color) other_color += c;
                if (name != body_name) other_font += c;
                if (family(name) != body_family) other_family += c;
                own.add(SizedKey{name, w->color, size_key(w->size)}, c);
            }
            const double l = static_cast<double>(std::max<std::size_t>(chars, 1));
            LineStyle r{};
            r[0] = (weighted / l - static_cast<double>(body_weight)) / 100.0;
            r[1] = static_cast<double>(other_color) / l;
            r[2] = static_cast<double>(other_font) / l;
            r[3] = static_cast<double>(other_family) / l;
            r[4] = 0.0;
            if (total > 0)
                if (const auto* dominant = own.top())
                    if (const auto n = sized.count(*dominant))
                        r[4] = static_cast<double>(*n) / static_cast<double>(total);
            records.push_back(r);
        }
    }
    return out;
}

}  // namespace pdf_engine::learned::style
