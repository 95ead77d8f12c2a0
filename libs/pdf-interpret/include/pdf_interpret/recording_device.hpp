// A device that writes every call it receives as one line of text, so tests
// compare call sequences and tools count calls.
//
// Lines look like
//   draw_rect [0 0 10 10] ctm=[1 0 0 1 0 0] paint=DeviceGray(0) a=1 fill=nonzero
//   draw_path [M 0 0 L 100 0] ctm=[1 0 0 1 0 0] paint=DeviceRGB(1 0 0) a=1 stroke(w=0.001 ml=10 off=0 cap=butt
//   join=bevel dash=[]) push_clip_path [M 2 2 L 7 2 L 7 7 L 2 7 Z] nonzero draw_glyph code=65 gid=34 ctm=[1 0 0 1 0 0]
//   glyph=[0.012 0 0 0.012 0 0] paint=DeviceGray(0) a=1 fill
// Numbers are printed in their shortest form.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pdf_interpret/device.hpp"

namespace pdf_interpret::recording {

class RecordingDevice final : public device::Device {
public:
    // With `record_state` off, set_soft_mask and set_blend_mode calls are not
    // written (they precede every paint and would crowd the log).
    explicit RecordingDevice(bool record_state = true) : record_state_(record_state) {}

    void draw_path(const geometry::BezPath& path, const geometry::Affine& transform, const types::Paint& paint,
                   const types::PathDrawMode& mode) override;
    void draw_rect(const geometry::Rect& rect, const geometry::Affine& transform, const types::Paint& paint,
                   const types::PathDrawMode& mode) override;
    void draw_glyph(const font::Glyph& glyph, const geometry::Affine& transform,
                    const geometry::Affine& glyph_transform, const types::Paint& paint,
                    const types::GlyphDrawMode& mode) override;
    void draw_image(const types::Image& image, const geometry::Affine& transform) override;
    void set_soft_mask(const std::optional<soft_mask::SoftMask>& mask) override;
    void set_blend_mode(types::BlendMode mode) override;
    void push_transparency_group(float opacity, const std::optional<soft_mask::SoftMask>& mask,
                                 types::BlendMode mode) override;
    void pop_transparency_group() override;
    void push_clip_path(const geometry::BezPath& path, types::FillRule rule) override;
    void pop_clip_path() override;
    void begin_marked_content(std::string_view tag, std::optional<std::int32_t> mcid,
                              const std::optional<std::string>& actual_text) override;
    void end_marked_content() override;
    void add_tj_adjustment(float amount) override;
    void begin_annotation(const geometry::Rect& region) override;
    void end_annotation() override;
    void place_widget_text(std::string_view text, const geometry::Rect& region) override;

    const std::vector<std::string>& lines() const { return lines_; }
    // The lines joined with "\n" (a trailing one after the last line).
    std::string log() const;
    std::size_t count() const { return calls_; }
    void clear() {
        lines_.clear();
        calls_ = 0;
    }

    // Also keeps no more lines than this (the call count goes on); for long runs.
    void set_line_limit(std::size_t limit) { line_limit_ = limit; }

private:
    // Counts the call; true when its line is to be kept.
    bool wanted();
    void add(std::string line);

    bool record_state_;
    std::vector<std::string> lines_;
    std::size_t calls_ = 0;
    std::size_t line_limit_ = static_cast<std::size_t>(-1);
};

// Text forms used in the lines, for tests that build expected lines.
std::string format_affine(const geometry::Affine& t);
std::string format_path(const geometry::BezPath& path);
std::string format_rect(const geometry::Rect& r);
std::string format_paint(const types::Paint& paint);
std::string format_mode(const types::PathDrawMode& mode);

}  // namespace pdf_interpret::recording
