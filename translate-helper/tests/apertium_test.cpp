// The Apertium stand-in: which installed direction a pair resolves to, and
// the limits of one translator run, with small scripts in the translator's
// place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "folivane_test/peer_tools.hpp"
#include "folivane_translate/apertium.hpp"

namespace apertium_test {

namespace {

using namespace folivane_translate::apertium;

const std::vector<std::string> INSTALLED = {"eng-spa", "es-ast", "fr-es", "spa-eng", "spa-eng_US"};

TEST(ApertiumDirections, Resolve) {
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
        {"en", "es", "eng-spa"},
        {"en-US", "es", "eng-spa"},
        {"en_GB", "es-ES", "eng-spa"},
        {"eng", "spa", "eng-spa"},
        {"EN", "Es", "eng-spa"},
        {"es", "en-US", "spa-eng_US"},
        {"spa", "en_us", "spa-eng_US"},
        {"es", "en-GB", "spa-eng"},  // no British variant: the plain direction
        {"es", "en", "spa-eng"},
        {"fr", "es", "fr-es"},  // only a two-letter pair is installed
        {"fra", "spa", "fr-es"},
        {"es", "ast", "es-ast"},  // a language without a two-letter code
        {"en", "de", std::nullopt},
        {"de", "en", std::nullopt},
        {"es", "fr", std::nullopt},
        {"en", "en", std::nullopt},
        {"", "es", std::nullopt},
        {"english", "es", std::nullopt},
        {"e", "es", std::nullopt},
        {"en-USA", "es", std::nullopt},
        // Identifiers that would do harm as a path, a shell word or an
        // option name only ever miss.
        {"../../../etc/passwd", "es", std::nullopt},
        {"eng-spa; touch x", "es", std::nullopt},
        {"$(touch x)", "es", std::nullopt},
        {"eng-spa\n", "es", std::nullopt},
        {"en", "eng-spa", std::nullopt},
        {"en", "es\n", std::nullopt},
        {"en", "-l", std::nullopt},
        {"en", "es-../x", std::nullopt},
    };
    for (const auto& [source, target, expected] : cases) {
        EXPECT_EQ(resolve_direction(source, target, INSTALLED), expected) << source << " -> " << target;
    }
}

TEST(ApertiumDirections, InstalledAreTheModeFileNames) {
    folivane_test::TempDir dir("modes");
    for (const char* file : {"eng-spa.mode", "spa-eng_US.mode", "README", "-l.mode", "a b.mode", "x.modes", ".mode"}) {
        folivane_test::write_file(dir.file(file), "");
    }
    EXPECT_EQ(installed_directions(dir.path()), (std::vector<std::string>{"eng-spa", "spa-eng_US"}));
    EXPECT_TRUE(installed_directions(dir.file("missing")).empty());
}

// The list `apertium -l` prints, as the independent reading of the folder.
TEST(ApertiumDirections, InstalledAgreeWithApertiumsOwnList) {
    if (!std::filesystem::exists("/usr/bin/apertium")) GTEST_SKIP() << "apertium is not installed";
    const auto listed = folivane_test::run_tool("/usr/bin/apertium -l", folivane_test::Stderr::Discard);
    ASSERT_EQ(listed.status, 0);
    std::vector<std::string> expected;
    std::istringstream lines(listed.output);
    std::string name;
    while (lines >> name) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(installed_directions("/usr/share/apertium/modes"), expected);
}

// A folder with one script in the translator's place and an installed
// "eng-spa", so a session from "en" to "es" runs the script.
class Translator {
public:
    explicit Translator(std::string_view body, std::chrono::seconds limit = std::chrono::seconds{2}) : dir_("tr") {
        std::filesystem::create_directories(dir_.file("modes"));
        folivane_test::write_file(dir_.file("modes") / "eng-spa.mode", "");
        folivane_test::write_file(dir_.file("translator"), fmt::format("#!/bin/sh\n{}\n", body));
        ::chmod(dir_.file("translator").c_str(), 0755);
        settings_.program = dir_.file("translator");
        settings_.modes_folder = dir_.file("modes");
        settings_.time_limit = limit;
    }
    std::expected<std::string, std::string> translate(std::string_view text) {
        Factory factory(settings_);
        return factory.open("en", "es")->translate(text);
    }
    std::filesystem::path file(std::string_view name) const { return dir_.file(name); }
    Settings& settings() { return settings_; }

private:
    folivane_test::TempDir dir_;
    Settings settings_;
};

TEST(ApertiumLimits, HungTranslatorIsKilledWithItsChildren) {
    Translator translator("sleep 60 &\necho $! > \"$(dirname \"$0\")/child\"\nwait", std::chrono::seconds{1});
    const auto start = std::chrono::steady_clock::now();
    const auto result = translator.translate("Hello.");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, std::unexpected(std::string("The translator gave no answer within 1 s")));
    EXPECT_GE(took, std::chrono::milliseconds{950});
    EXPECT_LT(took, std::chrono::seconds{10});
    // The script's own child went with it (same process group).
    const pid_t child = std::stoi(folivane_test::read_file(translator.file("child")));
    // Gone, or a zombie waiting for whoever adopted it to reap it.
    const auto dead = [&] {
        const std::string stat = folivane_test::read_file(fmt::format("/proc/{}/stat", child));
        const auto state = stat.rfind(") ");
        return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
    };
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = dead();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_TRUE(gone) << "sleep " << child << " still runs";
}

// The limit as shipped, 30 s; too slow for every test run:
// translate_helper_tests --gtest_also_run_disabled_tests --gtest_filter='*ThirtySeconds*'
TEST(ApertiumLimits, DISABLED_DefaultLimitIsThirtySeconds) {
    Translator translator("sleep 60");
    translator.settings().time_limit = Settings{}.time_limit;
    const auto start = std::chrono::steady_clock::now();
    const auto result = translator.translate("Hello.");
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, std::unexpected(std::string("The translator gave no answer within 30 s")));
    EXPECT_GE(took, 29.9);
    EXPECT_LT(took, 32.0);
    std::printf("killed after %.2f s\n", took);
}

TEST(ApertiumLimits, FloodIsCutAtTheCap) {
    Translator translator("yes 0123456789012345678901234567890123456789 | head -c 100000000");
    const auto result = translator.translate("Hello.");
    EXPECT_EQ(output_cap(6), 6 * 16 + 1048576u);
    EXPECT_EQ(result, std::unexpected(std::string("The translator's answer is longer than 1048672 bytes")));
}

TEST(ApertiumLimits, FailureGivesTheFirstLineOfStandardError) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"cat >/dev/null; echo 'first problem' >&2; echo 'second' >&2; exit 1",
         "The translator failed (exit status 1): first problem"},
        {"exit 3", "The translator failed (exit status 3)"},
        {"printf 'bad \\377 byte\\r\\n' >&2; exit 2", "The translator failed (exit status 2): bad ? byte"},
        {"kill -9 $$", "The translator failed (signal 9)"},
        {"printf 'caf\\351'", "The translator's answer is not UTF-8"},
    };
    for (const auto& [body, error] : cases) {
        Translator translator(body);
        EXPECT_EQ(translator.translate("Hello."), std::unexpected(std::string(error))) << body;
    }
}

TEST(ApertiumLimits, MissingTranslatorIsAnError) {
    Translator translator("");
    translator.settings().program = translator.file("nothing-here");
    const auto result = translator.translate("Hello.");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The translator could not be started: No such file or directory");
}

// The whole text goes in, the pipe is closed, and the answer comes back
// whole, even when both are far larger than a pipe holds.
TEST(ApertiumChild, TextInAnswerOut) {
    Translator translator("cat");
    std::string text;
    for (int i = 0; text.size() < 3'000'000; ++i) text += fmt::format("line {} / Grüße\n", i);
    EXPECT_EQ(translator.translate(text), text);
    EXPECT_EQ(translator.translate("  no line feed  "), "  no line feed  ");
    // A translator that stops reading early still gets its answer read.
    Translator early("head -c 5");
    EXPECT_EQ(early.translate(text), text.substr(0, 5));
}

// Exactly the fixed arguments and environment, whatever the helper has.
TEST(ApertiumChild, ArgumentsAndEnvironmentAreFixed) {
    ::setenv("APERTIUM_DATADIR", "/tmp/elsewhere", 1);
    Translator translator(
        "cat >/dev/null; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; tr '\\0' '\\n' </proc/$$/environ");
    const auto result = translator.translate("Hello.");
    ::unsetenv("APERTIUM_DATADIR");
    EXPECT_EQ(result, "[-u][-f][txt][eng-spa]\nPATH=/usr/bin:/bin\nLANG=C.UTF-8\n");
}

TEST(ApertiumSession, UnresolvedPairNamesTheInstalledDirections) {
    Translator translator("echo should not run");
    Factory factory(translator.settings());
    const auto result = factory.open("en", "de")->translate("Hello.");
    EXPECT_EQ(result, std::unexpected(std::string(
                          "No offline translation from 'en' to 'de' is installed (installed directions: eng-spa)")));
    translator.settings().modes_folder = translator.file("none");
    EXPECT_EQ(Factory(translator.settings()).open("en", "es")->translate("x"),
              std::unexpected(
                  std::string("No offline translation from 'en' to 'es' is installed (installed directions: none)")));
}

}  // namespace

}  // namespace apertium_test
