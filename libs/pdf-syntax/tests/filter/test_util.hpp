// Small helpers shared by the filter tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_syntax/leniency.hpp"

namespace filter_test {

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
inline std::string text_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Collects the leniency events raised while it lives.
class Events {
public:
    Events() { pdf_syntax::leniency::start_collecting(); }
    ~Events() { (void)pdf_syntax::leniency::take_collected(); }
    std::vector<std::string> codes() {
        std::vector<std::string> out;
        for (const auto& e : pdf_syntax::leniency::take_collected()) out.emplace_back(e.code);
        pdf_syntax::leniency::start_collecting();
        return out;
    }
};

}  // namespace filter_test
