#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "folivane_lib/bookmarks.hpp"
#include "folivane_lib/telemetry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace tel = folivane_lib::telemetry;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Every record the collector keeps is one the line reader accepts.
    for (const auto& record : tel::collect_crash_records(text)) {
        const std::string line = record.to_json().dump();
        auto again = tel::read_crash_record(line);
        if (!again || !(*again == record)) std::abort();
    }
    (void)tel::read_crash_record(text);

    // The store reads as a map of texts or as nothing.
    (void)folivane_lib::parse_bookmarks(text);
    // Bookmarks decode or give none; the registry is emptied each run.
    (void)folivane_lib::file_access::resolve_and_start(text);
    folivane_lib::file_access::stop_all();

    // An accepted address holds no backslash, control character, "@" or ":"
    // after the scheme.
    if (tel::check_external_url(text)) {
        const std::string_view rest = text.substr(8);
        const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
        if (host.find_first_of("@:%\\") != std::string_view::npos) std::abort();
        for (unsigned char c : text)
            if (c < 0x20 || c == 0x7f || c == '\\') std::abort();
    }
    return 0;
}
