// The encoding of every name of the cached objects.
#include "check/direct_values.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/objects.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

// A name's bytes, its #xx escapes decoded, are valid UTF-8 without NUL.
bool is_invalid_name(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos || !folivane_support::text::is_valid_utf8(bytes);
}

}  // namespace

namespace {

// One entry at `depth`: its key, and its value when it is a name, a
// dictionary (while the depth is below 4) or an array of names. Nested
// dictionaries are walked in their text.
bool invalid_entry(const pdf_syntax::object::Name& key, direct::Kind kind, const direct::Reader& at,
                   const direct::ReaderContext& ctx, int depth) {
    if (is_invalid_name(key.view())) return true;
    switch (kind) {
        case direct::Kind::Name: {
            const auto name = direct::read_as<pdf_syntax::object::Name>(at, ctx);
            return name && is_invalid_name(name->view());
        }
        case direct::Kind::Dict:
            return depth < 4 &&
                   direct::any_entry_at(at, ctx, [&](const auto& k, direct::Kind kd, const direct::Reader& a) {
                       return invalid_entry(k, kd, a, ctx, depth + 1);
                   });
        case direct::Kind::Array:
            return direct::any_element_at(at, [&](direct::Kind element, const direct::Reader& item) {
                if (element != direct::Kind::Name) return false;
                const auto name = direct::read_as<pdf_syntax::object::Name>(item, ctx);
                return name && is_invalid_name(name->view());
            });
        default:
            return false;
    }
}

}  // namespace

namespace check_name_utf8_obj {

bool check_dict_entries(const pdf_syntax::object::Dict& dict, int depth) {
    // The answer is whether any name examined is invalid, so the keys are
    // taken in the index's order.
    return direct::any_entry(dict, [&](const auto& key, direct::Kind kind, const direct::Reader& at) {
        return invalid_entry(key, kind, at, dict.ctx(), depth);
    });
}

}  // namespace check_name_utf8_obj

void check_name_utf8_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues) {
    for (const auto& object : cache) {
        bool invalid = false;
        if (const auto* stream = object.as_stream()) {
            invalid = check_name_utf8_obj::check_dict_entries(stream->dict(), 0);
        } else if (const auto* dict = object.as_dict()) {
            invalid = check_name_utf8_obj::check_dict_entries(*dict, 0);
        } else if (const auto* name = object.as_name()) {
            invalid = is_invalid_name(name->view());
        }
        if (invalid) {
            error(issues, "6.1.7-names", "Name value is not a valid UTF-8 sequence");
            return;
        }
    }
}

}  // namespace pdf_compliance::check
