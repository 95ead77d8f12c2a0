/*
 * Pins the event collector: events count between start_collecting and take_collected on the
 * collecting thread, and a repeated code keeps its first position.
 */
#include "pdf_syntax/leniency.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace leniency_test {

using namespace pdf_syntax::leniency;

TEST(Leniency, CollectsEachCodeOnceInOrderOfFirstEmission) {
    emit(INDIRECT_CYCLE);  // off: dropped
    EXPECT_TRUE(take_collected().empty());
    start_collecting();
    emit(LZW_INVALID_CODE);
    emit(INDIRECT_CYCLE);
    emit(LZW_INVALID_CODE);
    auto events = take_collected();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], LZW_INVALID_CODE);
    EXPECT_EQ(events[1], INDIRECT_CYCLE);
    EXPECT_TRUE(take_collected().empty()) << "taking switches collection off";
}

TEST(Leniency, RestartDiscardsAndOtherThreadsAreIgnored) {
    start_collecting();
    emit(FLATE_BAD_BLOCK);
    start_collecting();
    // The thread is joined before the next emission, so the result cannot depend on timing; the
    // collection started here does not cover that thread.
    std::thread([] { emit(CCITT_PARTIAL_DECODE); }).join();
    emit(ASCII85_LENIENT_PARTIAL);
    auto events = take_collected();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "ASCII85_LENIENT_PARTIAL");
    EXPECT_EQ(events[0].level, 0);
}

}  // namespace leniency_test
