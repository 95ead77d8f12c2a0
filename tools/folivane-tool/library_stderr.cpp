#include "library_stderr.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace folivane_tool {

namespace {

// The writer's two line forms (its LXW_ERROR and LXW_WARN macros).
bool writer_line(std::string_view line) { return line.starts_with("[ERROR]") || line.starts_with("[WARNING]: "); }

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string without_writer_reports(const std::function<void()>& work) {
    std::string dropped;
    std::fflush(stderr);
    // A pipe, not a file: a size limit on files (a full disk simulated with
    // RLIMIT_FSIZE) does not cut it. Its writing end does not block, so that
    // more than it holds is lost rather than stopping the writer.
    int ends[2] = {-1, -1};
    const bool piped = ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0;
    const int saved = piped ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
    if (!piped || saved < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        for (const int fd : ends)
            if (fd >= 0) ::close(fd);
        work();
        return dropped;
    }
    ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    ::close(ends[1]);
    // Put back even when `work` throws.
    struct Restore {
        int capture;
        int saved;
        std::string& dropped;
        ~Restore() {
            std::fflush(stderr);
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
            // A line refused by a full pipe left the stream's error flag set.
            std::clearerr(stderr);
            std::string said;
            char buffer[4096];
            for (ssize_t n = 0; (n = ::read(capture, buffer, sizeof buffer)) > 0;) said.append(buffer, n);
            ::close(capture);
            std::string_view rest = said;
            while (!rest.empty()) {
                const auto end = rest.find('\n');
                const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
                if (writer_line(line))
                    dropped += line;
                else
                    write_all(STDERR_FILENO, line);
                rest.remove_prefix(line.size());
            }
        }
    };
    {
        Restore restore{ends[0], saved, dropped};
        work();
    }
    return dropped;
}

std::string with_writer_cause(std::string message, std::string_view writer_lines) {
    constexpr std::string_view SAID = "System error = ";
    const auto at = writer_lines.rfind(SAID);
    if (at == std::string_view::npos) return message;
    std::string_view cause = writer_lines.substr(at + SAID.size());
    cause = cause.substr(0, cause.find('\n'));
    while (!cause.empty() && (cause.back() == '\r' || cause.back() == ' ')) cause.remove_suffix(1);
    if (cause.empty() || message.find(cause) != std::string::npos) return message;
    return message + " (" + std::string(cause) + ")";
}

}  // namespace folivane_tool
