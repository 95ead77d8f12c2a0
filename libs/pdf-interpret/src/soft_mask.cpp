/*
 * Holds a soft mask as shared constant data, builds a cache key for it and draws its group on a
 * device. The constructor samples the optional transfer function into a byte table once, and here
 * that table feeds only the key. Drawing sets up a new context from the stored data, one level
 * deeper than the mask itself.
 */
#include "pdf_interpret/soft_mask.hpp"

#include <bit>
#include <cmath>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/util.hpp"

namespace pdf_interpret::soft_mask {

namespace {

// Entry i holds the result for the input i / 255. Where the function fails, returns nothing or
// gives NaN, the input itself is used; results are limited to 0 to 1, so 1.4 counts as 1.
TransferTable sample_transfer(const function::Function& f) {
    TransferTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const float x = static_cast<float>(i) / 255.0f;
        float y = x;
        if (auto out = f.eval(function::Values{x}); out && !out->empty() && !std::isnan((*out)[0])) y = (*out)[0];
        table[i] = color::to_byte(std::fmin(std::fmax(y, 0.0f), 1.0f));
    }
    return table;
}

}  // namespace

SoftMask::SoftMask(SoftMaskData data) {
    std::optional<TransferTable> transfer;
    // Sampling has to come first, because the next line moves data away.
    if (data.transfer_function) transfer = sample_transfer(*data.transfer_function);
    inner_ = std::make_shared<const Stored>(Stored{std::move(data), transfer});
}

absl::uint128 SoftMask::cache_key() const {
    const SoftMaskData& d = inner_->data;
    const geometry::Affine& t = d.transform;
    util::KeyBuilder transform_key;
    transform_key.raw_u64(6);
    for (double v : {t.a, t.b, t.c, t.d, t.e, t.f}) transform_key.raw_u64(std::bit_cast<std::uint64_t>(v));

    util::KeyBuilder key;
    const auto obj = static_cast<std::uint32_t>(d.source.obj_number);
    const auto gen = static_cast<std::uint32_t>(d.source.gen_number);
    // The two 32-bit numbers fill separate halves, so different pairs cannot collide here.
    key.raw_u64(std::uint64_t{obj} | (std::uint64_t{gen} << 32));
    key.u128(transform_key.finish());
    // Two masks over the same group differ when they read it differently.
    key.u32(static_cast<std::uint32_t>(d.kind));
    const auto& c = d.backdrop.components;
    const std::array<float, 4> backdrop =
        d.backdrop.space.to_rgba(std::span<const float>(c.data(), c.size()), d.backdrop.alpha, false);
    for (float v : backdrop) key.u32(std::bit_cast<std::uint32_t>(v));
    if (inner_->transfer) {
        key.bytes(pdf_syntax::Bytes(inner_->transfer->data(), inner_->transfer->size()));
    } else {
        key.bytes(std::string_view());
    }
    return key.finish();
}

void SoftMask::interpret(device::Device& device) const {
    const SoftMaskData& d = inner_->data;
    context::Context context = context::Context::new_with(d.transform, d.bbox, d.cache, d.xref, d.settings,
                                                          context::initial_state(d.transform), d.depth + 1);
    x_object::draw_form_xobject(d.parent_resources, d.group, context, device);
}

}  // namespace pdf_interpret::soft_mask
