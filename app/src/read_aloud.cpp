/*
 * Reads text aloud by running a speech program as a child process and feeding it the text through
 * a pipe. speak ends the previous child, picks a voice, starts the new child and puts it into the
 * slot of the application state; signal_tts_child, stop and wait_for_speech then act on what that
 * slot holds. The slot is reached under its lock, and a child is taken out of it before it is
 * reaped. A voice is found by scoring the program's own voice list against the requested language.
 */
#include "folivane_lib/read_aloud.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "folivane_lib/security.hpp"

// Passed to both spawn calls, so that the children inherit the application's environment.
extern char** environ;

namespace folivane_lib::read_aloud {

namespace {

using commands::NativeTtsRequest;
using commands::NativeTtsResult;

std::string os_error_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

// White space as Unicode defines it, for the UTF-8 text around a value.
bool white_space_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Stands for a one-byte match and for no match alike; only the table below sets a longer
    // length.
    len = 1;
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return true;
    static constexpr std::array<std::string_view, 19> wide = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (std::string_view w : wide) {
        // substr shortens itself at the end of the text, so a sequence that is cut off compares
        // unequal and nothing is read past the end.
        if (s.substr(i, w.size()) == w) {
            len = w.size();
            return true;
        }
    }
    return false;
}

// Finds both ends in forward walks: end moves behind each character that is not white space, so
// trailing white space is left out and inner white space stays. For " a b  " start is 1 and end is
// 4, which gives "a b"; a text of white space alone gives an empty view. The result points into
// the argument and must not outlive its text.
std::string_view trim(std::string_view s) {
    std::size_t start = 0, len = 0;
    while (start < s.size() && white_space_at(s, start, len)) start += len;
    std::size_t end = start;
    for (std::size_t i = start; i < s.size();) {
        const bool white = white_space_at(s, i, len);
        // Continuation bytes never start white space; step over a character.
        std::size_t step = len;
        if (!white) {
            step = 1;
            while (i + step < s.size() && (static_cast<unsigned char>(s[i + step]) & 0xC0) == 0x80) ++step;
        }
        i += step;
        if (!white) end = i;
    }
    return s.substr(start, end - start);
}

// Changes A to Z only and ignores the locale, so the bytes of other UTF-8 characters pass
// unchanged.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "en_us" gives "en"; without an underscore find returns npos and the whole text is the part.
std::string_view language_part(std::string_view normal) { return normal.substr(0, normal.find('_')); }

// Looked for inside a lower-cased name, so the entries have to be lower case themselves.
constexpr std::array<std::string_view, 17> NOVELTY_VOICES = {
    "albert", "bad news", "bahh",  "bells",     "boing",    "bubbles", "cellos", "good news", "jester",
    "junior", "organ",    "ralph", "superstar", "trinoids", "whisper", "wobble", "zarvox"};

// The order is a ranking, as name_adjustment takes off one point per place. These entries must be
// lower case too.
std::vector<std::string_view> preferred_voices(std::string_view part) {
    if (part == "en") return {"samantha", "eddy", "flo", "shelley", "reed", "daniel", "karen", "moira", "kathy"};
    if (part == "nl") return {"xander", "claire", "ellen"};
    if (part == "de") return {"anna", "eddy", "flo", "shelley", "reed"};
    if (part == "fr") return {"amelie", "thomas", "eddy", "flo", "shelley"};
    if (part == "es") return {"monica", "paulina", "eddy", "flo", "shelley"};
    return {"eddy", "flo", "shelley", "reed"};
}

// Novelty names are tested first, so a name that holds both kinds of entry still gets -80.
// Otherwise the place in the preferred list counts: for "en", "Samantha" gives 50 and "Daniel" at
// index 5 gives 45. A name in neither list gives 0.
int name_adjustment(std::string_view name, std::string_view part) {
    const std::string lower = ascii_lower(name);
    for (std::string_view novelty : NOVELTY_VOICES) {
        if (lower.find(novelty) != std::string::npos) return -80;
    }
    const auto preferred = preferred_voices(part);
    for (std::size_t i = 0; i < preferred.size(); ++i) {
        if (lower.find(preferred[i]) != std::string::npos) return 50 - static_cast<int>(i);
    }
    return 0;
}

// Frees the spawn actions on each way out of the functions below, the early return after a failed
// spawn included.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

// `espeak-ng --voices`, its standard output read whole; none when it cannot
// run. Its exit status does not matter.
std::optional<std::string> read_voice_list() {
    int out[2];
    // O_CLOEXEC closes both pipe ends in the child. The duplicate made on descriptor 1 does not
    // carry the flag, so that one stays open as its standard output.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    FileActions fa;
    posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.actions, out[1], 1);
    char arg0[] = "espeak-ng";
    char arg1[] = "--voices";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, SPEECH_PROGRAM, &fa.actions, nullptr, argv, environ);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    std::array<char, 8192> buffer;
    // End of file comes only when no process holds the writing end any more, which is why the
    // parent closes its own copy before this loop.
    for (;;) {
        const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // Without this wait the ended child would stay behind as a zombie.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return security::lossy_utf8(text);
}

// Writes the whole text to the child's standard input and closes it. A
// child killed meanwhile makes the write fail with EPIPE: SIGPIPE is blocked
// on this thread so that it cannot end the application, and the signal
// left pending for this thread goes with it.
void write_text(int fd, std::string text) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // The old mask is not put back, so this function needs a thread of its own, as start_speech
    // gives it.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::size_t done = 0;
    while (done < text.size()) {
        // A pipe has limited room and may take a long text in parts, hence the running count in
        // done.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const timespec no_wait{0, 0};
    // With a timeout of zero this collects a SIGPIPE that is already pending and returns at once
    // when there is none.
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
    }
}

// Starts `espeak-ng -s WPM [-v VOICE] --stdin` with the text on its standard
// input; standard output and error are the application's.
std::expected<std::shared_ptr<SpeechChild>, int> start_speech(int wpm, const std::optional<std::string>& voice,
                                                              std::string text) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(errno);
    FileActions fa;
    posix_spawn_file_actions_adddup2(&fa.actions, in[0], 0);
    std::vector<std::string> args = {SPEECH_PROGRAM, "-s", std::to_string(wpm)};
    if (voice) {
        args.push_back("-v");
        args.push_back(*voice);
    }
    args.push_back("--stdin");
    // The pointers lead into the strings of args, so args has to be complete before they are
    // taken: a later push_back could move the strings.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, so spawned itself is what
    // the caller gets.
    const int spawned = posix_spawnp(&pid, SPEECH_PROGRAM, &fa.actions, nullptr, argv.data(), environ);
    ::close(in[0]);
    if (spawned != 0) {
        ::close(in[1]);
        return std::unexpected(spawned);
    }
    auto child = std::make_shared<SpeechChild>(pid);
    try {
        // Written from a second thread, because a text larger than the pipe would block speak
        // until the child had read enough of it. The thread takes over the descriptor and closes
        // it, which is how the child learns that the text has ended.
        std::thread(write_text, in[1], std::move(text)).detach();
    } catch (const std::system_error&) {
        // No writer: the child reads an empty text and ends.
        ::close(in[1]);
    }
    return child;
}

std::string poisoned() { return std::string(POISONED_LOCK_TEXT); }

}  // namespace

void SpeechChild::kill_and_reap() {
    // After reaping, the process id may belong to another process, so it must be neither signalled
    // nor waited for again.
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    // SIGKILL ends a paused process too, so this wait does not hang on a child that was stopped by
    // a signal.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

// Blocks until the child ends by itself; a child that is paused keeps the caller waiting.
void SpeechChild::wait() {
    if (reaped_) return;
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

// " en-US " becomes "en_us", so both separators and any letter case compare equal.
std::string normalize_language(std::string_view text) {
    std::string out(trim(text));
    for (char& c : out) {
        if (c == '-') c = '_';
    }
    return ascii_lower(out);
}

int words_per_minute(std::optional<float> rate) {
    // A rate of 1.5 gives 300 words a minute and a missing rate 200; rates below 0.5 or above 2
    // end at 100 and 400.
    const double r = std::clamp(static_cast<double>(rate.value_or(1.0f)), 0.5, 2.0);
    return static_cast<int>(std::round(r * 200.0));
}

// Splits each line at blanks and keeps three of its first five columns. From "5 nl --/M Dutch
// gmw/nl" come "Dutch", "nl" and "gmw/nl", in the order in which Voice takes them.
std::vector<Voice> parse_voice_list(std::string_view output) {
    std::vector<Voice> voices;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        // The last line may lack its line feed; pos then moves past the size and ends the loop.
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(pos, end - pos);
        pos = end + 1;
        // Columns: Pty, Language, Age/Gender, VoiceName, File, Other languages.
        std::vector<std::string_view> columns;
        std::size_t i = 0;
        while (columns.size() < 5) {
            i = line.find_first_not_of(" \t\r", i);
            if (i == std::string_view::npos) break;
            std::size_t j = line.find_first_of(" \t\r", i);
            if (j == std::string_view::npos) j = line.size();
            columns.push_back(line.substr(i, j - i));
            i = j;
        }
        if (columns.size() < 5) continue;
        // The header line has a word where the priority stands.
        if (columns[0].find_first_not_of("0123456789") != std::string_view::npos) continue;
        voices.push_back(Voice{std::string(columns[3]), std::string(columns[1]), std::string(columns[4])});
    }
    return voices;
}

// An exact locale is worth 100 and a shared language part 60, before the name adjustment. The
// adjustment can outweigh the match: for "en_us", a Samantha of "en_gb" reaches 60 + 50 = 110 and
// beats an unlisted "en_us" voice at 100. On a tie the voice listed first stays. The result is
// empty when no voice shares the language.
std::optional<Voice> choose_voice(const std::vector<Voice>& voices, std::string_view language) {
    const std::string wanted = normalize_language(language);
    const std::string_view wanted_part = language_part(wanted);
    std::optional<Voice> best;
    int best_total = 0;
    for (const Voice& voice : voices) {
        const std::string locale = normalize_language(voice.locale);
        int base = 0;
        if (locale == wanted) {
            base = 100;
        } else if (language_part(locale) == wanted_part) {
            base = 60;
        } else {
            continue;
        }
        const int total = base + name_adjustment(voice.name, wanted_part);
        // The test for an empty best is needed because totals can be negative: a novelty voice
        // with only the language in common has 60 - 80 = -20, yet is taken when there is no other.
        if (!best || total > best_total) {
            best = voice;
            best_total = total;
        }
    }
    return best;
}

std::expected<NativeTtsResult, std::string> speak(AppState& state, const NativeTtsRequest& request) {
    // Checked before the slot is touched, so a blank request leaves running speech alone.
    if (trim(request.text).empty()) return std::unexpected(std::string("There is no text to read aloud."));
    {
        // This lock ends with its block, so listing the voices and starting the child below do not
        // hold up a stop.
        auto slot = state.read_aloud.lock();
        if (!slot) return std::unexpected(poisoned());
        if (auto old = std::exchange(**slot, nullptr)) old->kill_and_reap();
    }

    std::optional<std::string> voice;
    // A voice named in the request wins over its language; a blank one counts as not given.
    if (request.voice && !trim(*request.voice).empty()) {
        voice = *request.voice;
    } else if (request.language && !normalize_language(*request.language).empty()) {
        // When the list cannot be read or has no match, voice stays empty and the program is
        // started without -v.
        if (auto list = read_voice_list()) {
            // The File column: espeak-ng takes it for every voice, while a
            // VoiceName with several words ("English_(America)") is refused.
            if (auto chosen = choose_voice(parse_voice_list(*list), *request.language)) voice = chosen->file;
        }
    }

    auto child = start_speech(words_per_minute(request.rate), voice, request.text);
    if (!child) return std::unexpected("Could not start read aloud: " + os_error_text(child.error()));

    auto slot = state.read_aloud.lock();
    if (!slot) return std::unexpected(poisoned());
    **slot = std::move(*child);
    slot->release();

    NativeTtsResult result;
    result.provider = std::string(PROVIDER);
    result.language = request.language;
    // A voice chosen by language is reported by its file name, the same text that was passed to
    // the program.
    result.voice = voice ? voice : request.voice;
    return result;
}

std::expected<void, std::string> signal_tts_child(AppState& state, int signal, std::string_view option) {
    auto slot = state.read_aloud.lock();
    if (!slot) return std::unexpected(poisoned());
    // A reference into the slot, good only while the lock is held.
    const std::shared_ptr<SpeechChild>& child = **slot;
    // With nothing being spoken there is nothing to signal, which counts as success.
    if (!child) return {};
    // The child is not reaped until it leaves the slot, so its process id
    // cannot have been given to another process meanwhile.
    if (::kill(child->pid(), signal) != 0) {
        return std::unexpected(fmt::format("Could not pause read aloud: the process refused signal {}.", option));
    }
    // Also reached when the child has finished but is not yet reaped: as a zombie it still accepts
    // signals.
    return {};
}

std::expected<void, std::string> stop(AppState& state) {
    auto slot = state.read_aloud.lock();
    if (!slot) return std::unexpected(poisoned());
    if (auto child = std::exchange(**slot, nullptr)) child->kill_and_reap();
    return {};
}

// Takes the child out under the lock but waits outside it, so that speak and stop are not blocked
// for the length of the speech. From then on the slot is empty, and stop or a signal no longer
// reaches this child.
void wait_for_speech(AppState& state) {
    std::shared_ptr<SpeechChild> child;
    {
        auto slot = state.read_aloud.lock();
        if (!slot) return;
        child = std::exchange(**slot, nullptr);
    }
    if (child) child->wait();
}

}  // namespace folivane_lib::read_aloud
