// The readers of the files the application keeps for itself. The first byte
// selects the reader; later readers join the list at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "folivane_lib/bookmarks.hpp"
#include "folivane_lib/form_scripts_policy.hpp"
#include "folivane_lib/ocr_component.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/telemetry.hpp"
#include "pdf_ocr/tesseract_cli.hpp"

namespace {

namespace tel = folivane_lib::telemetry;

// A record read back as written must read the same again.
void recovery_record(std::string_view input) {
    using folivane_lib::recovery::RecoveryRecord;
    auto record = RecoveryRecord::parse(input);
    if (!record) return;
    auto again = RecoveryRecord::parse(record->to_pretty());
    if (!again || *again != *record) std::abort();
}

// Every record the collector keeps reads the same from its own line.
void crash_log(std::string_view input) {
    for (const auto& record : tel::collect_crash_records(input)) {
        auto again = tel::read_crash_record(record.to_json().dump());
        if (!again || !(*again == record)) std::abort();
    }
    (void)tel::read_crash_record(input);
}

// The store reads as a map of texts or as nothing; a bookmark decodes or
// gives none (the registry is emptied again each run).
void bookmark_store(std::string_view input) {
    (void)folivane_lib::parse_bookmarks(input);
    (void)folivane_lib::file_access::resolve_and_start(input);
    folivane_lib::file_access::stop_all();
}

// An accepted address holds no backslash or control character, and its
// authority no user information, port or escape.
void external_url(std::string_view input) {
    if (!tel::check_external_url(input)) return;
    const std::string_view rest = input.substr(8);
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.find_first_of("@:%") != std::string_view::npos) std::abort();
    for (unsigned char c : input)
        if (c < 0x20 || c == 0x7f || c == '\\') std::abort();
}

// The administrator's policy file, read from a scratch file of ours (owned
// by us, 0644) with the file reader; an accepted value is one of the three
// words and reads the same again.
void policy_file(std::string_view input) {
    namespace policy = folivane_lib::form_scripts_policy;
    static const std::string path = [] {
        char name[] = "/tmp/fuzz-policy-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        ::chmod(name, 0644);
        return std::string(name);
    }();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    auto parsed = policy::read_policy(policy::OsPolicy(path, ::geteuid()));
    if (parsed && policy::parse_policy(policy::to_text(*parsed)) != parsed) std::abort();
}

// Tesseract's TSV output: every word has text, a box of at least one pixel
// and a confidence from 0 to 1.
void tesseract_tsv(std::string_view input) {
    for (const auto& w : pdf_ocr::tesseract_cli::parse_tsv(input)) {
        if (w.text.empty() || w.right <= w.left || w.bottom <= w.top) std::abort();
        if (!(w.confidence >= 0 && w.confidence <= 1)) std::abort();
    }
}

// An OCR component manifest parses or is refused with the manifest's own words.
void ocr_manifest(std::string_view input) {
    auto manifest = folivane_lib::ocr_component::Manifest::parse(input);
    if (!manifest && !manifest.error().starts_with("OCR component manifest: ")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 7) {
        case 0:
            recovery_record(input);
            break;
        case 1:
            crash_log(input);
            break;
        case 2:
            bookmark_store(input);
            break;
        case 3:
            external_url(input);
            break;
        case 4:
            policy_file(input);
            break;
        case 5:
            tesseract_tsv(input);
            break;
        case 6:
            ocr_manifest(input);
            break;
        default:
            break;
    }
    return 0;
}
