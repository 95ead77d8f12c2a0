// Walks over arrays of dictionaries (/Annots, /Fields, /Kids, /K, /OCGs,
// /Configs, /Next) as every PDF/A rule reads them: the elements in order,
// references followed, ending at the first element that is not a
// dictionary or does not resolve. The page list's own annotation reader
// passes over such an element with a warning instead, so the rules use
// these walks, not `Page::annots`. Library-internal.
#pragma once

#include <concepts>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

// Calls `visit` with each dictionary of the array until the walk ends; a
// visitor that returns bool stops it early by returning false.
template <class Visit>
void walk_dict_array(const pdf_syntax::object::Array& array, Visit&& visit) {
    auto it = array.flex_iter();
    while (auto dict = it.template next<pdf_syntax::object::Dict>()) {
        if constexpr (std::same_as<std::invoke_result_t<Visit&, const pdf_syntax::object::Dict&>, bool>) {
            if (!visit(std::as_const(*dict))) return;
        } else {
            visit(std::as_const(*dict));
        }
    }
}

// The walk of `owner`'s array entry `key` (a reference followed); nothing
// when the entry is missing or not an array.
template <class Visit>
void walk_dict_array(const pdf_syntax::object::Dict& owner, std::string_view key, Visit&& visit) {
    if (const auto array = owner.get<pdf_syntax::object::Array>(key)) {
        walk_dict_array(*array, std::forward<Visit>(visit));
    }
}

// The dictionaries of the walk, in order.
inline std::vector<pdf_syntax::object::Dict> collect_dict_array(const pdf_syntax::object::Dict& owner,
                                                                std::string_view key) {
    std::vector<pdf_syntax::object::Dict> out;
    walk_dict_array(owner, key, [&](const pdf_syntax::object::Dict& d) { out.push_back(d); });
    return out;
}

// The page's own /Annots, walked as above.
inline std::vector<pdf_syntax::object::Dict> page_annotations(const pdf_syntax::page::Page& page) {
    return collect_dict_array(page.raw(), "Annots");
}

}  // namespace pdf_compliance::check
