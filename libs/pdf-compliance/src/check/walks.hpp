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

#include "pdf_compliance/check/actions.hpp"
#include "pdf_compliance/check/font_walker.hpp"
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

// Every appearance stream of an annotation, each a content stream of its
// own: /N, /R and /D, each a stream or a dictionary of states, the states
// in key order (the one /AS does not select now is drawn once the field
// changes). `visit(kind, state, stream)`, with an empty state for a
// stream.
template <class Visit>
void walk_appearance_streams(const pdf_syntax::object::Dict& annotation, Visit&& visit) {
    using pdf_syntax::object::Dict;
    using pdf_syntax::object::Stream;
    const auto appearances = lookup_retry<Dict>(annotation, "AP");
    if (!appearances) return;
    for (const std::string_view kind : {"N", "R", "D"}) {
        if (const auto stream = lookup_retry<Stream>(*appearances, kind)) {
            visit(kind, pdf_syntax::object::Name(), *stream);
        } else if (const auto states = lookup_retry<Dict>(*appearances, kind)) {
            auto entries = states->entries();
            std::vector<pdf_syntax::object::Name> keys;
            while (auto entry = entries.next()) keys.push_back(std::move(entry->first));
            for (const auto& state : keys) {
                if (const auto appearance = states->get<Stream>(state)) visit(kind, state, *appearance);
            }
        }
    }
}

// One field tree walked depth first in array order, every field dictionary
// handed to `visit` with its count in its own array (from 1) and its depth
// (0 for the top array); `max_depth` bounds the levels walked. A field
// the budget has seen is not walked again, and the walk ends when the
// budget is spent.
template <class Visit>
void walk_field_tree(const pdf_syntax::object::Array& top, std::size_t max_depth, WalkBudget& budget, Visit&& visit) {
    struct Level {
        std::vector<pdf_syntax::object::Dict> fields;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    Level first;
    walk_dict_array(top, [&](const pdf_syntax::object::Dict& d) { first.fields.push_back(d); });
    stack.push_back(std::move(first));
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.fields.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t count = ++level.next;
        const pdf_syntax::object::Dict field = level.fields[count - 1];
        const std::size_t depth = stack.size() - 1;
        if (!budget.enter(field)) {
            if (budget.spent()) return;
            continue;
        }
        visit(field, count, depth);
        if (depth + 1 > max_depth) continue;
        Level kids;
        walk_dict_array(field, "Kids", [&](const pdf_syntax::object::Dict& d) { kids.fields.push_back(d); });
        if (!kids.fields.empty()) stack.push_back(std::move(kids));
    }
}

}  // namespace pdf_compliance::check
