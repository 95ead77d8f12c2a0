// folivane-tool rewrite: load a file into the writable model and save it
// whole (a full rewrite): with object streams when the input had them or
// --object-streams asks for them. An encrypted input
// keeps its protection unless --decrypt drops it or --encrypt replaces it
// under new passwords (RC4-40, RC4-128, AES-128 or AES-256 with the
// permissions of --allow; --encrypt-r6 U O is AES-256 with all of them). --incremental opens the file as the
// application does and appends an update section to its bytes instead
// (with --title, the update carries a new title; a title alone is written
// from the file's newest revision without opening the whole document, and
// the answer's "whole_file_read" says which way it went); a file whose
// structure the open had to mend is written whole instead, as the
// application saves it.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "folivane_objkit/load_options.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/parallel.hpp"
#include "head_update.hpp"
#include "open_document.hpp"
#include "pdf_manip/encrypt.hpp"
#include "pdf_syntax/pdf.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

int failure(std::string_view kind, std::string_view message) {
    return report_failure(OpenFailure{std::string(kind), std::string(message)});
}

// The reason on its own line first, then the synopsis.
int rewrite_usage(std::string_view reason) {
    fmt::print(stderr, "folivane-tool rewrite: {}\n", reason);
    fmt::print(stderr,
               "usage: folivane-tool rewrite IN OUT [--object-streams] [--password P] [--threads N]\n"
               "                             [--decrypt | --encrypt-r6 USER OWNER |\n"
               "                              --encrypt rc4-40|rc4-128|aes-128|aes-256 USER OWNER\n"
               "                              [--allow print,modify,copy,annotate,fill-forms,accessibility,\n"
               "                                       assemble,print-hq]]\n"
               "       (--encrypt grants every permission unless --allow lists the granted ones;\n"
               "        an empty OWNER stands for USER)\n"
               "       folivane-tool rewrite IN OUT --incremental [--title T] [--password P]\n");
    return 2;
}

// Through a new file renamed over OUT: a write that fails half-way (a full
// disk) leaves the file that was there, not the start of the update.
int write_update(const std::string& out, std::span<const std::uint8_t> bytes) {
    if (auto written = folivane_lib::atomic_file::replace(std::filesystem::absolute(out), bytes); !written)
        return failure("save", cannot_write(out, written.error()));
    return 0;
}

// A new title appended without reading the file whole (head_update.hpp).
// None when the file needs the whole path.
std::optional<int> title_update_from_head(const std::string& in, const std::string& out, const std::string& title) {
    HeadUpdate update;
    update.tail = [&](std::span<const std::uint8_t> base, const HeadUpdate::BytesAt& read_at) {
        return folivane_lib::pdf_session::document_info_tail(base, title, std::nullopt, read_at);
    };
    update.reads_back = [&](std::span<const std::uint8_t> written) {
        return folivane_lib::pdf_session::document_info_reads_back(written, title, std::nullopt);
    };
    std::size_t appended = 0;
    auto done = append_from_head(in, out, update, appended);
    if (!done || *done != 0) return done;
    nlohmann::ordered_json answer;
    answer["appended_bytes"] = appended;
    answer["whole_file_read"] = false;
    fmt::print("{}\n", answer.dump());
    return 0;
}

// The update section appended through the open document. A new title alone
// is written from the file's newest revision without opening the document
// (nothing else of it is read), where the file allows that.
int rewrite_incremental(const std::string& in, const std::string& out, std::optional<std::string> password,
                        const std::optional<std::string>& title) {
    using folivane_lib::pdf_session::OpenDocument;
    if (title && !password) {
        if (auto done = title_update_from_head(in, out, *title)) return *done;
    }
    // The update is written from the model at once: it is kept from the open.
    // The password reads the base again for the comparison.
    auto doc = OpenDocument::open_checked(in, password, {.keep_model = true});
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
    // A file whose structure the open mended is saved whole, as the
    // application saves it: an update would build on the damage.
    const bool whole = doc->document().repaired.structure;
    auto bytes = whole ? doc->serialize_full()
                       : folivane_lib::pdf_session::incremental_update(prefix, doc->document(), password);
    if (!bytes) return failure("save", bytes.error().message());
    if (const int written = write_update(out, *bytes); written != 0) return written;
    nlohmann::ordered_json result;
    result["objects"] = doc->document().objects.size();
    result["pages"] = doc->engine()->page_count();
    result["signed"] = !base.empty();
    result["repaired"] = whole;
    result["appended_bytes"] = whole ? 0 : bytes->size() - prefix.size();
    result["whole_file_read"] = true;
    fmt::print("{}\n", result.dump());
    return 0;
}

using pdf_manip::encrypt::EncryptConfig;
using pdf_manip::encrypt::EncryptMethod;

std::optional<EncryptMethod> method_named(std::string_view name) {
    if (name == "rc4-40") return EncryptMethod::Rc4Key40;
    if (name == "rc4-128") return EncryptMethod::Rc4Key128;
    if (name == "aes-128") return EncryptMethod::AesKey128;
    if (name == "aes-256") return EncryptMethod::AesKey256;
    return std::nullopt;
}

// Grants exactly the listed permissions (comma-separated; empty: none).
bool grant_only(EncryptConfig& config, std::string_view list) {
    const std::pair<std::string_view, bool EncryptConfig::*> switches[] = {
        {"print", &EncryptConfig::allow_print},
        {"modify", &EncryptConfig::allow_modify},
        {"copy", &EncryptConfig::allow_copy},
        {"annotate", &EncryptConfig::allow_annotate},
        {"fill-forms", &EncryptConfig::allow_fill_forms},
        {"accessibility", &EncryptConfig::allow_accessibility},
        {"assemble", &EncryptConfig::allow_assemble},
        {"print-hq", &EncryptConfig::allow_print_high_quality},
    };
    for (const auto& [name, field] : switches) config.*field = false;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const auto* found = std::find_if(std::begin(switches), std::end(switches),
                                         [&](const auto& entry) { return entry.first == item; });
        if (found == std::end(switches)) return false;
        config.*(found->second) = true;
    }
    return true;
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
    std::optional<EncryptConfig> encrypt;
    std::optional<std::string_view> allow;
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
        } else if (a == "--encrypt-r6" && i + 2 < args.size() && !encrypt) {
            encrypt.emplace();
            encrypt->user_password = args[i + 1];
            encrypt->owner_password = args[i + 2];
            encrypt->allow_all();
            i += 2;
        } else if (a == "--encrypt" && i + 3 < args.size() && !encrypt) {
            const auto method = method_named(args[i + 1]);
            if (!method)
                return rewrite_usage(
                    fmt::format("--encrypt takes rc4-40, rc4-128, aes-128 or aes-256, not '{}'", args[i + 1]));
            encrypt.emplace();
            encrypt->method = *method;
            encrypt->user_password = args[i + 2];
            encrypt->owner_password = args[i + 3];
            encrypt->allow_all();
            i += 3;
        } else if (a == "--allow" && i + 1 < args.size()) {
            allow = args[++i];
        } else if (a == "--threads" && i + 1 < args.size()) {
            const std::string_view v = args[++i];
            std::size_t n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc{} || p != v.data() + v.size() || n == 0)
                return rewrite_usage("--threads needs a number from 1");
            threads = n;
        } else if (a.starts_with("--")) {
            const bool known = a == "--password" || a == "--title" || a == "--allow" || a == "--threads" ||
                               a == "--encrypt" || a == "--encrypt-r6";
            if ((a == "--encrypt" || a == "--encrypt-r6") && encrypt)
                return rewrite_usage("give one --encrypt or --encrypt-r6");
            if (a == "--encrypt") return rewrite_usage("--encrypt needs a method, USER and OWNER");
            if (a == "--encrypt-r6") return rewrite_usage("--encrypt-r6 needs USER and OWNER");
            return rewrite_usage(known ? fmt::format("{} needs a value", a) : fmt::format("unknown option '{}'", a));
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return rewrite_usage("needs IN and OUT");
    if (decrypt && encrypt) return rewrite_usage("--decrypt and --encrypt exclude each other");
    if (allow && !encrypt) return rewrite_usage("--allow goes with --encrypt");
    if (allow && !grant_only(*encrypt, *allow))
        return rewrite_usage(fmt::format("--allow takes permissions from the list below, not '{}'", *allow));
    if (incremental) {
        if (decrypt || encrypt || object_streams)
            return rewrite_usage("--incremental takes no --decrypt, --encrypt or --object-streams");
        return rewrite_incremental(std::string(positional[0]), std::string(positional[1]), std::move(password), title);
    }
    if (title) return rewrite_usage("--title goes with --incremental");

    // Caps the data-parallel pool for this run (measurements at 1 thread).
    std::optional<folivane_support::parallel::ThreadLimit> pool;
    if (threads) pool.emplace(static_cast<unsigned>(*threads));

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
    if (encrypt) reread_password = encrypt->user_password;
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
    std::vector<std::uint8_t> out_bytes;
    folivane_objkit::writer::VecSink sink(out_bytes);
    if (encrypt && !object_streams) {
        if (auto ok = pdf_manip::encrypt::encrypt_and_save(*doc, *encrypt, sink); !ok)
            return failure(ok.error().is<pdf_manip::error::Io>() ? "save" : "encrypt", ok.error().to_string());
    } else {
        // Packing an encrypted document's objects needs the state they were
        // encrypted with.
        std::optional<folivane_objkit::encryption::EncryptionState> state;
        if (encrypt) {
            auto ok = pdf_manip::encrypt::encrypt_document_keeping_state(*doc, *encrypt);
            if (!ok) return failure("encrypt", ok.error().to_string());
            state = std::move(*ok);
        } else if (!decrypt && doc->encryption_state) {
            state = *doc->encryption_state;
            if (auto ok = doc->encrypt(*state); !ok) return failure("encrypt", ok.error().message());
        }
        const folivane_objkit::encryption::EncryptionState* sealed = state ? &*state : nullptr;
        folivane_objkit::writer::IoResult saved = object_streams ? doc->save_with_object_streams(sink, sealed)
                                                                 : doc->save_keeping_object_streams(sink, sealed);
        if (!saved) return failure("save", saved.error().message);
    }
    if (auto checked = folivane_lib::save_check::check_written(out_bytes, expected, reread_password); !checked) {
        // The model took in a file the reader refuses (a catalog that is a
        // string, say), and its copy is refused the same way: that is the
        // input's fault, said as the other verbs say it, not the save's.
        auto read = pdf_syntax::pdf::Pdf::new_with_password(
            pdf_syntax::SharedBytes::copy_of(std::span<const std::uint8_t>(bytes)),
            pdf_syntax::as_bytes(open_password));
        if (!read) return report_failure(load_failure(read.error(), password_given, bytes, positional[0]));
        return failure("save", checked.error());
    }
    if (auto written =
            folivane_lib::atomic_file::replace(std::filesystem::absolute(std::string(positional[1])), out_bytes);
        !written)
        return failure("save", cannot_write(std::string(positional[1]), written.error()));
    nlohmann::ordered_json out;
    out["objects"] = doc->objects.size();
    out["pages"] = doc->get_pages().size();
    fmt::print("{}\n", out.dump());
    return 0;
}

}  // namespace folivane_tool
