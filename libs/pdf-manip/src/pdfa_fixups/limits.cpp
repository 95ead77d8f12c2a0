// Numbers and strings of the document's objects within the implementation
// limits of the level: each rule is a test and a fix of one value, walked
// over every object down to depth 128.
#include <cmath>
#include <limits>
#include <vector>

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
            dict.for_each_mut([&](const std::string&, Object& value) { count += walk<Fix>(value, depth + 1, rule); });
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
