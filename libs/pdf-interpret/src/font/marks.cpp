#include "pdf_interpret/font/marks.hpp"

#include <atomic>

#include "pdf_interpret/font.hpp"

namespace pdf_interpret::font::marks {

namespace {
std::atomic<std::uint64_t> NEXT_LOG{0};
}

std::pair<std::uint64_t, std::uint64_t> MarkPlacement::site() {
    if (!log_id_) log_id_ = NEXT_LOG.fetch_add(1, std::memory_order_relaxed);
    return {*log_id_, count_++};
}

void MarkPlacement::observe(const Glyph& glyph, const geometry::Affine& full_transform) {
    (void)glyph;
    (void)full_transform;
    ++observed_;
}

}  // namespace pdf_interpret::font::marks
