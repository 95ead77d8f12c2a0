// Numbers and strings of the document's objects within the implementation
// limits of the level: each rule is a test and a fix of one value, walked
// over every object down to depth 128.
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

constexpr std::uint64_t MAX_DEPTH = 128;
constexpr double SMALLEST_REAL = 1.175e-38;

// The number of values `rule.broken` finds below `object`; with `fix` set,
// each is replaced by `rule.fixed` on the way.
template <bool Fix, class Value, class Rule>
std::uint64_t walk(Value& object, std::uint64_t depth, const Rule& rule) {
    if (depth > MAX_DEPTH) return 0;
    if (rule.broken(object)) {
        if constexpr (Fix) object = rule.fixed(object);
        return 1;
    }
    std::uint64_t count = 0;
    const auto dictionary = [&](auto& dict) {
        if constexpr (Fix) {
            dict.for_each_mut([&](std::string_view, Object& value) { count += walk<Fix>(value, depth + 1, rule); });
        } else {
            for (const auto& entry : dict) count += walk<Fix>(entry.value, depth + 1, rule);
        }
    };
    if (auto* array = object.if_array()) {
        for (auto& item : *array) count += walk<Fix>(item, depth + 1, rule);
    } else if (auto* dict = object.if_dict()) {
        dictionary(*dict);
    } else if (auto* stream = object.if_stream()) {
        // The dictionary only: numbers and strings in the data are content.
        dictionary(stream->dict);
    }
    return count;
}

template <class Rule>
std::pair<Object, std::uint64_t> rebuild(Object object, std::uint64_t depth, const Rule& rule) {
    const std::uint64_t count = walk<true>(object, depth, rule);
    return {std::move(object), count};
}

// Every object of the document, ascending: counted first on the stored
// object, changed in place only when something is to change, so that an
// untouched object is neither copied nor marked as changed.
template <class Rule>
std::uint64_t over_objects(Document& document, const Rule& rule) {
    std::vector<ObjectId> ids;
    ids.reserve(document.objects.size());
    for (const auto& [id, object] : std::as_const(document.objects)) ids.push_back(id);
    std::uint64_t total = 0;
    for (const ObjectId id : ids) {
        const auto found = std::as_const(document.objects).find(id);
        if (found == document.objects.end() || walk<false>(found->second, 0, rule) == 0) continue;
        total += walk<true>(document.objects.at(id), 0, rule);
    }
    return total;
}

struct IntegerRule {
    bool broken(const Object& value) const {
        const std::int64_t* i = value.if_integer();
        return i != nullptr &&
               (*i > std::numeric_limits<std::int32_t>::max() || *i < std::numeric_limits<std::int32_t>::min());
    }
    Object fixed(const Object& value) const {
        return Object(*value.if_integer() > 0 ? std::int64_t{std::numeric_limits<std::int32_t>::max()}
                                              : std::int64_t{std::numeric_limits<std::int32_t>::min()});
    }
};

struct RealRule {
    double limit;
    bool broken(const Object& value) const {
        const double* r = value.if_real();
        if (r == nullptr || std::isnan(*r) || *r == 0.0) return false;
        return std::fabs(*r) < SMALLEST_REAL || std::fabs(*r) > limit;
    }
    Object fixed(const Object& value) const {
        const double r = *value.if_real();
        if (std::fabs(r) < SMALLEST_REAL) return Object::real(0.0);
        return Object::real(r > 0 ? limit : -limit);
    }
};

struct StringRule {
    std::size_t limit;
    bool broken(const Object& value) const {
        const auto* s = value.if_string();
        return s != nullptr && s->bytes.size() > limit;
    }
    Object fixed(const Object& value) const {
        const auto* s = value.if_string();
        std::size_t keep = limit;
        // A UTF-16 text string cut inside a code unit would end in half a
        // character, and one cut between a surrogate pair in half of one.
        if (s->bytes.size() >= 2 && static_cast<unsigned char>(s->bytes[0]) == 0xFE &&
            static_cast<unsigned char>(s->bytes[1]) == 0xFF) {
            keep -= keep % 2;
            if (keep >= 4) {
                const auto high = static_cast<unsigned char>(s->bytes[keep - 2]);
                if (high >= 0xD8 && high <= 0xDB) keep -= 2;
            }
        }
        return Object::string(s->bytes.substr(0, keep), s->format);
    }
};

}  // namespace

std::pair<Object, std::uint64_t> fix_overflow_in_object(Object object, std::uint64_t depth) {
    return rebuild(std::move(object), depth, IntegerRule{});
}

std::pair<Object, std::uint64_t> fix_overflow_reals_in_object(Object object, std::uint64_t depth, double limit) {
    return rebuild(std::move(object), depth, RealRule{limit});
}

std::pair<Object, std::uint64_t> fix_long_strings_in_object(Object object, std::uint64_t depth, std::size_t limit) {
    return rebuild(std::move(object), depth, StringRule{limit});
}

std::uint64_t fix_overflow_in_object(FixupContext& context) { return over_objects(context.document, IntegerRule{}); }

std::uint64_t fix_overflow_reals_in_object(FixupContext& context) {
    return over_objects(context.document, RealRule{context.part() == 1 ? REAL_LIMIT_PART1 : REAL_LIMIT_PART2});
}

std::uint64_t fix_long_strings_in_object(FixupContext& context) {
    return over_objects(context.document, StringRule{context.part() == 1 ? STRING_LIMIT_PART1 : STRING_LIMIT_PART2});
}

}  // namespace pdf_manip::pdfa_fixups

// ---- containers ------------------------------------------------------------

namespace pdf_manip::pdfa_fixups {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

// Cuts what is too long below `object`; `cut` hears of each container cut
// (its kind, its size before).
template <class OnCut>
std::uint64_t cut_containers(Object& object, std::uint64_t depth, const OnCut& cut) {
    if (depth > 128) return 0;
    std::uint64_t count = 0;
    const auto dictionary = [&](Dictionary& dict, bool cut_it) {
        if (cut_it && dict.size() > DICTIONARY_LIMIT_PART1) {
            cut(false, dict.size());
            std::vector<std::string> extra;
            std::size_t i = 0;
            for (const auto& entry : dict)
                if (i++ >= DICTIONARY_LIMIT_PART1) extra.push_back(entry.key.str());
            // From the last, so that each removal moves nothing of the kept
            // entries: the last entry is the one removed each time.
            for (auto key = extra.rbegin(); key != extra.rend(); ++key) dict.remove(*key);
            ++count;
        }
        dict.for_each_mut([&](std::string_view, Object& value) { count += cut_containers(value, depth + 1, cut); });
    };
    if (Array* array = object.if_array()) {
        if (array->size() > ARRAY_LIMIT_PART1) {
            cut(true, array->size());
            array->resize(ARRAY_LIMIT_PART1);
            ++count;
        }
        for (Object& item : *array) count += cut_containers(item, depth + 1, cut);
    } else if (Dictionary* dict = object.if_dict()) {
        dictionary(*dict, true);
    } else if (auto* stream = object.if_stream()) {
        dictionary(stream->dict, true);
    }
    return count;
}

std::uint64_t count_long(const Object& object, std::uint64_t depth) {
    if (depth > 128) return 0;
    std::uint64_t count = 0;
    if (const Array* array = object.if_array()) {
        count += array->size() > ARRAY_LIMIT_PART1;
        for (const Object& item : *array) count += count_long(item, depth + 1);
    } else if (const Dictionary* dict = object.if_dict()) {
        count += dict->size() > DICTIONARY_LIMIT_PART1;
        for (const auto& entry : *dict) count += count_long(entry.value, depth + 1);
    } else if (const auto* stream = object.if_stream()) {
        count += stream->dict.size() > DICTIONARY_LIMIT_PART1;
        for (const auto& entry : stream->dict) count += count_long(entry.value, depth + 1);
    }
    return count;
}

const std::string* name_of(const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    return value ? value->if_name() : nullptr;
}

// A number or name tree node whose /Nums or /Names is too long becomes an
// intermediate node over leaves of at most 4095 pairs each, every leaf with
// its /Limits: a reader finds every entry as before.
std::uint64_t split_tree_node(Document& document, Dictionary& node) {
    for (const std::string_view key : {std::string_view("Nums"), std::string_view("Names")}) {
        Object* entries = node.find_mut(key);
        Array* array = entries ? entries->if_array() : nullptr;
        if (array == nullptr || array->size() <= ARRAY_LIMIT_PART1 || node.has("Kids")) continue;
        constexpr std::size_t PAIRS = ARRAY_LIMIT_PART1 / 2;
        const std::size_t leaves = (array->size() / 2 + PAIRS - 1) / PAIRS;
        if (leaves > ARRAY_LIMIT_PART1) continue;
        Array kids;
        for (std::size_t start = 0; start + 1 < array->size(); start += 2 * PAIRS) {
            const std::size_t end = std::min(array->size() - array->size() % 2, start + 2 * PAIRS);
            Array part(array->begin() + static_cast<std::ptrdiff_t>(start),
                       array->begin() + static_cast<std::ptrdiff_t>(end));
            Object first = part.front();
            Object last = part[part.size() - 2];
            Dictionary leaf;
            leaf.set("Limits", Object(Array{std::move(first), std::move(last)}));
            leaf.set(key, Object(std::move(part)));
            kids.emplace_back(document.add_object(Object(std::move(leaf))));
        }
        node.remove(key);
        node.set("Kids", Object(std::move(kids)));
        return 1;
    }
    return 0;
}

// A CIDFont's /W runs "c [w1 ... wn]" longer than the limit become several
// runs "c [...] c+8191 [...]": the same widths for the same codes.
std::uint64_t split_width_runs(Dictionary& font) {
    Object* widths = font.find_mut("W");
    Array* w = widths ? widths->if_array() : nullptr;
    if (w == nullptr) return 0;
    bool long_run = false;
    for (const Object& item : *w)
        if (const Array* run = item.if_array(); run && run->size() > ARRAY_LIMIT_PART1) long_run = true;
    if (!long_run) return 0;
    Array out;
    for (std::size_t i = 0; i < w->size(); ++i) {
        const Array* run = (*w)[i].if_array();
        const std::int64_t* first = i > 0 ? (*w)[i - 1].if_integer() : nullptr;
        if (run == nullptr || first == nullptr || run->size() <= ARRAY_LIMIT_PART1 || out.empty()) {
            out.push_back((*w)[i]);
            continue;
        }
        out.pop_back();  // the run's first code, written again for each piece
        for (std::size_t start = 0; start < run->size(); start += ARRAY_LIMIT_PART1) {
            const std::size_t end = std::min(run->size(), start + ARRAY_LIMIT_PART1);
            out.emplace_back(*first + static_cast<std::int64_t>(start));
            out.emplace_back(Array(run->begin() + static_cast<std::ptrdiff_t>(start),
                                   run->begin() + static_cast<std::ptrdiff_t>(end)));
        }
    }
    *widths = Object(std::move(out));
    return 1;
}

}  // namespace

std::pair<Object, std::uint64_t> fix_long_containers_in_object(Object object, std::uint64_t depth) {
    const std::uint64_t count = cut_containers(object, depth, [](bool, std::size_t) {});
    return {std::move(object), count};
}

std::uint64_t fix_long_containers_in_object(FixupContext& context) {
    // PDF/A-2 and -3 set no limit on arrays and dictionaries.
    if (context.part() != 1) return 0;
    Document& document = context.document;
    std::uint64_t count = 0;

    // A page-tree node of more kids than the limit: the whole tree rebuilt
    // balanced, never cut (a cut would lose pages).
    bool wide_tree = false;
    for (const auto& [id, object] : std::as_const(document.objects))
        if (const Dictionary* dict = object.if_dict(); dict && dict->has_type("Pages"))
            if (const Object* kids = dict->find("Kids");
                kids && kids->if_array() && kids->if_array()->size() > ARRAY_LIMIT_PART1)
                wide_tree = true;
    if (wide_tree && pdfa::rebuild_page_tree(document, 256) > 0) ++count;

    std::vector<ObjectId> ids;
    for (const auto& [id, object] : std::as_const(document.objects)) ids.push_back(id);
    for (const ObjectId id : ids) {
        const auto found = std::as_const(document.objects).find(id);
        if (found == document.objects.end() || count_long(found->second, 0) == 0) continue;
        Object& object = document.objects.at(id);
        if (Dictionary* dict = object.if_dict()) {
            count += split_tree_node(document, *dict);
            const std::string* subtype = name_of(*dict, "Subtype");
            if (subtype && (*subtype == "CIDFontType0" || *subtype == "CIDFontType2")) count += split_width_runs(*dict);
            // The catalog's page labels are a number tree held directly.
            if (Object* labels = dict->find_mut("PageLabels"))
                if (Dictionary* root = labels->if_dict()) count += split_tree_node(document, *root);
        }
        count += cut_containers(document.objects.at(id), 0, [&](bool array, std::size_t size) {
            context.warn(array ? fmt::format("array of {} elements in object {} cut to 8191", size, id.number)
                               : fmt::format("dictionary of {} entries in object {} cut to 4095", size, id.number));
        });
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
