/*
 * Answers two read requests, one for the text blocks of a page in the session's document and one
 * for the system's font families, and can also run the font scan ahead of use on a blocking
 * thread. The family list comes through a replaceable source: list_system_fonts only supplies the
 * real scan, and list_system_fonts_with does the work.
 */
#include "folivane_lib/bodies/text_reads.hpp"

#include "folivane_lib/applog.hpp"

namespace folivane_lib::bodies {

void get_page_text_blocks(Call& call) {
    auto started = start(call);
    if (!started) return;
    const auto index = started->args.get<std::uint32_t>("pageIndex");
    answer(call,
           started->state->with_session_document(commands::named_session(started->args),
                                                 [&](const OpenDocument& doc) { return doc.page_text_blocks(index); }));
}

void list_system_fonts(Call& call) {
    list_system_fonts_with(call, [] { return system_fonts::list_system_fonts().families; });
}

void list_system_fonts_with(Call& call, const FamiliesFn& families) {
    if (!start(call, false)) return;
    // The job holds its own copy of families, so it does not rely on the caller's reference while
    // it runs.
    auto list = off_thread(
        call,
        [families]() -> std::expected<std::vector<system_fonts::SystemFontFamily>, std::string> { return families(); });
    answer(call, joined(std::move(list), "font scan failed: "));
}

void warm_system_fonts(task_runtime::TaskRuntime& runtime) {
    runtime.post_blocking([] {
        try {
            (void)system_fonts::list_system_fonts();
        } catch (...) {
            // The first use scans again and answers the failure.
            applog("fonts: the start-up font scan failed: " + task_runtime::current_exception_text());
        }
    });
}

}  // namespace folivane_lib::bodies
