// folivane-tool sign-bytes: a detached CMS signature over any bytes.
//
//   folivane-tool sign-bytes --p12 ID.p12 --password-file F --in DATA --out SIG.der
//
// The password is read from a file (one trailing line end dropped), never
// from the command line, where other users could see it.
#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_sign/cms_builder.hpp"
#include "folivane_sign/signer.hpp"
#include "open_document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

int sign_usage(std::string_view synopsis) {
    fmt::print(stderr, "usage: folivane-tool {}\n", synopsis);
    return EXIT_USAGE_ERROR;
}

std::optional<std::string> read_whole(const std::string& path) {
    auto loaded = load_file(path);
    if (!loaded) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(loaded->data()), loaded->size());
}

std::expected<folivane_sign::signer::Pkcs12Signer, OpenFailure> load_identity(const std::string& p12_path, const std::string& password_path) {
    auto p12 = load_file(p12_path);
    if (!p12) return std::unexpected(p12.error());
    auto password = read_whole(password_path);
    if (!password) return std::unexpected(OpenFailure{"io", fmt::format("cannot read the password file {}", password_path)});
    std::string& text = *password;
    if (text.ends_with('\n')) text.pop_back();
    if (text.ends_with('\r')) text.pop_back();
    auto signer = folivane_sign::signer::Pkcs12Signer::from_pkcs12(p12->bytes(), text);
    pdf_syntax::crypto::wipe(text);
    if (!signer) return std::unexpected(OpenFailure{"sign", signer.error().to_string()});
    return std::move(*signer);
}

}  // namespace

int run_sign_bytes(std::span<char*> args) {
    constexpr std::string_view SYNOPSIS = "sign-bytes --p12 ID.p12 --password-file F --in DATA --out SIG.der";
    std::optional<std::string> p12, password_file, in, out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        auto take = [&](std::optional<std::string>& slot) {
            if (i + 1 >= args.size()) return false;
            slot = args[++i];
            return true;
        };
        bool ok = false;
        if (a == "--p12") ok = take(p12);
        else if (a == "--password-file") ok = take(password_file);
        else if (a == "--in") ok = take(in);
        else if (a == "--out") ok = take(out);
        if (!ok) return sign_usage(SYNOPSIS);
    }
    if (!p12 || !password_file || !in || !out) return sign_usage(SYNOPSIS);
    auto identity = load_identity(*p12, *password_file);
    if (!identity) return report_failure(identity.error());
    auto data = load_file(*in);
    if (!data) return report_failure(data.error());
    auto cms = folivane_sign::cms_builder::build_cms_signed_data(*identity, data->bytes(),
                                                                 folivane_sign::SubFilter::EtsiCadesDetached);
    if (!cms) return report_failure({"sign", cms.error().to_string()});
    if (auto written = folivane_lib::atomic_file::replace(std::filesystem::absolute(*out), *cms); !written)
        return report_failure({"io", written.error().message});
    return 0;
}

}  // namespace folivane_tool
