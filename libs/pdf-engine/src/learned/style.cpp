#include "learned/style.hpp"

#include <bit>
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>

#include "folivane_support/num.hpp"
#include "learned/features.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned::style {

namespace {

using features::PageWord;

// A word's colour as one number, compared without a call: 0 for none, else
// the three channels under a bit of their own.
using Color = std::uint32_t;
Color color_of(const PageWord& w) {
    if (!w.color) return 0;
    const auto& c = *w.color;
    return 0x1000000u | (static_cast<Color>(c[0]) << 16) | (static_cast<Color>(c[1]) << 8) | c[2];
}

struct StyleKey {
    std::size_t face = 0;
    Color color = 0;
    bool operator==(const StyleKey&) const = default;
};
struct SizedKey {
    std::size_t face = 0;
    Color color = 0;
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
    // Empty again, keeping its room.
    void clear() { entries_.clear(); }
    // Adds in runs of one key: a run's counts summed and added at once,
    // when the key changes or at flush(). Sums do not depend on the order of
    // their terms and the run's key is added no later than its first count
    // was, so the tally is the one adding each count gives.
    class Runs {
    public:
        explicit Runs(Tally& into) : into_(into) {}
        void add(const Key& key, std::size_t count) {
            if (open_ && key == key_) {
                count_ += count;
                return;
            }
            flush();
            key_ = key;
            count_ = count;
            open_ = true;
        }
        void flush() {
            if (open_) into_.add(key_, count_);
            open_ = false;
        }

    private:
        Tally& into_;
        Key key_{};
        std::size_t count_ = 0;
        bool open_ = false;
    };
    [[nodiscard]] std::optional<std::size_t> count(const Key& key) const {
        for (const auto& [k, n] : entries_)
            if (k == key) return n;
        return std::nullopt;
    }

private:
    std::vector<std::pair<Key, std::size_t>> entries_;
};

// chars::count, an all-ASCII word (most words) counted where it stands.
std::size_t characters(std::string_view word) {
    for (const char c : word)
        if (static_cast<unsigned char>(c) >= 0x80) return text::chars::count(word);
    return word.size();
}

bool contains(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

// The weight a stripped font name says, 0 when it names none.
std::int32_t name_weight(std::string_view stripped) {
    const std::string name = features::lower_case(stripped);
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
    return 0;
}

// The page's distinct stripped names in order of first occurrence, each
// with its family and the weight it names: a page sets its words in a few
// faces, so each name is lower-cased and searched once, not once per word.
class Faces {
    static bool same(std::string_view a, std::string_view b) {
        return a.size() == b.size() && (a.data() == b.data() || a == b);
    }

public:
    struct Face {
        std::string_view name;
        std::string_view family;
        std::int32_t weight = 0;  // 0: the name names none
    };
    std::size_t index(std::string_view name) {
        // Names are distinct, and a word's face is most often the one of
        // the word before it. A page's words share their names' text, so
        // one face's names are most often the same characters in memory.
        if (last_ < faces_.size() && same(faces_[last_].name, name)) return last_;
        for (std::size_t i = 0; i < faces_.size(); ++i)
            if (same(faces_[i].name, name)) return last_ = i;
        faces_.push_back(Face{name, style::family(name), name_weight(name)});
        return last_ = faces_.size() - 1;
    }
    [[nodiscard]] std::size_t size() const { return faces_.size(); }
    [[nodiscard]] const Face& operator[](std::size_t i) const { return faces_[i]; }
    [[nodiscard]] std::int32_t weight(std::size_t i, bool bold) const {
        return faces_[i].weight != 0 ? faces_[i].weight : bold ? 700 : 400;
    }

private:
    std::vector<Face> faces_;
    std::size_t last_ = 0;
};

}  // namespace

std::string_view stripped_name(std::optional<std::string_view> font) {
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
    for (std::size_t i = 0; i < stripped.size(); ++i)
        if (stripped[i] == ',' || stripped[i] == '-') return stripped.substr(0, i);
    return stripped;
}

std::int64_t size_key(double size) {
    // std::round rounds halves away from zero; the cast saturates, so NaN
    // and huge sizes stay defined.
    return folivane_support::num::saturating_cast<std::int64_t>(std::round(size * 10.0));
}

std::int32_t weight(const PageWord& word) {
    const std::int32_t named = name_weight(stripped_name(word.font));
    return named != 0 ? named : word.bold ? 700 : 400;
}

std::vector<std::vector<LineStyle>> page_style_on_grouped(std::span<const lines::BlockLines> page_lines,
                                                          std::span<const PageWord> words) {
    // Per word, in page order: its face and character count.
    Faces faces;
    std::vector<std::size_t> face_of(words.size());
    std::vector<std::size_t> chars_of(words.size());
    std::vector<std::int64_t> size_of(words.size());
    std::vector<Color> colors(words.size());
    Tally<StyleKey> styles;
    Tally<SizedKey> sized;
    Tally<StyleKey>::Runs style_runs(styles);
    Tally<SizedKey>::Runs sized_runs(sized);
    std::size_t total = 0;
    // Words run in spans, whose words share a name (the same characters)
    // and a size: the word before's face and size key stand when they do.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        const PageWord* before = i > 0 ? &words[i - 1] : nullptr;
        const bool same_font =
            before && before->font.has_value() == w.font.has_value() &&
            (!w.font || (before->font->data() == w.font->data() && before->font->size() == w.font->size()));
        face_of[i] = same_font ? face_of[i - 1] : faces.index(stripped_name(w.font));
        chars_of[i] = characters(w.text);
        size_of[i] = before && std::bit_cast<std::uint64_t>(before->size) == std::bit_cast<std::uint64_t>(w.size)
                         ? size_of[i - 1]
                         : size_key(w.size);
        colors[i] = color_of(w);
        style_runs.add(StyleKey{face_of[i], colors[i]}, chars_of[i]);
        sized_runs.add(SizedKey{face_of[i], colors[i], size_of[i]}, chars_of[i]);
        total += chars_of[i];
    }
    style_runs.flush();
    sized_runs.flush();
    // Without a body every name compares with the empty one.
    std::optional<std::size_t> body_face;
    Color body_color = 0;
    if (total > 0)
        if (const auto* body = styles.top()) {
            body_face = body->face;
            body_color = body->color;
        }
    const std::string_view body_name = body_face ? faces[*body_face].name : std::string_view{};
    const std::string_view body_family = family(body_name);
    // The first word set in the body's name (absent names count as empty).
    std::int32_t body_weight = 400;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (faces[face_of[i]].name == body_name) {
            body_weight = faces.weight(face_of[i], words[i].bold);
            break;
        }

    // Per face, whether it is the body's name and family, compared once.
    std::vector<unsigned char> body_named;
    std::vector<unsigned char> body_kin;
    const auto compare_faces = [&] {
        for (std::size_t f = body_named.size(); f < faces.size(); ++f) {
            body_named.push_back(faces[f].name == body_name ? 1 : 0);
            body_kin.push_back(faces[f].family == body_family ? 1 : 0);
        }
    };
    compare_faces();

    std::vector<std::vector<LineStyle>> out;
    out.reserve(page_lines.size());
    // One line's tally at a time, its room kept from line to line.
    Tally<SizedKey> own;
    Tally<SizedKey>::Runs own_runs(own);
    for (const auto& block : page_lines) {
        auto& records = out.emplace_back();
        records.reserve(block.size());
        for (const auto& line : block) {
            std::size_t chars = 0;
            double weighted = 0.0;
            std::size_t other_color = 0, other_font = 0, other_family = 0;
            own.clear();
            for (const auto* w : line) {
                // Lines refer into the page's words; any other word is
                // measured on its own.
                const bool on_page = !words.empty() && std::less_equal<>{}(words.data(), w) &&
                                     std::less<>{}(w, words.data() + words.size());
                const auto i = on_page ? static_cast<std::size_t>(w - words.data()) : 0;
                const std::size_t c = on_page ? chars_of[i] : characters(w->text);
                const std::size_t f = on_page ? face_of[i] : faces.index(stripped_name(w->font));
                if (f >= body_named.size()) compare_faces();
                chars += c;
                weighted += static_cast<double>(faces.weight(f, w->bold)) * static_cast<double>(c);
                const Color color = on_page ? colors[i] : color_of(*w);
                if (color != body_color) other_color += c;
                if (!body_named[f]) other_font += c;
                if (!body_kin[f]) other_family += c;
                own_runs.add(SizedKey{f, color, on_page ? size_of[i] : size_key(w->size)}, c);
            }
            own_runs.flush();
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
