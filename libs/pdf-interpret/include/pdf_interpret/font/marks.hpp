// The combining-mark tracker of one interpretation: numbers the outline
// glyphs as they are made and watches the shown ones, so that an accent drawn
// as a glyph of its own can be paired with the letter it sits on.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "pdf_interpret/geometry.hpp"

namespace pdf_interpret::font {
class Glyph;
}

namespace pdf_interpret::font::marks {

class MarkPlacement {
public:
    // (log id, sequence number) of the next outline glyph. The log id is
    // taken from a process-wide counter on first use; sequence numbers count
    // from 0.
    std::pair<std::uint64_t, std::uint64_t> site();
    // A glyph about to be shown (not in render mode 7), with its glyph
    // transform followed by the CTM.
    void observe(const Glyph& glyph, const geometry::Affine& full_transform);

    // Glyphs observed so far.
    std::uint64_t observed() const { return observed_; }

private:
    std::optional<std::uint64_t> log_id_;
    std::uint64_t count_ = 0;
    std::uint64_t observed_ = 0;
};

}  // namespace pdf_interpret::font::marks
