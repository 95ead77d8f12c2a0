// Read-aloud: one utterance at a time, spoken by an `espeak-ng` child
// process that the front end can pause (SIGSTOP), resume (SIGCONT) and stop
// (SIGKILL). The child lives in the read-aloud slot of `AppState`.
//
// The text reaches the child on its standard input, written by a short-lived
// writer thread: as a command-line argument every local user could read it
// in /proc/<pid>/cmdline, and a long text would not even start.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_lib/records/arg_records.hpp"

namespace folivane_lib::read_aloud {

// The speech program, found through PATH.
inline constexpr const char* SPEECH_PROGRAM = "espeak-ng";
inline constexpr std::string_view PROVIDER = "espeak-ng";

// A started speech child. It is reaped only by `kill_and_reap`; a handle
// dropped without it leaves the process alone.
class SpeechChild {
public:
    explicit SpeechChild(pid_t pid) : pid_(pid) {}
    SpeechChild(const SpeechChild&) = delete;
    SpeechChild& operator=(const SpeechChild&) = delete;

    pid_t pid() const { return pid_; }
    // SIGKILL, then waits until the process has ended; errors are ignored.
    void kill_and_reap();
    // Waits until the process ends by itself.
    void wait();

private:
    pid_t pid_;
    bool reaped_ = false;
};

// One voice of `espeak-ng --voices`.
struct Voice {
    std::string name;    // the VoiceName column
    std::string locale;  // the Language column
    std::string file;    // the File column: what `-v` accepts for every voice
};

// Trimmed, "-" replaced by "_", lower case: "en-US" gives "en_us".
std::string normalize_language(std::string_view text);

// 200 words per minute times the rate (absent: 1) held to 0.5 … 2.0,
// rounded half away from zero.
int words_per_minute(std::optional<float> rate);

// The voice lines of `espeak-ng --voices` output: the header and lines that
// do not have the five leading columns are skipped.
std::vector<Voice> parse_voice_list(std::string_view output);

// The best voice for the language (which must have a non-empty normal form),
// none when no voice's locale shares its language part.
std::optional<Voice> choose_voice(const std::vector<Voice>& voices, std::string_view language);

// "native_tts_speak": ends the current utterance and starts the new one.
std::expected<commands::NativeTtsResult, std::string> speak(AppState& state, const commands::NativeTtsRequest& request);

// Sends SIGSTOP or SIGCONT to the child in the slot; nothing when empty.
// `option` is the text the refusal names: "-STOP" or "-CONT".
std::expected<void, std::string> signal_tts_child(AppState& state, int signal, std::string_view option);

// "native_tts_stop": kills and reaps the child in the slot.
std::expected<void, std::string> stop(AppState& state);

// Waits until the child in the slot has finished speaking, then reaps it
// (for short-lived programs that must not end in the middle of a sentence).
void wait_for_speech(AppState& state);

}  // namespace folivane_lib::read_aloud
