#include "folivane_translate/apertium.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "utf8.hpp"

namespace folivane_translate::apertium {

namespace {

// The languages of Debian's Apertium pairs: the three-letter code Apertium's
// newer pairs use, the two-letter one of its older pairs (empty where there
// is none), and other spellings callers use for the same language.
struct Language {
    std::string_view three;
    std::string_view two;
    std::array<std::string_view, 2> aliases;
};

constexpr std::array<Language, 38> LANGUAGES = {{
    {"afr", "af", {}},
    {"arg", "an", {}},
    {"ast", "", {}},
    {"bel", "be", {}},
    {"bre", "br", {}},
    {"bul", "bg", {}},
    {"cat", "ca", {}},
    {"dan", "da", {}},
    {"eng", "en", {}},
    {"epo", "eo", {}},
    {"eus", "eu", {"baq"}},
    {"fra", "fr", {"fre"}},
    {"frp", "", {}},
    {"glg", "gl", {}},
    {"hbs", "sh", {}},
    {"hin", "hi", {}},
    {"ind", "id", {}},
    {"isl", "is", {"ice"}},
    {"ita", "it", {}},
    {"mkd", "mk", {"mac"}},
    {"nld", "nl", {"dut"}},
    {"nno", "nn", {}},
    {"nob", "nb", {}},
    {"nor", "no", {}},
    {"oci", "oc", {}},
    {"pol", "pl", {}},
    {"por", "pt", {}},
    {"ron", "ro", {"rum"}},
    {"rus", "ru", {}},
    {"slv", "sl", {}},
    {"spa", "es", {}},
    {"srd", "sc", {}},
    {"swe", "sv", {}},
    {"szl", "", {}},
    {"ukr", "uk", {}},
    {"urd", "ur", {}},
    {"zlm", "ms", {"msa", "zsm"}},
    {"deu", "de", {"ger"}},
}};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_lower(x) == to_lower(y); });
}

// A language identifier as this service reads it: a language code,
// optionally followed by "-" or "_" and a region (two letters or three
// digits). Anything else names no language.
struct Identifier {
    const Language* language = nullptr;
    std::string region;  // upper case; empty when none was given
};

std::optional<Identifier> parse_identifier(std::string_view id) {
    const auto cut = id.find_first_of("-_");
    const std::string_view code = id.substr(0, cut);
    if (code.size() < 2 || code.size() > 3 || !std::all_of(code.begin(), code.end(), is_alpha)) return std::nullopt;
    Identifier parsed;
    if (cut != std::string_view::npos) {
        const std::string_view region = id.substr(cut + 1);
        const bool letters = region.size() == 2 && std::all_of(region.begin(), region.end(), is_alpha);
        const bool digits = region.size() == 3 && std::all_of(region.begin(), region.end(), is_digit);
        if (!letters && !digits) return std::nullopt;
        for (char c : region) parsed.region += to_upper(c);
    }
    for (const auto& language : LANGUAGES) {
        const bool named = equals_ignoring_case(code, language.three) ||
                           (!language.two.empty() && equals_ignoring_case(code, language.two)) ||
                           std::any_of(language.aliases.begin(), language.aliases.end(),
                                       [&](std::string_view a) { return !a.empty() && equals_ignoring_case(code, a); });
        if (named) {
            parsed.language = &language;
            return parsed;
        }
    }
    return std::nullopt;
}

bool is_direction_name(std::string_view name) {
    return !name.empty() && name.front() != '-' && std::all_of(name.begin(), name.end(), [](char c) {
        return is_alpha(c) || is_digit(c) || c == '-' || c == '_';
    });
}

std::string joined(std::span<const std::string> names) {
    if (names.empty()) return "none";
    return fmt::format("{}", fmt::join(names, ", "));
}

// A pipe whose two ends close on exec (the child gets its ends by dup2,
// which clears the flag on the copy) and with the scope.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        read = fds[0];
        write = fds[1];
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// While writing into the child's input, a child that has stopped reading
// must give EPIPE, not kill the helper: SIGPIPE is blocked on this thread
// for the scope and a pending one taken away before the mask is restored.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;
    ~SigpipeBlocked() {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipe_;
    sigset_t old_;
};

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Kills the child and everything it started (its own process group) and
// reaps it.
void kill_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Not UTF-8 stderr must not break the JSON answer: such bytes become "?".
std::string first_line(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::string line;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::string_view before = rest;
        if (utf8::next(rest)) {
            line.append(before.substr(0, before.size() - rest.size()));
        } else {
            line += '?';
        }
    }
    return line;
}

class Session : public TranslationSession {
public:
    Session(const Settings& settings, std::optional<std::string> direction, std::string unavailable)
        : settings_(settings), direction_(std::move(direction)), unavailable_(std::move(unavailable)) {}

    std::expected<std::string, std::string> translate(std::string_view text) override {
        if (!direction_) return std::unexpected(unavailable_);
        return run_translator(settings_, *direction_, text);
    }

private:
    Settings settings_;
    std::optional<std::string> direction_;
    std::string unavailable_;
};

}  // namespace

std::vector<std::string> installed_directions(const std::filesystem::path& modes_folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(modes_folder, error), end; !error && it != end; it.increment(error)) {
        const std::string file = it->path().filename().string();
        constexpr std::string_view suffix = ".mode";
        if (file.size() <= suffix.size() || !file.ends_with(suffix)) continue;
        std::string name = file.substr(0, file.size() - suffix.size());
        if (is_direction_name(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> resolve_direction(std::string_view source, std::string_view target,
                                             std::span<const std::string> installed) {
    const auto from = parse_identifier(source);
    const auto to = parse_identifier(target);
    if (!from || !to) return std::nullopt;
    const auto is_installed = [&](const std::string& name) {
        return std::find(installed.begin(), installed.end(), name) != installed.end();
    };
    const auto forms = [](const Language& language) {
        std::vector<std::string_view> codes{language.three};
        if (!language.two.empty()) codes.push_back(language.two);
        return codes;
    };
    const auto source_forms = forms(*from->language);
    const auto target_forms = forms(*to->language);
    // Three-letter pairs first, then two-letter ones, then the mixed forms
    // of pairs with one language that has no two-letter code.
    std::vector<std::string> candidates;
    for (std::size_t i = 0; i < source_forms.size(); ++i) {
        if (i < target_forms.size()) candidates.push_back(fmt::format("{}-{}", source_forms[i], target_forms[i]));
    }
    for (const auto s : source_forms) {
        for (const auto t : target_forms) candidates.push_back(fmt::format("{}-{}", s, t));
    }
    for (const auto& pair : candidates) {
        if (!to->region.empty() && is_installed(pair + "_" + to->region)) return pair + "_" + to->region;
        if (is_installed(pair)) return pair;
    }
    return std::nullopt;
}

std::size_t output_cap(std::size_t text_size) { return 16 * text_size + (std::size_t{1} << 20); }

std::expected<std::string, std::string> run_translator(const Settings& settings, const std::string& direction,
                                                       std::string_view text) {
    const std::string program = settings.program.string();
    // Nothing of the caller's environment reaches the translator: the
    // apertium script takes its program and data folders from variables.
    std::array<const char*, 3> environment{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", nullptr};
    std::array<const char*, 6> arguments{program.c_str(), "-u", "-f", "txt", direction.c_str(), nullptr};

    Pipe input, output, errors;
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, input.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, errors.write, STDERR_FILENO);
    // A process group of its own, so a timeout kills the whole pipeline the
    // script starts; default signal handling and an empty mask whatever the
    // helper has blocked.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                      const_cast<char* const*>(arguments.data()), const_cast<char* const*>(environment.data()));
    if (spawned != 0) {
        return std::unexpected(fmt::format("The translator could not be started: {}", std::strerror(spawned)));
    }
    input.close_read();
    output.close_write();
    errors.close_write();
    set_nonblocking(input.write);
    set_nonblocking(output.read);
    set_nonblocking(errors.read);
    // The child's exit as a descriptor poll can wait on (glibc 2.36 declares
    // pidfd_open without C linkage, so through the system call itself).
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    SigpipeBlocked sigpipe;
    const auto deadline = std::chrono::steady_clock::now() + settings.time_limit;
    const std::size_t cap = output_cap(text.size());
    constexpr std::size_t STDERR_KEPT = 4096;
    std::string answer, complaint;
    std::string_view unwritten = text;
    if (unwritten.empty()) input.close_write();
    bool running = true;
    int status = 0;
    std::array<char, 65536> buffer;

    while (output.read >= 0 || errors.read >= 0 || running) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill_and_reap(pid);
            if (exited >= 0) ::close(exited);
            return std::unexpected(
                fmt::format("The translator gave no answer within {} s", settings.time_limit.count()));
        }
        std::array<pollfd, 4> fds{};
        nfds_t n = 0;
        const auto watch = [&](int fd, short events) {
            if (fd >= 0) fds[n++] = pollfd{fd, events, 0};
        };
        watch(input.write, POLLOUT);
        watch(output.read, POLLIN);
        watch(errors.read, POLLIN);
        if (running && exited >= 0) watch(exited, POLLIN);
        // Without a process descriptor the exit is polled for in short steps.
        const int wait_ms = (running && exited < 0) ? std::min<int>(10, left.count()) : static_cast<int>(left.count());
        if (::poll(fds.data(), n, wait_ms) < 0 && errno != EINTR) {
            const int error = errno;
            kill_and_reap(pid);
            if (exited >= 0) ::close(exited);
            return std::unexpected(fmt::format("The translator could not be read: {}", std::strerror(error)));
        }

        if (input.write >= 0) {
            const ssize_t w = ::write(input.write, unwritten.data(), std::min<std::size_t>(unwritten.size(), 65536));
            if (w > 0) unwritten.remove_prefix(static_cast<std::size_t>(w));
            // Whole text written, or the child closed its input: either way
            // it sees the end of the text now.
            if (unwritten.empty() || (w < 0 && errno != EAGAIN && errno != EINTR)) input.close_write();
        }
        if (output.read >= 0) {
            const ssize_t r = ::read(output.read, buffer.data(), buffer.size());
            if (r > 0) {
                if (answer.size() + static_cast<std::size_t>(r) > cap) {
                    kill_and_reap(pid);
                    if (exited >= 0) ::close(exited);
                    return std::unexpected(fmt::format("The translator's answer is longer than {} bytes", cap));
                }
                answer.append(buffer.data(), static_cast<std::size_t>(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                output.close_read();
            }
        }
        if (errors.read >= 0) {
            const ssize_t r = ::read(errors.read, buffer.data(), buffer.size());
            if (r > 0) {
                // Only the first line is reported; the rest is drained so the
                // child never blocks on a full pipe.
                complaint.append(buffer.data(), std::min(static_cast<std::size_t>(r),
                                                         STDERR_KEPT - std::min(STDERR_KEPT, complaint.size())));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                errors.close_read();
            }
        }
        if (running) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid || (done < 0 && errno == ECHILD)) running = false;
        }
    }
    if (exited >= 0) ::close(exited);

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string reason = WIFSIGNALED(status) ? fmt::format("signal {}", WTERMSIG(status))
                                                       : fmt::format("exit status {}", WEXITSTATUS(status));
        const std::string line = first_line(complaint);
        if (line.empty()) return std::unexpected(fmt::format("The translator failed ({})", reason));
        return std::unexpected(fmt::format("The translator failed ({}): {}", reason, line));
    }
    if (!utf8::is_valid(answer)) return std::unexpected(std::string("The translator's answer is not UTF-8"));
    return answer;
}

std::unique_ptr<TranslationSession> Factory::open(std::string_view source_language, std::string_view target_language) {
    const auto installed = installed_directions(settings_.modes_folder);
    auto direction = resolve_direction(source_language, target_language, installed);
    std::string unavailable;
    if (!direction) {
        unavailable = fmt::format("No offline translation from '{}' to '{}' is installed (installed directions: {})",
                                  source_language, target_language, joined(installed));
    }
    return std::make_unique<Session>(settings_, std::move(direction), std::move(unavailable));
}

}  // namespace folivane_translate::apertium
