// folivane-tool rewrite: load a file into the writable model and save it
// whole (a full rewrite), optionally with object streams. An encrypted input
// keeps its protection unless --decrypt drops it or --encrypt-r6 replaces
// it with AES-256 under new passwords. --incremental opens the file as the
// application does and appends an update section to its bytes instead
// (with --title, the update carries a new title).
#include <fmt/format.h>
#include <tbb/global_control.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/save_check.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/load_options.hpp"
#include "folivane_objkit/writer.hpp"
#include "open_document.hpp"
#include "pdf_syntax/pdf.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

int failure(std::string_view kind, std::string_view message) {
    return report_failure(OpenFailure{std::string(kind), std::string(message)});
}

int rewrite_usage() {
    fmt::print(stderr,
               "usage: folivane-tool rewrite IN OUT [--object-streams] [--password P] [--threads N]\n"
               "                             [--decrypt | --encrypt-r6 USER OWNER]\n"
               "       folivane-tool rewrite IN OUT --incremental [--title T] [--password P]\n");
    return 2;
}

// The update section appended through the open document.
int rewrite_incremental(const std::string& in, const std::string& out, std::optional<std::string> password,
                        const std::optional<std::string>& title) {
    using folivane_lib::pdf_session::OpenDocument;
    auto doc = OpenDocument::open_checked(in, std::move(password));
    if (!doc)
        return failure(
            "open", fmt::format("{}: {}", folivane_lib::open_error::code_text(doc.error().code), doc.error().detail));
    if (title) {
        if (auto set = doc->set_document_info(*title, std::nullopt); !set) return failure("edit", set.error());
    }
    const std::vector<std::uint8_t> base = doc->base_bytes().value_or(std::vector<std::uint8_t>());
    std::vector<std::uint8_t> original;
    if (base.empty()) {
        std::ifstream file{in, std::ios::binary};
        original.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const std::vector<std::uint8_t>& prefix = base.empty() ? original : base;
    auto bytes = folivane_lib::pdf_session::incremental_update(prefix, doc->document());
    if (!bytes) return failure("save", bytes.error().message());
    std::ofstream file{out, std::ios::binary | std::ios::trunc};
    file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!file) return failure("save", "cannot write the output file");
    nlohmann::ordered_json result;
    result["objects"] = doc->document().objects.size();
    result["pages"] = doc->engine()->page_count();
    result["signed"] = !base.empty();
    result["appended_bytes"] = bytes->size() - prefix.size();
    fmt::print("{}\n", result.dump());
    return 0;
}

}  // namespace

int run_rewrite(std::span<char*> args) {
    std::vector<std::string_view> positional;
    bool object_streams = false;
    std::optional<std::string> password;
    std::optional<std::size_t> threads;
    bool decrypt = false;
    bool incremental = false;
    std::optional<std::string> title;
    std::optional<std::pair<std::string, std::string>> encrypt_r6;  // user, owner
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--object-streams") {
            object_streams = true;
        } else if (a == "--password" && i + 1 < args.size()) {
            password = std::string(args[++i]);
        } else if (a == "--incremental") {
            incremental = true;
        } else if (a == "--title" && i + 1 < args.size()) {
            title = std::string(args[++i]);
        } else if (a == "--decrypt") {
            decrypt = true;
        } else if (a == "--encrypt-r6" && i + 2 < args.size()) {
            encrypt_r6.emplace(args[i + 1], args[i + 2]);
            i += 2;
        } else if (a == "--threads" && i + 1 < args.size()) {
            const std::string_view v = args[++i];
            std::size_t n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc{} || p != v.data() + v.size() || n == 0) return rewrite_usage();
            threads = n;
        } else if (a.starts_with("--")) {
            return rewrite_usage();
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2 || (decrypt && encrypt_r6)) return rewrite_usage();
    if (incremental) {
        if (decrypt || encrypt_r6 || object_streams) return rewrite_usage();
        return rewrite_incremental(std::string(positional[0]), std::string(positional[1]), std::move(password), title);
    }
    if (title) return rewrite_usage();

    // Caps the data-parallel pool for this run (measurements at 1 thread).
    std::optional<tbb::global_control> pool;
    if (threads) pool.emplace(tbb::global_control::max_allowed_parallelism, *threads);

    auto loaded = load_file(std::string(positional[0]));
    if (!loaded) return report_failure(loaded.error());
    const std::vector<std::uint8_t> bytes(loaded->data(), loaded->data() + loaded->size());
    loaded = pdf_syntax::SharedBytes();  // the mapping is not needed past the copy

    // What the engine reads in the input is what the output must keep.
    // A file the engine does not open still must not be saved without a catalog.
    folivane_lib::save_check::DocumentShape expected;
    if (auto engine = pdf_engine::document::PdfDocument::open_with_password(
            pdf_syntax::SharedBytes::copy_of(std::span<const std::uint8_t>(bytes)), password.value_or(""))) {
        expected = folivane_lib::save_check::shape_of(*engine);
    }
    // The output is read back with the password that opens it.
    std::string reread_password = decrypt ? std::string() : password.value_or("");
    if (encrypt_r6) reread_password = encrypt_r6->first;
    const bool password_given = password && !password->empty();
    const std::string open_password = password.value_or("");

    folivane_objkit::load_options::LoadOptions options;
    options.password = std::move(password);
    auto doc = folivane_objkit::document::Document::load_mem_with_options(bytes, std::move(options));
    if (!doc) {
        // Say why in the words the other verbs use when the reader agrees the
        // file cannot be opened (a password, an empty or foreign file).
        auto read = pdf_syntax::pdf::Pdf::new_with_password(
            pdf_syntax::SharedBytes::copy_of(std::span<const std::uint8_t>(bytes)),
            pdf_syntax::as_bytes(open_password));
        if (!read) return report_failure(load_failure(read.error(), password_given, bytes, positional[0]));
        return failure("load", fmt::format("the document could not be loaded for saving: {}", doc.error().message()));
    }

    // Every object of a loaded document is in the clear; its protection is
    // applied again (or replaced) just before saving.
    if (encrypt_r6) {
        constexpr std::int64_t ALL_PERMISSIONS = 0xF3C;
        auto state = folivane_objkit::encryption::aes256_encryption_state(encrypt_r6->second, encrypt_r6->first,
                                                                          ALL_PERMISSIONS);
        if (!state) return failure("encrypt", state.error().message());
        if (auto ok = doc->encrypt(*state); !ok) return failure("encrypt", ok.error().message());
    } else if (!decrypt && doc->encryption_state) {
        const folivane_objkit::encryption::EncryptionState kept = *doc->encryption_state;
        if (auto ok = doc->encrypt(kept); !ok) return failure("encrypt", ok.error().message());
    }

    std::vector<std::uint8_t> out_bytes;
    folivane_objkit::writer::VecSink sink(out_bytes);
    folivane_objkit::writer::IoResult saved =
        object_streams ? doc->save_with_object_streams(sink) : doc->save_internal(sink);
    if (!saved) return failure("save", saved.error().message);
    if (auto checked = folivane_lib::save_check::check_written(out_bytes, expected, reread_password); !checked)
        return failure("save", checked.error());
    if (auto written =
            folivane_lib::atomic_file::replace(std::filesystem::absolute(std::string(positional[1])), out_bytes);
        !written)
        return failure("save", written.error().message);
    nlohmann::ordered_json out;
    out["objects"] = doc->objects.size();
    out["pages"] = doc->get_pages().size();
    fmt::print("{}\n", out.dump());
    return 0;
}

}  // namespace folivane_tool
