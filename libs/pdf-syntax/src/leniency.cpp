/*
 * Keeps a list of leniency events for each thread from start_collecting until take_collected hands
 * it over; emit does nothing on a thread with no list, and keeps just the first event of each
 * code.
 */
#include "pdf_syntax/leniency.hpp"

#include <algorithm>
#include <optional>

namespace pdf_syntax::leniency {

namespace {
thread_local std::optional<std::vector<LeniencyEvent>> t_collection;
}

void emit(const LeniencyEvent& event) {
    if (!t_collection) return;
    auto& list = *t_collection;
    if (std::any_of(list.begin(), list.end(), [&](const LeniencyEvent& e) { return e.code == event.code; })) return;
    list.push_back(event);
}

bool is_collecting() { return t_collection.has_value(); }

void start_collecting() { t_collection.emplace(); }

std::vector<LeniencyEvent> take_collected() {
    std::vector<LeniencyEvent> out;
    if (t_collection) out = std::move(*t_collection);
    t_collection.reset();
    return out;
}

}  // namespace pdf_syntax::leniency
