// The soft mask of a graphics state: the record an ExtGState "SMask"
// dictionary makes, shared by every state that inherits it.
#pragma once

#include <absl/numeric/int128.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/color.hpp"
#include "pdf_interpret/function.hpp"
#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_interpret/x_object.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_interpret::device {
class Device;
}

namespace pdf_interpret::soft_mask {

enum class MaskType : std::uint8_t { Luminosity, Alpha };

struct SoftMaskData {
    interpret::InterpreterSettings settings;
    x_object::FormXObject group;
    color::Color backdrop;
    x_object::Resources parent_resources;
    geometry::Affine transform;
    geometry::Rect bbox;
    cache::Cache cache;
    pdf_syntax::xref::XRef xref;
    // The reference of the "G" stream.
    pdf_syntax::object::ObjectIdentifier source;
    std::optional<function::Function> transfer_function;
    std::uint32_t depth = 0;
    MaskType kind = MaskType::Luminosity;
};

// The transfer function of a mask sampled at the 256 mask values: entry i is
// the function's first output at i / 255, clamped to 0..1, as a byte (an
// input the function cannot evaluate maps to itself).
using TransferTable = std::array<std::uint8_t, 256>;

class SoftMask {
public:
    explicit SoftMask(SoftMaskData data);

    const SoftMaskData& data() const { return inner_->data; }
    MaskType kind() const { return inner_->data.kind; }
    color::Color background_color() const { return inner_->data.backdrop; }
    // The transfer function as a table; none without one.
    const std::optional<TransferTable>& transfer_table() const { return inner_->transfer; }
    // SipHash-1-3 of the group reference, the transform's own key, the kind,
    // the backdrop (as RGBA) and the transfer table: masks that render alike
    // share a key, and masks that differ in any of these never do.
    absl::uint128 cache_key() const;
    // Draws the mask group through `device` in a context of its own, one
    // nesting level deeper than where the mask was set.
    void interpret(device::Device& device) const;

    bool same_as(const SoftMask& other) const { return inner_ == other.inner_; }

private:
    struct Stored {
        SoftMaskData data;
        std::optional<TransferTable> transfer;
    };
    std::shared_ptr<const Stored> inner_;
};

}  // namespace pdf_interpret::soft_mask
