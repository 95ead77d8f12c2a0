#include "folivane_lib/telemetry.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/records/json_or_null.hpp"
#include "folivane_lib/task_runtime.hpp"

#ifndef FOLIVANE_WEB_DOMAIN
#define FOLIVANE_WEB_DOMAIN "folivane.app"
#endif

extern char** environ;

namespace folivane_lib::telemetry {

// ---- records --------------------------------------------------------------------

nlohmann::ordered_json PendingCrash::to_json() const {
    nlohmann::ordered_json j;
    j["message"] = message;
    j["stack"] = json_or_null(stack);
    return j;
}

std::optional<PendingCrash> read_crash_record(std::string_view line) {
    const auto j = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto message = j.find("message");
    if (message == j.end() || !message->is_string()) return std::nullopt;
    PendingCrash record{message->get<std::string>(), std::nullopt};
    if (auto stack = j.find("stack"); stack != j.end() && !stack->is_null()) {
        if (!stack->is_string()) return std::nullopt;
        record.stack = stack->get<std::string>();
    }
    return record;
}

std::vector<PendingCrash> collect_crash_records(std::string_view content) {
    std::vector<PendingCrash> records;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos) {
            if (auto record = read_crash_record(line)) records.push_back(std::move(*record));
        }
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    return records;
}

fs::path default_crash_log_path() {
    if (auto dir = app_dirs::state_dir()) return *dir / CRASH_LOG_NAME;
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return tmp / CRASH_LOG_NAME;
}

// ---- the hook ---------------------------------------------------------------------

namespace {

// Everything the signal path touches is set up at installation: fixed
// buffers, no allocation, no library loading.
char g_log_path[PATH_MAX];
char g_log_dir[PATH_MAX];
std::atomic<bool> g_installed{false};
std::atomic<bool> g_terminate_recorded{false};
std::terminate_handler g_old_terminate = nullptr;
std::mutex g_install_mutex;

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char* FATAL_NAMES[] = {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"};
struct sigaction g_old_actions[5];

constexpr std::size_t ALT_STACK_BYTES = 64 * 1024;

// Appends `len` bytes with one write, only when they fit under the file-size
// limit (a partial record would break the line; a write past the limit would
// raise SIGXFSZ and kill us before the default report). Async-signal-safe.
void append_record(const char* bytes, std::size_t len) {
    ::mkdir(g_log_dir, 0700);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(g_log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return;
        // A taker holds the lock while it reads a log it has moved aside;
        // wait a little for it, but never for ever.
        for (int i = 0; i < 200 && ::flock(fd, LOCK_SH | LOCK_NB) != 0; ++i) {
            struct timespec pause {
                0, 5'000'000
            };
            ::nanosleep(&pause, nullptr);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return;
        }
        if (st.st_nlink == 0) {
            // Taken and deleted while we waited: write to the fresh log.
            ::close(fd);
            continue;
        }
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            static_cast<rlim_t>(st.st_size) + len > limit.rlim_cur) {
            ::close(fd);
            return;
        }
        sigset_t xfsz, old;
        sigemptyset(&xfsz);
        sigaddset(&xfsz, SIGXFSZ);
        ::pthread_sigmask(SIG_BLOCK, &xfsz, &old);
        (void)!::write(fd, bytes, len);
        sigset_t pending;
        if (::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) && !sigismember(&old, SIGXFSZ)) {
            struct timespec zero {
                0, 0
            };
            ::sigtimedwait(&xfsz, nullptr, &zero);
        }
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        ::close(fd);
        return;
    }
}

// A fixed-size text builder for the signal path.
struct FixedText {
    char data[16384];
    std::size_t len = 0;
    void add(const char* s) {
        while (*s && len < sizeof data) data[len++] = *s++;
    }
    void add_hex(std::uintptr_t v) {
        char digits[2 + 2 * sizeof v];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v != 0);
        add("0x");
        while (n > 0 && len < sizeof data) data[len++] = digits[--n];
    }
    void add_dec(unsigned v) {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0 && len < sizeof data) data[len++] = digits[--n];
    }
};

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    int index = 0;
    while (index < 5 && FATAL_SIGNALS[index] != sig) ++index;
    if (index == 5) return;
    // abort() after a recorded terminate: that crash is on record already.
    if (!(sig == SIGABRT && g_terminate_recorded.load())) {
        static FixedText text;
        text.len = 0;
        text.add("{\"message\":\"fatal signal ");
        text.add(FATAL_NAMES[index]);
        text.add(" at ");
        // Only a fault has an address; a signal sent by a process has none.
        const bool fault = info != nullptr && info->si_code > 0;
        text.add_hex(fault ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
        text.add("\",\"stack\":\"");
        void* frames[64];
        const int n = ::backtrace(frames, 64);
        for (int i = 0; i < n; ++i) {
            if (i > 0) text.add("\\n");
            text.add("#");
            text.add_dec(static_cast<unsigned>(i));
            text.add(" ");
            text.add_hex(reinterpret_cast<std::uintptr_t>(frames[i]));
        }
        if (n <= 0) text.add("(no frames)");
        // Room for the closing is kept by cutting the frames if needed.
        if (text.len > sizeof text.data - 3) text.len = sizeof text.data - 3;
        text.add("\"}\n");
        append_record(text.data, text.len);
    }
    // Hand over to what was there before (the default action: the usual
    // report and death by this signal).
    ::sigaction(sig, &g_old_actions[index], nullptr);
    // A fault repeats when we return; a signal sent by a process does not.
    if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

std::string stack_text() {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    std::string out;
    char** symbols = n > 0 ? ::backtrace_symbols(frames, n) : nullptr;
    for (int i = 0; i < n; ++i) {
        if (i > 0) out += '\n';
        out += fmt::format("#{} {}", i, symbols ? symbols[i] : fmt::format("{}", frames[i]));
    }
    std::free(symbols);
    if (out.empty()) out = "(no frames)";
    return out;
}

void write_record(const PendingCrash& record) {
    std::string line = record.to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    line += '\n';
    append_record(line.data(), line.size());
}

void on_terminate() {
    std::string what = "without an active exception";
    if (std::current_exception()) what = task_runtime::current_exception_text();
    const std::string message = fmt::format("terminate called: {}", what);
    write_record(PendingCrash{message, stack_text()});
    g_terminate_recorded.store(true);
    if (g_old_terminate) g_old_terminate();
    std::abort();
}

void set_alt_stack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    // Kept for the thread's life; a few kilobytes per thread that asks.
    stack_t st{};
    st.ss_sp = new char[ALT_STACK_BYTES];
    st.ss_size = ALT_STACK_BYTES;
    st.ss_flags = 0;
    ::sigaltstack(&st, nullptr);
}

}  // namespace

void install_crash_hook(const fs::path& crash_log) {
    std::lock_guard lock(g_install_mutex);
    const std::string path = crash_log.string();
    const std::string dir = crash_log.parent_path().string();
    if (path.size() >= sizeof g_log_path || dir.size() >= sizeof g_log_dir) return;
    std::memcpy(g_log_path, path.c_str(), path.size() + 1);
    std::memcpy(g_log_dir, dir.c_str(), dir.size() + 1);
    if (!dir.empty()) (void)app_dirs::ensure_private_dir(dir);
    if (g_installed.load()) return;
    // Loads the unwinder now, so the signal path never loads a library.
    void* warm[4];
    (void)::backtrace(warm, 4);
    set_alt_stack();
    for (int i = 0; i < 5; ++i) {
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigaction(FATAL_SIGNALS[i], &action, &g_old_actions[i]);
    }
    g_old_terminate = std::set_terminate(on_terminate);
    g_installed.store(true);
}

bool crash_hook_installed() { return g_installed.load(); }

void record_exception(std::string_view where, std::string_view what) {
    if (!g_installed.load()) return;
    const std::string message = fmt::format("exception in {}: {}", where, what);
    write_record(PendingCrash{message, stack_text()});
}

void prepare_thread_for_crashes() { set_alt_stack(); }

void run_guarded(std::string_view where, const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        const std::string what = task_runtime::current_exception_text();
        record_exception(where, what);
        // The usual report, as for any failed thread.
        std::fputs(fmt::format("exception in {}: {}\n", where, what).c_str(), stderr);
    }
}

std::vector<PendingCrash> take_pending_crashes(const fs::path& crash_log, const std::function<void()>& after_move) {
    fs::path aside = crash_log;
    aside += ".taking";
    std::string text;
    auto read_all = [&text](int fd) {
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return n == 0;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    };
    // A log moved aside by a take that did not finish is read first.
    if (const int left = ::open(aside.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); left >= 0) {
        if (read_all(left)) text += '\n';
        ::close(left);
    }
    if (::rename(crash_log.c_str(), aside.c_str()) != 0) {
        if (text.empty()) return {};
    } else {
        if (after_move) after_move();
        const int fd = ::open(aside.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return collect_crash_records(text);
        // Writers that opened the log before the move finish first; later
        // ones see it deleted and write to a fresh log.
        ::flock(fd, LOCK_EX);
        const bool ok = read_all(fd);
        if (ok) ::unlink(aside.c_str());
        ::close(fd);
        if (!ok) return {};
        return collect_crash_records(text);
    }
    ::unlink(aside.c_str());
    return collect_crash_records(text);
}

// ---- external links -----------------------------------------------------------

std::string_view web_domain() { return FOLIVANE_WEB_DOMAIN; }

std::string refused_text() { return fmt::format("refused: only https {} URLs are allowed", web_domain()); }

std::expected<void, std::string> check_external_url(std::string_view url) {
    constexpr std::string_view SCHEME = "https://";
    if (!url.starts_with(SCHEME)) return std::unexpected(refused_text());
    for (char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        // Browsers read a backslash as a slash; control characters are never
        // part of an address we send.
        if (c == '\\' || c < 0x20 || c == 0x7f) return std::unexpected(refused_text());
    }
    const std::string_view rest = url.substr(SCHEME.size());
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    for (char c : host) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return std::unexpected(refused_text());
    }
    const std::string_view domain = web_domain();
    const bool matches = host == domain || (host.size() > domain.size() + 1 && host.ends_with(domain) &&
                                            host[host.size() - domain.size() - 1] == '.');
    if (!matches) return std::unexpected(refused_text());
    return {};
}

std::expected<void, std::string> open_external_url(std::string_view url, UrlOpener& opener) {
    if (auto checked = check_external_url(url); !checked) return checked;
    if (auto opened = opener.open(std::string(url)); !opened)
        return std::unexpected(fmt::format("Failed to open URL: {}", opened.error()));
    return {};
}

std::expected<void, std::string> SpawnUrlOpener::open(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::string program = program_;
    std::string address = url;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::unexpected(fmt::format("{} (os error {})", std::strerror(rc), rc));
    // The opener may wait for the browser; only a helper thread waits for it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace folivane_lib::telemetry
