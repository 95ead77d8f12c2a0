// What the CFF and Type 1 readers share: the outline sink, the failure kinds of
// a charstring run, and the sink wrapper that keeps a glyph's bounding box.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace pdf_font::font {

// Receives a glyph outline in charstring units, in drawing order.
class OutlineBuilder {
public:
    virtual ~OutlineBuilder() = default;
    virtual void move_to(float x, float y) = 0;
    virtual void line_to(float x, float y) = 0;
    // Never produced by the charstring interpreters; here so one sink type
    // serves every outline source.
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

// Why a charstring run stopped.
enum class CharstringError : std::uint8_t {
    NoCharstring,
    OutOfData,
    EmptyOutline,
    UnsupportedOperator,
    NoEndchar,
    // No longer returned: bytes after endchar are skipped (OutlineNotes). Kept
    // so that the values of the later kinds stay as they were.
    DataAfterEndchar,
    NestingLimit,
    StackFull,
    BadArgumentCount,
    BoundsOverflow,
    NoMoveTo,
    BadSubroutine,
    NoLocalSubroutines,
    BadSeacCode,
};

std::string_view to_string(CharstringError error);

// Passes points on to the caller's sink and keeps their bounding box, control
// points included.
class BoundedSink {
public:
    explicit BoundedSink(OutlineBuilder& builder) : builder_(builder) {}

    float x_min = std::numeric_limits<float>::max();
    float y_min = std::numeric_limits<float>::max();
    float x_max = std::numeric_limits<float>::lowest();
    float y_max = std::numeric_limits<float>::lowest();

    // A NaN coordinate compares false and so leaves its side of the box alone.
    void extend(float x, float y) {
        if (x < x_min) x_min = x;
        if (x > x_max) x_max = x;
        if (y < y_min) y_min = y;
        if (y > y_max) y_max = y;
    }
    bool is_initial() const {
        return x_min == std::numeric_limits<float>::max() && y_min == std::numeric_limits<float>::max() &&
               x_max == std::numeric_limits<float>::lowest() && y_max == std::numeric_limits<float>::lowest();
    }

    void move_to(float x, float y) {
        extend(x, y);
        builder_.move_to(x, y);
    }
    void line_to(float x, float y) {
        extend(x, y);
        builder_.line_to(x, y);
    }
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) {
        extend(x1, y1);
        extend(x2, y2);
        extend(x, y);
        builder_.curve_to(x1, y1, x2, y2, x, y);
    }
    void close() { builder_.close(); }

private:
    OutlineBuilder& builder_;
};

}  // namespace pdf_font::font
