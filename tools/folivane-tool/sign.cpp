// folivane-tool sign-bytes: a detached CMS signature over any bytes.
//
//   folivane-tool sign-bytes --p12 ID.p12 --password-file F --in DATA --out SIG.der
//
//   folivane-tool sign IN.pdf --p12 ID.p12 --password-file F [--input-password-file G] [--reason R]
//                     [--visible PAGE,x1,y1,x2,y2] [--repair] --out OUT.pdf
//
// signs IN with the signing library's own options (an invisible signature
// unless --visible places one) and writes OUT atomically. A damaged IN is
// refused unless --repair asks for its repaired copy (the whole rewrite) to
// be signed. An IN that opens only with a password is read with the one in
// G (its user or owner password); the signature is then encrypted under
// IN's own key, so OUT opens with the same passwords.
//
//   folivane-tool verify FILE [--input-password-file G] [--trust CA.pem]...
//
// prints the "verify_signatures" answer for FILE, with the application's
// trust anchors and each CA.pem besides. A FILE that opens only with a
// password is read with the one in G, as sign reads it. The exit status
// tells the verdict to a script: 0 when FILE carries signatures and every
// one is valid, 3 when it carries none, 4 when one is invalid or cannot be
// judged valid (its answer still printed); usage-rights signatures count
// for neither; 1 and 2 as for every verb.
//
// Passwords are read from files (one trailing line end dropped), never from
// the command line, where other users could see them.
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509_vfy.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_signatures.hpp"
#include "folivane_lib/open_error.hpp"
#include "folivane_lib/text_font.hpp"
#include "folivane_sign/cms_builder.hpp"
#include "folivane_sign/sign.hpp"
#include "folivane_sign/signer.hpp"
#include "folivane_support/counted.hpp"
#include "open_document.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

constexpr std::string_view PASSWORD_NEEDED_TEXT =
    "the document is encrypted: give its password in a file with --input-password-file";

// The reason on a line of its own, then the synopsis.
int sign_usage(std::string_view synopsis, std::string_view reason) {
    fmt::print(stderr, "folivane-tool {}: {}\nusage: folivane-tool {}\n", synopsis.substr(0, synopsis.find(' ')),
               reason, synopsis);
    return EXIT_USAGE_ERROR;
}

// "needs --p12 and --out" for the required options left out; empty when
// none is.
std::string missing_options(std::initializer_list<std::pair<std::string_view, bool>> required) {
    std::vector<std::string_view> missing;
    for (const auto& [name, given] : required)
        if (!given) missing.push_back(name);
    if (missing.empty()) return {};
    std::string text = "needs ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) text += i + 1 == missing.size() ? " and " : ", ";
        text += missing[i];
    }
    return text;
}

std::optional<std::string> read_whole(const std::string& path) {
    auto loaded = load_file(path);
    if (!loaded) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(loaded->data()), loaded->size());
}

// The first line of the file at `path`, without its line end.
std::expected<std::string, OpenFailure> read_password_file(const std::string& path) {
    auto password = read_whole(path);
    if (!password) return std::unexpected(OpenFailure{"io", fmt::format("cannot read the password file {}", path)});
    std::string& text = *password;
    if (text.ends_with('\n')) text.pop_back();
    if (text.ends_with('\r')) text.pop_back();
    return std::move(text);
}

// The input's password: the first line of G from --input-password-file,
// or none when the option is absent.
std::expected<std::optional<std::string>, OpenFailure> read_input_password(
    const std::optional<std::string>& password_file) {
    if (!password_file) return std::optional<std::string>();
    auto password = read_password_file(*password_file);
    if (!password) return std::unexpected(password.error());
    return std::optional<std::string>(std::move(*password));
}

// Reads the input on the read side with that password (the empty one when
// none was given) and the engine's default limits. A document that asks for
// a password none gave, or that the given one does not open (an empty line
// is a password given), is refused in the words of --input-password-file;
// any other refusal is told as the other verbs tell it.
std::expected<pdf_syntax::pdf::Pdf, OpenFailure> read_input(const pdf_syntax::SharedBytes& bytes,
                                                            const std::optional<std::string>& password,
                                                            std::string_view path) {
    const std::string_view text = password ? std::string_view(*password) : std::string_view();
    auto read = pdf_syntax::pdf::Pdf::new_with_password_and_limits(
        bytes, pdf_syntax::as_bytes(text), pdf_engine::document::OpenOptions{}.limits.read_limits());
    if (read) return std::move(*read);
    const auto& error = read.error();
    if (error.kind() == pdf_syntax::pdf::LoadPdfError::Kind::Decryption &&
        error.decryption_error() == pdf_syntax::crypto::DecryptionError::PasswordProtected)
        return std::unexpected(OpenFailure{"Decryption", password
                                                             ? std::string("the password does not open this document")
                                                             : std::string(PASSWORD_NEEDED_TEXT)});
    return std::unexpected(
        load_failure(error, password.has_value(), std::span<const std::uint8_t>(bytes.data(), bytes.size()), path));
}

std::expected<folivane_sign::signer::Pkcs12Signer, OpenFailure> load_identity(const std::string& p12_path,
                                                                              const std::string& password_path) {
    auto p12 = load_file(p12_path);
    if (!p12) return std::unexpected(p12.error());
    // This program leaves OpenSSL's error texts unloaded, so the library's
    // refusal of a file that is no PKCS#12 at all would read
    // "error:0688010A:lib(13)::reason(524554)".
    {
        const unsigned char* p = p12->data();
        PKCS12* parsed = p12->size() <= 0x7fffffff ? d2i_PKCS12(nullptr, &p, static_cast<long>(p12->size())) : nullptr;
        PKCS12_free(parsed);
        ERR_clear_error();
        if (!parsed)
            return std::unexpected(
                OpenFailure{"sign", fmt::format("{} is not a PKCS#12 identity (a .p12 or .pfx file)", p12_path)});
    }
    auto password = read_password_file(password_path);
    if (!password) return std::unexpected(password.error());
    std::string& text = *password;
    auto signer = folivane_sign::signer::Pkcs12Signer::from_pkcs12(p12->bytes(), text);
    pdf_syntax::crypto::wipe(text);
    if (!signer) return std::unexpected(OpenFailure{"sign", signer.error().to_string()});
    return std::move(*signer);
}

// "--NAME VALUE" pairs into their slots and, when `positional` is given, one
// argument without a dash; the reason for anything else, empty when all
// were taken.
std::string parse_options(std::span<char*> args,
                          std::initializer_list<std::pair<std::string_view, std::optional<std::string>*>> options,
                          std::optional<std::string>* positional) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        bool taken = false;
        for (const auto& [name, slot] : options) {
            if (a != name) continue;
            if (i + 1 >= args.size()) return fmt::format("{} needs a value", a);
            *slot = args[++i];
            taken = true;
        }
        if (taken) continue;
        if (a.starts_with("--")) return fmt::format("unknown option '{}'", a);
        if (!positional || *positional) return fmt::format("unexpected argument '{}'", a);
        *positional = std::string(a);
    }
    return {};
}

// A --trust file the validation could not use: it would skip it without a
// word, and every signature it should vouch for would read as unknown.
std::optional<OpenFailure> unusable_trust_file(const std::string& path) {
    auto bytes = load_file(path);
    if (!bytes) return bytes.error();
    X509_STORE* store = X509_STORE_new();
    const bool loaded = store != nullptr && X509_STORE_load_file(store, path.c_str()) == 1;
    X509_STORE_free(store);
    ERR_clear_error();
    if (loaded) return std::nullopt;
    return OpenFailure{"trust", fmt::format("{} holds no PEM certificate: give --trust a CA certificate in PEM form "
                                            "(\"-----BEGIN CERTIFICATE-----\")",
                                            path)};
}

}  // namespace

int run_sign_bytes(std::span<char*> args) {
    constexpr std::string_view SYNOPSIS = "sign-bytes --p12 ID.p12 --password-file F --in DATA --out SIG.der";
    std::optional<std::string> p12, password_file, in, out;
    if (auto wrong = parse_options(
            args, {{"--p12", &p12}, {"--password-file", &password_file}, {"--in", &in}, {"--out", &out}}, nullptr);
        !wrong.empty())
        return sign_usage(SYNOPSIS, wrong);
    if (auto missing = missing_options({{"--p12", p12.has_value()},
                                        {"--password-file", password_file.has_value()},
                                        {"--in", in.has_value()},
                                        {"--out", out.has_value()}});
        !missing.empty())
        return sign_usage(SYNOPSIS, missing);
    for (const std::string* read : {&*in, &*p12, &*password_file})
        if (auto same = output_is_input(*read, *out)) return report_failure(*same);
    auto identity = load_identity(*p12, *password_file);
    if (!identity) return report_failure(identity.error());
    auto data = load_file(*in);
    if (!data) return report_failure(data.error());
    auto cms = folivane_sign::cms_builder::build_cms_signed_data(*identity, data->bytes(),
                                                                 folivane_sign::SubFilter::EtsiCadesDetached);
    if (!cms) return report_failure({"sign", cms.error().to_string()});
    if (auto written = folivane_lib::atomic_file::replace(std::filesystem::absolute(*out), *cms); !written)
        return report_failure({"io", cannot_write(*out, written.error())});
    return 0;
}

int run_sign(std::span<char*> args) {
    constexpr std::string_view SYNOPSIS =
        "sign IN.pdf --p12 ID.p12 --password-file F [--input-password-file G] [--reason R] "
        "[--visible PAGE,x1,y1,x2,y2] [--repair] --out OUT.pdf";
    std::optional<std::string> p12, password_file, input_password_file, out, reason, visible, in;
    // The one switch without a value.
    std::vector<char*> rest;
    bool repair = false;
    for (char* a : args) {
        if (std::string_view(a) == "--repair") {
            repair = true;
        } else {
            rest.push_back(a);
        }
    }
    args = rest;
    if (auto wrong = parse_options(args,
                                   {{"--p12", &p12},
                                    {"--password-file", &password_file},
                                    {"--input-password-file", &input_password_file},
                                    {"--reason", &reason},
                                    {"--visible", &visible},
                                    {"--out", &out}},
                                   &in);
        !wrong.empty())
        return sign_usage(SYNOPSIS, wrong);
    if (auto missing = missing_options({{"IN.pdf", in.has_value()},
                                        {"--p12", p12.has_value()},
                                        {"--password-file", password_file.has_value()},
                                        {"--out", out.has_value()}});
        !missing.empty())
        return sign_usage(SYNOPSIS, missing);
    // OUT may be IN (the signature is appended to it), never the identity
    // or a password file the user still needs.
    for (const auto* read : {&p12, &password_file, &input_password_file})
        if (*read)
            if (auto same = output_is_input(**read, *out)) return report_failure(*same);
    folivane_sign::sign::SignOptions options;
    options.reason = reason;
    options.repair = repair;
    if (visible) {
        folivane_sign::sign::SignaturePlacement placement;
        const OpenFailure bad_visible{"usage", fmt::format("--visible needs PAGE,x1,y1,x2,y2 (a page number from 1 "
                                                           "and the box's corners in points), not '{}'",
                                                           *visible)};
        double values[5] = {};
        std::size_t count = 0;
        std::string_view rest = *visible;
        bool last_read = false;
        while (count < 5 && !last_read) {
            const std::size_t comma = rest.find(',');
            const std::string item(rest.substr(0, comma));
            char* end = nullptr;
            values[count++] = std::strtod(item.c_str(), &end);
            if (item.empty() || end != item.c_str() + item.size() || !std::isfinite(values[count - 1]))
                return report_failure(bad_visible);
            last_read = comma == std::string_view::npos;
            if (!last_read) rest.remove_prefix(comma + 1);
        }
        // Five values exactly, the first a page number.
        if (count != 5 || !last_read || values[0] < 1 || values[0] > 4294967295.0 ||
            values[0] != static_cast<double>(static_cast<std::uint32_t>(values[0])))
            return report_failure(bad_visible);
        placement.page = static_cast<std::uint32_t>(values[0]);
        placement.rect = {values[1], values[2], values[3], values[4]};
        options.placement = placement;
        options.installed_face = [](std::u32string_view chars, bool truetype_only) {
            return folivane_lib::text_font::installed_face_covering(chars, false, false, truetype_only);
        };
    }
    auto identity = load_identity(*p12, *password_file);
    if (!identity) return report_failure(identity.error());
    auto data = load_file(*in);
    if (!data) return report_failure(data.error());
    auto password = read_input_password(input_password_file);
    if (!password) return report_failure(password.error());
    if (*password) {
        // The input's key, as its password decodes it: the signing library
        // reads the file and encrypts the signature with the key alone. The
        // password is checked on the read side first, so a wrong one is told
        // as verify tells it; a damaged file goes on to the writable model,
        // which may still read it (and --repair sign its copy).
        if (auto read = read_input(*data, *password, *in); !read && read.error().kind == "Decryption") {
            pdf_syntax::crypto::wipe(**password);
            return report_failure(read.error());
        }
        auto opened = open_writable(*in, std::move(**password));
        if (!opened) return report_failure(opened.error());
        if (opened->encryption_state)
            options.encryption_state = std::make_shared<const folivane_objkit::encryption::EncryptionState>(
                std::move(*opened->encryption_state));
    }
    // The signing library puts a widget for a page it cannot find on the
    // first page; a page past the end is the command line's mistake.
    if (options.placement)
        if (auto read = read_input(*data, *password, *in)) {
            const std::size_t pages = read->pages().len();
            if (options.placement->page > pages)
                return report_failure({"usage", fmt::format("--visible page {} is past the end: the document has {}",
                                                            options.placement->page,
                                                            folivane_support::text::counted(pages, "page", "pages"))});
        }
    auto signed_bytes = folivane_sign::sign::sign_pdf(data->bytes(), *identity, options);
    if (!signed_bytes) {
        // A file that opens only with a password is refused by the signing
        // library's load; say which option gives it.
        if (!*password) {
            if (auto read = read_input(*data, std::nullopt, *in); !read && read.error().kind == "Decryption")
                return report_failure(read.error());
        }
        return report_failure({"sign", signed_bytes.error().to_string()});
    }
    if (auto written = folivane_lib::atomic_file::replace(std::filesystem::absolute(*out), *signed_bytes); !written)
        return report_failure({"io", cannot_write(*out, written.error())});
    return 0;
}

namespace {

// The verdict as an exit status: a file without signatures vouches for
// nothing, and a signature that is not valid (broken, changed in a way its
// certification forbids, or one nobody can vouch for) fails the check. A
// usage-rights signature (Reader enablement) says nothing of who signed
// the document, and counts for neither.
constexpr int EXIT_NO_SIGNATURE = 3;
constexpr int EXIT_NOT_VALID = 4;

int print_verdict(const std::vector<folivane_lib::pdf_session::SignatureVerifyResult>& results) {
    fmt::print("{}\n", folivane_lib::pdf_session::signature_results_json(results));
    bool any = false;
    bool all_valid = true;
    for (const auto& r : results) {
        if (r.usage_rights) continue;
        any = true;
        all_valid = all_valid && r.valid;
    }
    if (!any) return EXIT_NO_SIGNATURE;
    return all_valid ? 0 : EXIT_NOT_VALID;
}

}  // namespace

int run_verify(std::span<char*> args) {
    constexpr std::string_view SYNOPSIS = "verify FILE [--input-password-file G] [--trust CA.pem]...";
    std::optional<std::string> file, input_password_file;
    auto options = folivane_lib::pdf_session::application_trust_options();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--trust" && i + 1 < args.size()) {
            options.trust_anchor_files.emplace_back(args[++i]);
        } else if (a == "--input-password-file" && i + 1 < args.size()) {
            input_password_file = args[++i];
        } else if (!a.starts_with("--") && !file) {
            file = std::string(a);
        } else if (a == "--trust" || a == "--input-password-file") {
            return sign_usage(SYNOPSIS, fmt::format("{} needs a value", a));
        } else {
            return sign_usage(SYNOPSIS, a.starts_with("--") ? fmt::format("unknown option '{}'", a)
                                                            : fmt::format("unexpected argument '{}'", a));
        }
    }
    if (!file) return sign_usage(SYNOPSIS, "needs FILE");
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (std::string_view(args[i]) == "--trust")
            if (auto unusable = unusable_trust_file(args[++i])) return report_failure(*unusable);
    auto password = read_input_password(input_password_file);
    if (!password) return report_failure(password.error());
    const auto wipe_password = [&] {
        if (*password) pdf_syntax::crypto::wipe(**password);
    };
    // Validation reads the catalog, the field tree, the signature
    // dictionaries and the covered bytes, which it hashes where they lie in
    // the mapped file: the read-side model on the file's own bytes gives the
    // open document's answer without its editing model, copies or whole-file
    // hash. A file that model refuses, or one over the application's limits,
    // is opened as the application opens it, for the same error; one that
    // wants a password it was not given is refused here.
    if (auto bytes = load_file(*file); bytes && bytes->size() <= folivane_lib::open_error::MAX_OPEN_BYTES) {
        auto read = read_input(*bytes, *password, *file);
        if (!read && read.error().kind == "Decryption") {
            wipe_password();
            return report_failure(read.error());
        }
        if (read && read->pages().len() <= folivane_lib::open_error::MAX_OPEN_PAGES) {
            wipe_password();
            return print_verdict(folivane_lib::pdf_session::verify_pdf_signatures(*read, options));
        }
    }
    auto doc = folivane_lib::pdf_session::OpenDocument::open_checked(*file, *password);
    if (!doc) {
        auto failure = app_open_failure(
            doc.error(), *file, *password ? std::string_view(**password) : std::string_view(), PASSWORD_NEEDED_TEXT);
        wipe_password();
        return report_failure(failure);
    }
    wipe_password();
    return print_verdict(doc->verify_signatures(options));
}

}  // namespace folivane_tool
