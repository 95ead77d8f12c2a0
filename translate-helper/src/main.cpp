// folivane_translate_helper: one JSON request on standard input, one JSON
// line on standard output, nothing on standard error, no arguments, no
// environment, no settings.
//
// The exit status is 0 in every case, failures included: a caller must read
// "success" in the answer, since the status tells it nothing.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "folivane_translate/apertium.hpp"
#include "folivane_translate/run.hpp"

namespace {

// Standard input to its end, or to one byte past the request cap (the rest
// is never read: a request that large is refused anyway).
std::string read_input() {
    std::string input;
    char buffer[65536];
    while (input.size() <= folivane_translate::MAX_REQUEST_BYTES) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            input.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return input;
}

void write_output(std::string_view line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return;  // nobody is reading: nothing more to do
        }
    }
}

}  // namespace

int main() {
    // A caller that closed our output must not turn the exit into a signal.
    ::signal(SIGPIPE, SIG_IGN);
    std::string line;
    try {
        const std::string input = read_input();
        folivane_translate::apertium::Factory factory;
        line = folivane_translate::run(input, factory);
    } catch (...) {
        line = std::string(folivane_translate::FALLBACK_LINE);
    }
    // An empty line means not even the fallback could be made (no memory).
    write_output(line.empty() ? folivane_translate::FALLBACK_LINE : std::string_view(line));
    return 0;
}
