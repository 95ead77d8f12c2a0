/*
 * Fetches a release description and its detached minisign signature, verifies them against a
 * configured Ed25519 key and reports whether the described version is newer than the running one.
 * The check runs in a fixed order: feed URL, key, both downloads, signature, and only then JSON
 * and version. Each step returns its error as text, which ends the check and is passed on to the
 * caller.
 */
#include "folivane_context/updater.hpp"

#include <folivane_lib/base64.hpp>

#include <curl/curl.h>
#include <openssl/evp.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace folivane_context::updater {
namespace {

// The returned views point into the text, which must outlive them. A final newline adds no empty
// line: "a\r\nb\n" gives "a" and "b". Empty lines in between are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool verify_ed25519(const MinisignKey& key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.public_key.data(), key.public_key.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !ctx) return false;
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL accepts no
    // separate digest for it. The message must therefore be passed whole in the single call below.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a valid signature. Zero and negative results both count as failure, so the
    // value must not be tested as a plain boolean.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    std::size_t n = size * count;
    // The size is tested before appending, so the body never grows beyond the limit.
    if (out->size() + n > MAX_FEED_BYTES) return 0;  // makes curl stop with a write error
    out->append(data, n);
    return n;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_public_key(std::string_view configured) {
    // The configured key is Base64 twice over: the outer layer wraps a whole minisign key file,
    // and the key line inside that file is Base64 again.
    auto text = folivane_lib::base64::decode(configured);
    if (!text) return std::unexpected("the update key is not Base64 text");
    std::string_view file(reinterpret_cast<const char*>(text->data()), text->size());
    for (auto line : lines_of(file)) {
        if (line.empty() || line.starts_with("untrusted comment:")) continue;
        auto raw = folivane_lib::base64::decode(line);
        // The 42 bytes are a 2-byte algorithm mark "Ed", an 8-byte key id and the 32-byte public
        // key, which explains the offsets 2 and 10 below. The first line that is neither empty nor
        // a comment decides the result; later lines are not tried.
        if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
            return std::unexpected("the update key is not a minisign Ed25519 public key");
        MinisignKey key;
        std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
        std::copy_n(raw->begin() + 10, 32, key.public_key.begin());
        return key;
    }
    return std::unexpected("the update key is not a minisign Ed25519 public key");
}

// Two signatures must hold: the one over the message, and the global one over that signature and
// the trusted comment. Success carries no value.
std::expected<void, std::string> verify(std::string_view message, std::string_view signature_file,
                                        const MinisignKey& key) {
    const std::string bad = "the update signature is not a minisign signature";
    auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
        return std::unexpected(bad);
    auto sig = folivane_lib::base64::decode(lines[1]);
    auto global = folivane_lib::base64::decode(lines[3]);
    // The 74 bytes are a 2-byte algorithm mark, an 8-byte key id and the 64-byte signature. The
    // global signature is 64 bytes with no prefix. The indexing below depends on these sizes.
    if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::unexpected(bad);
    // "ED" means the signature covers the BLAKE2b-512 hash of the message, "Ed" that it covers the
    // message itself.
    const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!prehashed && !legacy) return std::unexpected(bad);
    // Comparing key ids first gives a clearer error for a different key; the id by itself proves
    // nothing about the signature.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
        return std::unexpected("the update was signed with another key");
    std::span<const std::uint8_t> signature(sig->data() + 10, 64);

    // Declared outside the branch because signed_bytes may view it until the signature has been
    // checked.
    std::vector<std::uint8_t> digest;
    std::span<const std::uint8_t> signed_bytes = bytes_of(message);
    if (prehashed) {
        digest.resize(64);
        unsigned int len = 0;
        if (EVP_Digest(message.data(), message.size(), digest.data(), &len, EVP_blake2b512(), nullptr) != 1 ||
            len != 64)
            return std::unexpected("the update signature could not be checked");
        signed_bytes = digest;
    }
    if (!verify_ed25519(key, signature, signed_bytes)) return std::unexpected("the update signature does not verify");

    std::string_view trusted = lines[2].substr(std::string_view("trusted comment: ").size());
    // The global signature covers the 64 signature bytes followed by the comment text without its
    // "trusted comment: " prefix. This ties the comment to this signature, so neither can be
    // exchanged alone.
    std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    if (!verify_ed25519(key, *global, global_message))
        return std::unexpected("the update signature's trusted comment does not verify");
    return {};
}

std::expected<std::string, std::string> fetch(std::string_view url) {
    // Global curl setup must run once before any handle is made, also when several threads fetch
    // at the same time.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected("the update feed could not be read: no HTTP client");
    // curl needs a null-terminated string, which a string_view does not promise, hence the copy.
    std::string target(url), body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https,file");
    // A file URL is accepted as the starting address, but a redirect may lead only to https, so a
    // server cannot point the fetch at a local file.
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    // Turns HTTP status codes of 400 and above into an error; otherwise the server's error page
    // would come back as the body.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
    // Keeps curl from using signals for its timeouts, which matters in a program with threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl.get());
    if (rc == CURLE_WRITE_ERROR && body.size() + 1 > MAX_FEED_BYTES)
        return std::unexpected("the update feed " + target + " is larger than 1 MiB");
    if (rc != CURLE_OK)
        return std::unexpected("the update feed " + target + " could not be read: " + curl_easy_strerror(rc));
    return body;
}

// Has three outcomes: an error text, a JSON null when there is nothing newer, or an object with
// the version and the whole description under rawJson.
std::expected<nlohmann::json, std::string> check(const char* feed, std::string_view configured_key,
                                                 const SemVer& current) {
    if (!feed || !*feed) return std::unexpected(std::string(PACKAGE_MANAGER_TEXT));
    std::string_view url(feed);
    if (!url.starts_with("https://") && !url.starts_with("file://"))
        return std::unexpected("FOLIVANE_UPDATE_FEED must be an https or file URL");
    auto key = parse_public_key(configured_key);
    if (!key) return std::unexpected(key.error());
    auto description = fetch(url);
    if (!description) return std::unexpected(description.error());
    auto signature = fetch(std::string(url) + ".minisig");
    if (!signature) return std::unexpected(signature.error());
    // Nothing of the description is read before its signature holds.
    if (auto ok = verify(*description, *signature, *key); !ok) return std::unexpected(ok.error());

    // The false argument turns exceptions off, so malformed JSON comes back as a discarded value
    // that the next line catches.
    auto json = nlohmann::json::parse(*description, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::unexpected("the release description is not a JSON object");
    auto version_field = json.find("version");
    if (version_field == json.end() || !version_field->is_string())
        return std::unexpected("the release description has no version");
    std::string_view text = version_field->get_ref<const std::string&>();
    // One leading 'v' is dropped, since parse_semver refuses "v1.2.3". The version returned below
    // is written without it.
    if (text.starts_with('v')) text.remove_prefix(1);
    auto version = parse_semver(text);
    if (!version) return std::unexpected("the release description's version is not a semantic version");
    // An equal or lower version also yields null, so an older release that is validly signed is
    // not offered as an update.
    if (!(*version > current)) return nlohmann::json(nullptr);
    return nlohmann::json{{"version", version->to_string()}, {"rawJson", json}};
}

}  // namespace folivane_context::updater
