// The process-wide fonts outlive every thread still drawing when the process
// exits. Run it in a sanitizer build to see the fault it guards against: a
// destroyed font program read by a worker during exit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "pdf_interpret/interpret/font_resolver.hpp"

namespace font_resolver_exit_test {

namespace {

using pdf_font::cmap::CidFamily;
using pdf_interpret::font::FallbackFontQuery;
using pdf_interpret::font::FontQuery;
using pdf_interpret::font::standard_font::StandardFont;

// Keeps resolving a CJK query and a standard font on a detached thread, then
// exits the process while the thread is still at it.
[[noreturn]] void exit_while_resolving() {
    static std::atomic<int> rounds{0};
    std::thread([] {
        for (;;) {
            const auto resolver = pdf_interpret::interpret::default_font_resolver();
            FallbackFontQuery query;
            CidFamily japan;
            japan.kind = CidFamily::Kind::AdobeJapan1;
            query.character_collection = japan;
            const auto answer = resolver(FontQuery{query});
            if (!answer || !answer->data || answer->data->empty()) std::abort();
            const auto times = pdf_interpret::interpret::builtin_standard_program(StandardFont::TimesRoman);
            if (!times || times->empty()) std::abort();
            rounds.fetch_add(1, std::memory_order_relaxed);
        }
    }).detach();
    while (rounds.load(std::memory_order_relaxed) < 100) std::this_thread::yield();
    std::exit(0);
}

TEST(FontResolverDeathTest, ExitWhileAnotherThreadResolvesFontsIsClean) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_while_resolving(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace font_resolver_exit_test
