// An outline sink that writes every call as text, for tests.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

namespace folivane_font_test {

// The base is a parameter, so one recorder serves any outline interface with these five virtual
// methods; a differing signature fails to compile because of override.
template <class Builder>
class RecordingSink final : public Builder {
public:
    // Kept in call order and never cleared here, so a reused sink appends to the earlier outline.
    std::vector<std::string> calls;

    void move_to(float x, float y) override { calls.push_back(fmt::format("M {} {}", x, y)); }
    void line_to(float x, float y) override { calls.push_back(fmt::format("L {} {}", x, y)); }
    void quad_to(float x1, float y1, float x, float y) override {
        calls.push_back(fmt::format("Q {} {} {} {}", x1, y1, x, y));
    }
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
        calls.push_back(fmt::format("C {} {} {} {} {} {}", x1, y1, x2, y2, x, y));
    }
    void close() override { calls.push_back("Z"); }

    // For example \"M 0.5 0.5 | L 1.5 0.5 | Z\"; empty without calls.
    std::string joined() const { return fmt::format("{}", fmt::join(calls, " | ")); }
};

}  // namespace folivane_font_test
