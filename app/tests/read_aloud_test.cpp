// Read-aloud through a fake `espeak-ng` first on PATH: it records its
// arguments and what arrives on its standard input, then sleeps, so the
// tests can look at the child while it "speaks".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/commands/read_aloud_commands.hpp"
#include "folivane_lib/read_aloud.hpp"
#include "open_document_fixtures.hpp"
#include "scripted_handle.hpp"

namespace read_aloud_test {

namespace {

using namespace bodies_test;
using open_document_test::ScratchDir;
namespace fs = std::filesystem;
using folivane_lib::read_aloud::Voice;

// Sends the native_tts_ commands to a fake espeak-ng script and checks the answers, the child's
// command line, its standard input and its process state. The fixture puts the script first on
// PATH and names the scratch folder in FAKE_ESPEAK_DIR, where the script leaves files that carry
// its process id. A test speaks, takes the id from the read_aloud slot in AppState, waits for the
// done file and only then reads the args and stdin files. Two tests need no fixture: one calls the
// voice choice directly, the other runs the installed program.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The final exec keeps the process id, so the id in the file names is also the one that gets the
// signals. The arguments are moved into place whole. The done file is written after cat returns,
// which needs the writer to close the pipe, so its presence means the input is complete.
constexpr const char* FAKE_ESPEAK = R"(#!/bin/sh
d="$FAKE_ESPEAK_DIR"
if [ "$1" = "--voices" ]; then
  echo read >> "$d/voice-list-read"
  cat "$d/voices.txt" 2>/dev/null
  exit 0
fi
printf '%s\n' "$@" > "$d/args.$$.part" && mv "$d/args.$$.part" "$d/args.$$"
cat > "$d/stdin.$$"
: > "$d/done.$$"
exec sleep 60
)";

// The state of a process from /proc ("R", "S", "T", ...); empty when gone.
std::string process_state(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("State:")) {
            // Position 6 is just past "State:". For "State:\tS (sleeping)" the first non-blank is
            // at 7 and the result is "S".
            const auto at = line.find_first_not_of(" \t", 6);
            return at == std::string::npos ? "" : line.substr(at, 1);
        }
    }
    // Reached when the status file cannot be opened. A zombie still has one, with state "Z", so an
    // empty result means the process was reaped as well as ended.
    return "";
}

// Signals arrive asynchronously: the state the process reaches within a few
// seconds.
std::string settled_state(pid_t pid, const std::function<bool(const std::string&)>& reached) {
    // After the deadline the last state seen is returned, not an error, so the caller's comparison
    // fails and shows it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string now = process_state(pid);
    while (!reached(now) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now = process_state(pid);
    }
    return now;
}
bool is_stopped(const std::string& s) { return s == "T"; }
// The sleeping script is nearly always "S"; "R" covers the moments when it is on the processor.
bool is_running(const std::string& s) { return s == "S" || s == "R"; }

// Changes PATH and FAKE_ESPEAK_DIR for the whole process, so tests of this fixture must not run at
// the same time in one process.
class ReadAloud : public ::testing::Test {
protected:
    ReadAloud() : dispatcher(1, 1) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<ScriptedHandle>();
        dispatcher.manage(state);
        register_read_aloud_commands(dispatcher);
        bin = scratch.path() / "bin";
        fs::create_directories(bin);
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before it is made executable and started.
        std::ofstream(bin / "espeak-ng") << FAKE_ESPEAK;
        fs::permissions(bin / "espeak-ng", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // Copied at once, because the pointer from getenv may no longer hold after the setenv
        // below.
        saved_path = path ? path : "";
        ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
        ::setenv("FAKE_ESPEAK_DIR", scratch.path().c_str(), 1);
    }
    ~ReadAloud() override {
        // Done first, while the dispatcher and the scratch folder still exist. Without it the
        // script's 60 second sleep could outlast the test.
        call("native_tts_stop");
        ::setenv("PATH", saved_path.c_str(), 1);
        ::unsetenv("FAKE_ESPEAK_DIR");
    }

    std::string call(std::string name, std::string json = "{}") {
        return call_and_wait(dispatcher, handle, std::move(name), std::move(json));
    }
    std::string speak(const nlohmann::json& payload) {
        return call("native_tts_speak", nlohmann::json{{"payload", payload}}.dump());
    }

    // Gives 0 when nothing is in the slot. The lock ends with this function, so the next command
    // does not have to wait for it.
    pid_t child_pid() {
        auto slot = state->read_aloud.lock();
        EXPECT_TRUE(slot.has_value());
        return slot && **slot ? (**slot)->pid() : 0;
    }
    // Waits until the fake has read its whole standard input.
    void wait_done(pid_t pid) {
        // A failed ASSERT ends only this wait; the caller goes on and then compares files that may
        // be missing or incomplete.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(scratch.path() / fmt::format("done.{}", pid))) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the fake espeak-ng never finished reading";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The arguments and standard input of the running child, once it has read all.
    std::pair<std::vector<std::string>, std::string> seen() {
        const pid_t pid = child_pid();
        wait_done(pid);
        std::vector<std::string> args;
        std::ifstream in(scratch.path() / fmt::format("args.{}", pid));
        // The script prints one argument per line, so an argument with a line break in it would
        // appear here as several.
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return {args, slurp(scratch.path() / fmt::format("stdin.{}", pid))};
    }
    void write_voices(const std::string& text) { std::ofstream(scratch.path() / "voices.txt") << text; }
    // The script leaves this mark on each --voices run and nothing removes it, so a check that the
    // list was not read must come before any choice by language.
    bool voice_list_read() const { return fs::exists(scratch.path() / "voice-list-read"); }

    ScratchDir scratch;
    Dispatcher dispatcher;
    std::shared_ptr<AppState> state;
    std::shared_ptr<ScriptedHandle> handle;
    fs::path bin;
    std::string saved_path;
};

using Args = std::vector<std::string>;

TEST_F(ReadAloud, RateBecomesWordsPerMinute) {
    const struct {
        nlohmann::json rate;  // null member: key absent
        // The rate is multiplied by 200 and rounded: 1.234 gives 246.8, so 247, and 0.5625 gives
        // 112.5, so 113. The result stays within 100 and 400: 0.1 would give 20 and 5 would give
        // 1000.
        const char* wpm;
    } cases[] = {{nullptr, "200"}, {0.1, "100"}, {5, "400"}, {0.75, "150"}, {1.234, "247"}, {0.5625, "113"}};
    for (const auto& c : cases) {
        nlohmann::json payload{{"text", "Hallo"}};
        if (!c.rate.is_null()) payload["rate"] = c.rate;
        EXPECT_EQ(speak(payload), R"(ok:{"provider":"espeak-ng","language":null,"voice":null})");
        auto [args, input] = seen();
        // Compares the whole list, so it also shows that no -v is passed when neither voice nor
        // language is given.
        EXPECT_EQ(args, (Args{"-s", c.wpm, "--stdin"})) << c.rate.dump();
        EXPECT_EQ(input, "Hallo");
    }
    // An explicit null is the default rate too.
    speak({{"text", "x"}, {"rate", nullptr}});
    EXPECT_EQ(seen().first, (Args{"-s", "200", "--stdin"}));
}

TEST_F(ReadAloud, TextTravelsOnStandardInputUnchanged) {
    std::string big;
    // More than 200 KiB is well over the default 64 KiB of a Linux pipe, so the text cannot be
    // written in one go before the child starts to read.
    for (int i = 0; big.size() < 200 * 1024; ++i) big += fmt::format("Regel {} met \"tekst\" en één -v optie\n", i);
    // The first text looks like options and would change the voice if it ever reached the command
    // line. The second shows that spaces at the ends are kept.
    for (const std::string& text : {std::string("-v zarvox --help"), std::string("  leading and trailing  "), big}) {
        ASSERT_TRUE(speak({{"text", text}}).starts_with("ok:"));
        auto [args, input] = seen();
        EXPECT_EQ(input.size(), text.size());
        // Compared as a boolean, so a mismatch does not print both long texts; the size check
        // above tells whether something was cut off.
        EXPECT_TRUE(input == text);
        // Nothing of the text is on the command line.
        EXPECT_EQ(args, (Args{"-s", "200", "--stdin"}));
    }
}

TEST_F(ReadAloud, VoiceChoice) {
    write_voices(
        "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
        " 5  en-gb           --/M      Daniel             gmw/daniel           (en 2)\n"
        " 5  en-us           --/M      Albert             gmw/albert\n"
        " 5  en_US           --/F      Samantha           gmw/samantha\n");
    // A given voice is passed as given; the list is not read.
    EXPECT_EQ(speak({{"text", "a"}, {"voice", "Klaus"}, {"language", "EN-us"}}),
              R"(ok:{"provider":"espeak-ng","language":"EN-us","voice":"Klaus"})");
    EXPECT_EQ(seen().first, (Args{"-s", "200", "-v", "Klaus", "--stdin"}));
    // Has to stand before the choice by language, which leaves the mark for the rest of the test.
    EXPECT_FALSE(voice_list_read());

    // By language: Samantha 150, Daniel 105, Albert 20.
    EXPECT_EQ(speak({{"text", "a"}, {"language", "EN-us"}}),
              R"(ok:{"provider":"espeak-ng","language":"EN-us","voice":"gmw/samantha"})");
    // The value passed to -v comes from the File column, not from VoiceName.
    EXPECT_EQ(seen().first, (Args{"-s", "200", "-v", "gmw/samantha", "--stdin"}));
    EXPECT_TRUE(voice_list_read());

    // A blank voice chooses by language; with no match nothing is passed and
    // the answer repeats the voice as sent.
    EXPECT_EQ(speak({{"text", "a"}, {"voice", "  "}, {"language", "pt-BR"}}),
              R"(ok:{"provider":"espeak-ng","language":"pt-BR","voice":"  "})");
    // Portuguese is not in the list, and the blank voice is not passed on either, so the program
    // is left to its own default.
    EXPECT_EQ(seen().first, (Args{"-s", "200", "--stdin"}));
    EXPECT_EQ(speak({{"text", "a"}, {"language", "xx"}}),
              R"(ok:{"provider":"espeak-ng","language":"xx","voice":null})");
}

TEST(VoiceScore, WorkedExamples) {
    using folivane_lib::read_aloud::choose_voice;
    // Each entry is name, locale and file, and the checks look at the file. The locales have
    // underscores while the requests have hyphens, so matching depends on normalising.
    const std::vector<Voice> voices = {
        {"Eddy (Portuguese)", "pt_BR", "eddy-br"},
        {"Joana", "pt_PT", "joana"},
        {"Xander", "nl_NL", "xander"},
        {"Claire", "nl_NL", "claire"},
        {"First", "de_DE", "first"},
        {"Second", "de_DE", "second"},
    };
    EXPECT_EQ(choose_voice(voices, "pt-BR")->file, "eddy-br");
    // With only the voice from Portugal to choose from, the shared language is enough although the
    // region differs.
    EXPECT_EQ(choose_voice({voices[1]}, "pt-br")->file, "joana");
    EXPECT_EQ(choose_voice(voices, "nl")->file, "xander");
    EXPECT_EQ(choose_voice(voices, " DE-de ")->file, "first");  // equal totals: the earlier line
    // A voice in another language is never taken as a last resort: with no French entry the result
    // is empty.
    EXPECT_FALSE(choose_voice(voices, "fr-FR").has_value());
    // Trims the ends, lowers the case and turns the hyphen into an underscore.
    EXPECT_EQ(folivane_lib::read_aloud::normalize_language(" en-US "), "en_us");
}

TEST_F(ReadAloud, PauseResumeStop) {
    EXPECT_EQ(call("native_tts_pause"), "ok:null");  // nothing speaking
    ASSERT_TRUE(speak({{"text", "Hallo wereld"}}).starts_with("ok:"));
    // Kept in a variable, because the slot is empty after the stop and child_pid() would then give
    // 0.
    const pid_t pid = child_pid();
    wait_done(pid);
    EXPECT_EQ(call("native_tts_pause"), "ok:null");
    EXPECT_EQ(settled_state(pid, is_stopped), "T");
    EXPECT_EQ(call("native_tts_resume"), "ok:null");
    EXPECT_TRUE(is_running(settled_state(pid, is_running)));
    EXPECT_EQ(call("native_tts_stop"), "ok:null");
    // Read once with no waiting, so the stop command must have collected the child before it
    // answered.
    EXPECT_EQ(process_state(pid), "");  // reaped: no zombie left
    EXPECT_EQ(call("native_tts_stop"), "ok:null");
    EXPECT_EQ(child_pid(), 0);
}

TEST_F(ReadAloud, SpeakingAgainEndsThePausedChildAndBlankTextKeepsTheRunningOne) {
    ASSERT_TRUE(speak({{"text", "een"}}).starts_with("ok:"));
    const pid_t first = child_pid();
    wait_done(first);
    // The first child is left stopped on purpose: a stopped process does not act on an ordinary
    // termination signal until it is continued, so replacing it is the harder case.
    EXPECT_EQ(call("native_tts_pause"), "ok:null");
    EXPECT_EQ(settled_state(first, is_stopped), "T");
    ASSERT_TRUE(speak({{"text", "twee"}}).starts_with("ok:"));
    const pid_t second = child_pid();
    EXPECT_NE(second, first);
    // Again without polling: the old child has to be gone by the time the second speak answers.
    EXPECT_EQ(process_state(first), "");
    EXPECT_EQ(seen().second, "twee");

    EXPECT_EQ(speak({{"text", "   "}}), R"(err:"There is no text to read aloud.")");
    // Blank text must be refused before the current child is touched, or a bad request would cut
    // off speech that is under way.
    EXPECT_EQ(child_pid(), second);
    EXPECT_TRUE(is_running(process_state(second)));
}

TEST_F(ReadAloud, RefusedSignalsNameTheirOption) {
    // A process id no process has (above any pid_max): kill(2) fails.
    {
        // The braces release the slot's lock before the commands below, which need the same slot.
        auto slot = state->read_aloud.lock();
        ASSERT_TRUE(slot.has_value());
        **slot = std::make_shared<folivane_lib::read_aloud::SpeechChild>(0x7ffffffe);
    }
    // Both answers open with the same words; the signal option at the end tells a refused pause
    // from a refused resume.
    EXPECT_EQ(call("native_tts_pause"), R"(err:"Could not pause read aloud: the process refused signal -STOP.")");
    EXPECT_EQ(call("native_tts_resume"), R"(err:"Could not pause read aloud: the process refused signal -CONT.")");
    EXPECT_EQ(child_pid(), 0x7ffffffe);  // stays in the slot
    // Stopping succeeds even though no process with that id exists to receive a signal.
    EXPECT_EQ(call("native_tts_stop"), "ok:null");
}

TEST_F(ReadAloud, ProgramMissing) {
    ::setenv("PATH", (scratch.path() / "empty").c_str(), 1);
    // PATH now holds just a folder that was never created, so neither the fake nor an installed
    // program can be found. The raw string needs its own delimiter, as the message itself ends in
    // a bracket and a quote.
    EXPECT_EQ(speak({{"text", "x"}}), R"x(err:"Could not start read aloud: No such file or directory (os error 2)")x");
    EXPECT_EQ(child_pid(), 0);
    // Bad payloads are refused with the reader's wording.
    const std::string missing = call("native_tts_speak", R"({"payload":{"rate":1}})");
    EXPECT_NE(missing.find("missing field `text`"), std::string::npos) << missing;
}

// The installed espeak-ng: its voice list parses and Dutch finds a Dutch
// voice whose File column espeak-ng accepts with -v.
TEST(RealEspeak, VoiceListParsesAndDutchIsFound) {
    // Looks at a fixed path, not PATH, so a machine without the program skips this test.
    if (::access("/usr/bin/espeak-ng", X_OK) != 0) GTEST_SKIP() << "espeak-ng is not installed";
    FILE* pipe = ::popen("/usr/bin/espeak-ng --voices", "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    // Appends exactly the bytes read, since fread does not end the buffer with a zero; a count of
    // 0 ends the loop.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ASSERT_EQ(::pclose(pipe), 0);
    std::size_t lines = 0;
    for (char c : out) lines += c == '\n';
    const auto voices = folivane_lib::read_aloud::parse_voice_list(out);
    // Counts line breaks, so with the header and 100 voices there are 101, and 100 entries are
    // expected.
    EXPECT_EQ(voices.size(), lines - 1);  // every line but the header
    for (const Voice& v : voices) {
        EXPECT_FALSE(v.name.empty());
        EXPECT_FALSE(v.locale.empty());
        EXPECT_FALSE(v.file.empty());
    }
    auto dutch = folivane_lib::read_aloud::choose_voice(voices, "nl-NL");
    ASSERT_TRUE(dutch.has_value());
    EXPECT_EQ(folivane_lib::read_aloud::normalize_language(dutch->locale).substr(0, 2), "nl");
    // The single quotes keep the shell from splitting a file name, and -q makes the run silent, so
    // only the exit code tells whether the voice was accepted.
    const std::string run = fmt::format("/usr/bin/espeak-ng -q -v '{}' test", dutch->file);
    EXPECT_EQ(std::system(run.c_str()), 0) << run;
}

}  // namespace

}  // namespace read_aloud_test
