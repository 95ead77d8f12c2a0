#include "pdf_engine/text/running_median.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace running_median_test {

namespace {

using pdf_engine::text::detail::RunningMedian;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The element at n / 2 of the first n samples, stably sorted with NaN last.
double sorted_median(std::vector<double> prefix) {
    std::stable_sort(prefix.begin(), prefix.end(), [](double x, double y) {
        if (std::isnan(x)) return false;
        if (std::isnan(y)) return true;
        return x < y;
    });
    return prefix[prefix.size() / 2];
}

std::vector<double> random_advances(std::uint32_t seed, std::size_t n, int distinct) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    std::vector<double> out(n);
    for (auto& v : out) v = 0.25 * pick(gen);
    return out;
}

struct Sequence {
    std::string name;
    std::vector<double> samples;
    std::size_t period;
};

std::vector<Sequence> sequences() {
    std::vector<Sequence> out;
    std::vector<double> rising(200), falling(200), equal(100, 5.5);
    for (std::size_t i = 0; i < rising.size(); ++i) {
        rising[i] = static_cast<double>(i);
        falling[i] = static_cast<double>(rising.size() - i);
    }
    out.push_back({"rising", rising, 32});
    out.push_back({"falling", falling, 32});
    out.push_back({"all equal", equal, 32});
    out.push_back({"few distinct values", random_advances(1, 700, 4), 32});
    out.push_back({"many values", random_advances(2, 4096, 1000), 32});
    out.push_back({"small period", random_advances(3, 300, 7), 3});
    out.push_back({"every sample", random_advances(4, 100, 5), 1});
    // Each new value sorts before every value so far, so the entries of the
    // values seen move along while one of them keeps coming back.
    std::vector<double> repeat_between_smaller;
    for (int i = 0; i < 100; ++i) {
        repeat_between_smaller.push_back(100.0 - i);
        repeat_between_smaller.push_back(100.0);
        repeat_between_smaller.push_back(99.5);
    }
    out.push_back({"a repeated value between ever smaller ones", repeat_between_smaller, 1});
    // Signed zeros compare equal: the earlier one ranks first, as in a
    // stable sort, so the sign of the median follows the arrival order.
    std::vector<double> zeros;
    for (int i = 0; i < 64; ++i) zeros.push_back(i % 3 == 0 ? -0.0 : 0.0);
    out.push_back({"signed zeros", zeros, 32});
    out.push_back({"signed zeros, small period", zeros, 5});
    // Not-a-number sorts last; once they are the majority the median is one.
    std::vector<double> some_nan = random_advances(5, 256, 9);
    for (std::size_t i = 0; i < some_nan.size(); i += 5) some_nan[i] = NaN;
    out.push_back({"some NaN", some_nan, 32});
    // NaNs of both signs: which one is the median follows the arrival order.
    std::vector<double> mostly_nan = random_advances(6, 256, 9);
    for (std::size_t i = 0; i < mostly_nan.size(); ++i)
        if (i % 4 != 0) mostly_nan[i] = i % 3 == 0 ? std::copysign(NaN, -1.0) : NaN;
    out.push_back({"mostly NaN", mostly_nan, 32});
    std::vector<double> infinities = random_advances(7, 128, 3);
    for (std::size_t i = 0; i < infinities.size(); i += 3)
        infinities[i] = i % 2 == 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    out.push_back({"infinities", infinities, 4});
    return out;
}

TEST(RunningMedian, EqualsTheStablySortedPrefixAfterEveryPeriod) {
    for (const auto& seq : sequences()) {
        RunningMedian median(seq.period);
        std::vector<double> prefix;
        for (const double v : seq.samples) {
            const auto before = median.median();
            median.add(v);
            prefix.push_back(v);
            ASSERT_EQ(median.size(), prefix.size());
            if (prefix.size() % seq.period != 0) {
                // Between periods the median keeps its value.
                ASSERT_EQ(before.has_value(), median.median().has_value()) << seq.name;
                if (before) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(*before), std::bit_cast<std::uint64_t>(*median.median()))
                        << seq.name;
                }
                continue;
            }
            ASSERT_TRUE(median.median()) << seq.name;
            // Bit for bit: the sign of a zero and NaN included.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(*median.median()),
                      std::bit_cast<std::uint64_t>(sorted_median(prefix)))
                << seq.name << " after " << prefix.size() << " samples";
        }
    }
}

TEST(RunningMedian, HasNoValueBeforeTheFirstPeriod) {
    RunningMedian median(32);
    for (int i = 0; i < 31; ++i) median.add(1.0);
    EXPECT_FALSE(median.median());
    median.add(2.0);
    ASSERT_TRUE(median.median());
    EXPECT_EQ(*median.median(), 1.0);
}

}  // namespace

}  // namespace running_median_test
