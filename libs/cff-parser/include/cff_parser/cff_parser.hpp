// A self-contained reader of bare CFF font programs for the PDF/A font code.
//
// This header holds the small types the whole library shares: the glyph id and
// the outline sink that receives a glyph's contours.
#pragma once

#include <compare>
#include <cstdint>

namespace cff_parser {

// A glyph id: the position of a glyph's charstring in the CharStrings INDEX.
struct GlyphId {
    std::uint16_t value = 0;

    friend constexpr auto operator<=>(GlyphId, GlyphId) = default;
};

// Receives a glyph outline in charstring units, in drawing order.
class OutlineBuilder {
public:
    virtual ~OutlineBuilder() = default;
    virtual void move_to(float x, float y) = 0;
    virtual void line_to(float x, float y) = 0;
    // Never produced by the Type 2 interpreter; here so one sink type serves
    // every outline source.
    virtual void quad_to(float x1, float y1, float x, float y) = 0;
    virtual void curve_to(float x1, float y1, float x2, float y2, float x, float y) = 0;
    virtual void close() = 0;
};

// A sink that drops everything; width-only runs use it.
class DummyOutline final : public OutlineBuilder {
public:
    void move_to(float, float) override {}
    void line_to(float, float) override {}
    void quad_to(float, float, float, float) override {}
    void curve_to(float, float, float, float, float, float) override {}
    void close() override {}
};

}  // namespace cff_parser
