/*
 * Checks the update check end to end without a network: a key pair made on the spot signs a
 * release description, both go into a temporary folder, and the check reads them back through a
 * file URL. TestKey builds the key text and signature text, and Feed writes the two files and
 * gives the URL. The tests then look at the answer: a JSON object for a newer version, JSON null
 * for nothing newer, or an exact error text for a refusal. A last test only parses a fixed key.
 */
#include "folivane_context/updater.hpp"

#include <folivane_lib/base64.hpp>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace updater_test {

using namespace folivane_context;
namespace updater = folivane_context::updater;

namespace {

std::string b64(std::span<const std::uint8_t> bytes) { return folivane_lib::base64::encode(bytes); }
std::string b64(std::string_view s) { return b64({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}); }

// A minisign key pair made in code, signing the way minisign does.
struct TestKey {
    EVP_PKEY* pkey = nullptr;
    // Written into both the public key and the signature block, so a signature can be matched to
    // its key before any cryptography.
    std::array<std::uint8_t, 8> id{};

    TestKey() {
        pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        // Random, so that two TestKeys in one test differ in id as well as in key; the "signed by
        // another key" case rests on that.
        RAND_bytes(id.data(), id.size());
    }
    ~TestKey() { EVP_PKEY_free(pkey); }

    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const {
        std::vector<std::uint8_t> sig(64);
        std::size_t len = sig.size();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
        // digest named here, and signs only in one call over the whole message.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey);
        EVP_DigestSign(ctx, sig.data(), &len, message.data(), message.size());
        EVP_MD_CTX_free(ctx);
        return sig;
    }

    // The configured form: Base64 of the public key file's text.
    std::string configured() const {
        std::array<std::uint8_t, 32> pk{};
        std::size_t len = pk.size();
        EVP_PKEY_get_raw_public_key(pkey, pk.data(), &len);
        // The raw key is 42 bytes: the two letters, the 8-byte id and the 32-byte Ed25519 key. It
        // is encoded once as a line of the key file, and the file's text is then encoded again.
        std::vector<std::uint8_t> raw{'E', 'd'};
        raw.insert(raw.end(), id.begin(), id.end());
        raw.insert(raw.end(), pk.begin(), pk.end());
        return b64("untrusted comment: minisign public key: 0000000000000000\n" + b64(raw) + "\n");
    }

    std::string signature_file(std::string_view message, bool prehashed) const {
        std::vector<std::uint8_t> signed_bytes(message.begin(), message.end());
        // The prehashed form signs the 64-byte BLAKE2b-512 digest in place of the message; the
        // legacy form signs the message itself.
        if (prehashed) {
            signed_bytes.assign(64, 0);
            unsigned int n = 0;
            EVP_Digest(message.data(), message.size(), signed_bytes.data(), &n, EVP_blake2b512(), nullptr);
        }
        auto sig = sign(signed_bytes);
        // The second letter tells the verifier which form was signed: 'D' for the digest, 'd' for
        // the message. With the id and the signature the block comes to 2 + 8 + 64 = 74 bytes.
        std::vector<std::uint8_t> block{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
        block.insert(block.end(), id.begin(), id.end());
        block.insert(block.end(), sig.begin(), sig.end());
        std::string trusted = "timestamp:1766000000\tfile:latest.json";
        // The second signature covers the first one's 64 bytes followed by the trusted comment's
        // text, without its "trusted comment: " label. This binds the comment to this signature.
        std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
        global_message.insert(global_message.end(), trusted.begin(), trusted.end());
        return "untrusted comment: signature from minisign secret key\n" + b64(block) +
               "\ntrusted comment: " + trusted + "\n" + b64(sign(global_message)) + "\n";
    }
};

struct Feed {
    std::filesystem::path dir;
    Feed() {
        // The process id keeps test programs running side by side apart. Within one process the
        // folder is the same each time, so only one Feed may live at a time: the destructor
        // removes it with its contents.
        dir = std::filesystem::temp_directory_path() / ("folivane-feed-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    ~Feed() { std::filesystem::remove_all(dir); }
    std::string publish(std::string_view description, std::string_view signature) const {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete before the URL is returned. Publishing again overwrites them.
        std::ofstream(dir / "latest.json", std::ios::binary) << description;
        std::ofstream(dir / "latest.json.minisig", std::ios::binary) << signature;
        return "file://" + (dir / "latest.json").string();
    }
};

// Parsed before any test runs, and dereferenced unchecked, so the text must be a valid version.
// DESCRIPTION's 1.2.0 has to stay above it.
const SemVer CURRENT = *parse_semver("1.1.2");
const std::string DESCRIPTION = R"({"version":"1.2.0","notes":"Faster pages","pub_date":"2026-12-01T00:00:00Z"})";

}  // namespace

TEST(Updater, SignedFeedAnswersItsVersion) {
    TestKey key;
    Feed feed;
    for (bool prehashed : {false, true}) {
        auto url = feed.publish(DESCRIPTION, key.signature_file(DESCRIPTION, prehashed));
        auto answer = updater::check(url.c_str(), key.configured(), CURRENT);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ((*answer)["version"], "1.2.0");
        EXPECT_EQ((*answer)["rawJson"]["notes"], "Faster pages");
    }
}

TEST(Updater, NothingNewerAnswersNone) {
    TestKey key;
    Feed feed;
    // The same version, a pre-release that sorts below its release, and an older one with a
    // leading "v". None is an error: the answer holds JSON null.
    for (const char* version : {"1.1.2", "1.1.2-rc.1", "v1.0.9"}) {
        std::string description = std::string(R"({"version":")") + version + "\"}";
        auto url = feed.publish(description, key.signature_file(description, true));
        auto answer = updater::check(url.c_str(), key.configured(), CURRENT);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer->is_null()) << version;
    }
}

TEST(Updater, RefusesWhatDoesNotVerify) {
    TestKey key, other;
    Feed feed;
    std::string changed = DESCRIPTION;
    // Turns 1.2.0 into 9.2.0, which is still valid JSON and still newer, so only the signature can
    // stop it.
    changed[changed.find("1.2.0")] = '9';
    std::string good_sig = key.signature_file(DESCRIPTION, true);
    std::string trusted_changed = good_sig;
    // Six characters for six: "latest.json" becomes "other..json" in the trusted comment, while
    // the signature over the description stays good.
    trusted_changed.replace(trusted_changed.find("latest.json"), 6, "other.");
    struct Case {
        const char* name;
        std::string description, signature, key;
        const char* error;
    } cases[] = {
        {"one byte of the description changed", changed, good_sig, key.configured(),
         "the update signature does not verify"},
        {"one byte changed, legacy signature", changed, key.signature_file(DESCRIPTION, false), key.configured(),
         "the update signature does not verify"},
        {"signed by another key", DESCRIPTION, other.signature_file(DESCRIPTION, true), key.configured(),
         "the update was signed with another key"},
        {"trusted comment changed", DESCRIPTION, trusted_changed, key.configured(),
         "the update signature's trusted comment does not verify"},
        {"no signature", DESCRIPTION, "", key.configured(), "the update signature is not a minisign signature"},
        {"signature of garbage", DESCRIPTION, "untrusted comment: x\n!!\ntrusted comment: y\n!!\n", key.configured(),
         "the update signature is not a minisign signature"},
        {"a key that is no key", DESCRIPTION, good_sig, b64("untrusted comment: x\nAAAA\n"),
         "the update key is not a minisign Ed25519 public key"},
        {"signed text that is not JSON", "not json", key.signature_file("not json", true), key.configured(),
         "the release description is not a JSON object"},
        {"no version", "{}", key.signature_file("{}", true), key.configured(),
         "the release description has no version"},
    };
    for (const auto& c : cases) {
        auto url = feed.publish(c.description, c.signature);
        auto answer = updater::check(url.c_str(), c.key, CURRENT);
        ASSERT_FALSE(answer) << c.name;
        // The exact text shows which check refused. The last two cases are properly signed, so
        // they get past the signature and fail on their content.
        EXPECT_EQ(answer.error(), c.error) << c.name;
    }
}

TEST(Updater, FeedMustBeNamedAndHttpsOrFile) {
    TestKey key;
    // The cast gives both entries one type; a bare nullptr beside "" would not let the list's type
    // be deduced.
    for (const char* feed : {static_cast<const char*>(nullptr), ""}) {
        auto answer = updater::check(feed, key.configured(), CURRENT);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "updates are installed with the system package manager");
    }
    // Plain http is refused even for the own machine, and a path needs its file scheme.
    for (const char* feed : {"http://127.0.0.1:1/latest.json", "ftp://x/latest.json", "/tmp/latest.json"}) {
        auto answer = updater::check(feed, key.configured(), CURRENT);
        ASSERT_FALSE(answer) << feed;
        EXPECT_EQ(answer.error(), "FOLIVANE_UPDATE_FEED must be an https or file URL") << feed;
    }
    auto missing = updater::check("file:///nonexistent/folivane/latest.json", key.configured(), CURRENT);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(
        missing.error().starts_with("the update feed file:///nonexistent/folivane/latest.json could not be read"))
        << missing.error();
}

TEST(Updater, OversizedFeedIsRefused) {
    TestKey key;
    Feed feed;
    // One byte over the limit and correctly signed, so that size is the only ground for refusal.
    std::string big(updater::MAX_FEED_BYTES + 1, ' ');
    auto url = feed.publish(big, key.signature_file(big, true));
    auto answer = updater::check(url.c_str(), key.configured(), CURRENT);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("larger than 1 MiB"), std::string::npos) << answer.error();
}

TEST(Updater, ShippedKeyParses) {
    auto config_key = updater::parse_public_key(
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEY3MURGMUFDNDAzQTcwREQKUldUZGNEcEFyUEVkOXlaV1d4N28zNXppSm"
        "ozWTVpT1BjVVkyK29jb0dCK1NSQzdRV01uTUNHNkMK");
    EXPECT_TRUE(config_key) << config_key.error();
}

}  // namespace updater_test
