/*
 * Expands the single list PDF_XFA_RUNTIME_COUNTERS into addition, values and names, so entry i of
 * values() belongs to entry i of names(), and a counter added to the list reaches all three.
 */
#include "pdf_xfa/js_runtime/metadata.hpp"

#include <utility>

namespace pdf_xfa::js_runtime {

void RuntimeMetadata::accumulate(const RuntimeMetadata& other) {
#define PDF_XFA_COUNTER_ADD(name) bump(name, other.name);
    PDF_XFA_RUNTIME_COUNTERS(PDF_XFA_COUNTER_ADD)
#undef PDF_XFA_COUNTER_ADD
}

// Returns the counts and resets them in one step, so nothing is reported twice.
RuntimeMetadata RuntimeMetadata::take() { return std::exchange(*this, RuntimeMetadata{}); }

std::array<std::uint64_t, RuntimeMetadata::COUNT> RuntimeMetadata::values() const {
#define PDF_XFA_COUNTER_VALUE(name) name,
    return {PDF_XFA_RUNTIME_COUNTERS(PDF_XFA_COUNTER_VALUE)};
#undef PDF_XFA_COUNTER_VALUE
}

const std::array<std::string_view, RuntimeMetadata::COUNT>& RuntimeMetadata::names() {
#define PDF_XFA_COUNTER_NAME(name) #name,
    static const std::array<std::string_view, COUNT> list = {PDF_XFA_RUNTIME_COUNTERS(PDF_XFA_COUNTER_NAME)};
#undef PDF_XFA_COUNTER_NAME
    return list;
}

}  // namespace pdf_xfa::js_runtime
