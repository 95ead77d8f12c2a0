/*
 * Finds out whether form scripts may run by reading a raw text from a policy source, parsing it to
 * ask, always or never, and keeping the answer in a shared cell. current() copies the cell pointer
 * under a mutex and reads the policy outside it, at most once per cell unless the read throws. An
 * empty answer means no usable policy, and it is kept like the others. A reset puts a new cell in
 * the slot, while callers still holding the old one finish on it.
 */
#include "folivane_lib/form_scripts_policy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

namespace folivane_lib::form_scripts_policy {

namespace {

// A policy file is a few bytes; anything far larger is not one.
constexpr std::size_t MAX_POLICY_FILE_BYTES = 65'536;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A null reader means the policy comes from OsPolicy. The value is written only inside call_once,
// so get() can read it afterwards without a lock.
struct Cell {
    std::shared_ptr<const PolicyReader> reader;
    std::once_flag once;
    std::optional<FormScriptsPolicy> value;

    std::optional<FormScriptsPolicy> get() {
        std::call_once(once, [this] {
            if (reader) {
                value = read_policy(*reader);
            } else {
                value = read_policy(OsPolicy());
            }
        });
        return value;
    }
};

std::mutex& cell_mutex() {
    static std::mutex m;
    return m;
}

// The reference is to the shared slot itself, so cell_mutex must be held for as long as it is
// used.
std::shared_ptr<Cell>& cell_slot() {
    static std::shared_ptr<Cell> cell = std::make_shared<Cell>();
    return cell;
}

std::shared_ptr<Cell> process_cell() {
    std::lock_guard lock(cell_mutex());
    return cell_slot();
}

}  // namespace

std::string_view to_text(FormScriptsPolicy policy) {
    switch (policy) {
        case FormScriptsPolicy::Ask:
            return "ask";
        case FormScriptsPolicy::Always:
            return "always";
        case FormScriptsPolicy::Never:
            return "never";
    }
    // Reached only by a value outside the enum, which is shown as "ask".
    return "ask";
}

std::string never_text() {
    return fmt::format("{}: your organisation does not allow form scripts to run", POLICY_NEVER_CODE);
}

std::optional<std::string> OsPolicy::read_raw() const {
    // Opened without following a link, then checked on the open descriptor,
    // so what is checked is what is read.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular file check below then
    // refuses.
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string text;
    // The file must belong to the expected owner and be writable by neither group nor others;
    // otherwise its content is ignored as if there were no policy.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner_ &&
              (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && static_cast<std::size_t>(st.st_size) <= MAX_POLICY_FILE_BYTES;
    if (ok) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            // Counted again while reading, because the file can grow after fstat gave its size.
            if (text.size() > MAX_POLICY_FILE_BYTES) {
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value and ends as no
    // policy.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    auto it = parsed.find(std::string(POLICY_KEY));
    // Only a text counts; a number, boolean, list or object is no policy.
    if (it == parsed.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Outer white space goes first, then quotes, then ASCII case: the raw text  "Always"  with blanks
// around it gives Always. Blanks inside the quotes stay, so " ask" in quotes matches nothing and
// gives no policy.
std::optional<FormScriptsPolicy> parse_policy(std::string_view raw) {
    while (!raw.empty() && is_space(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && is_space(raw.back())) raw.remove_suffix(1);
    while (!raw.empty() && raw.front() == '"') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == '"') raw.remove_suffix(1);
    std::string lower(raw);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "ask") return FormScriptsPolicy::Ask;
    if (lower == "always") return FormScriptsPolicy::Always;
    if (lower == "never") return FormScriptsPolicy::Never;
    return std::nullopt;
}

std::optional<FormScriptsPolicy> read_policy(const PolicyReader& reader) {
    auto raw = reader.read_raw();
    if (!raw) return std::nullopt;
    return parse_policy(*raw);
}

std::optional<FormScriptsPolicy> current() { return process_cell()->get(); }

// The result is not lost with the detached thread: it stays in the cell, and a current() call on
// that cell during the read waits for it.
void warm_up() {
    std::thread([] { (void)current(); }).detach();
}

namespace testing {

void reset(std::shared_ptr<const PolicyReader> reader) {
    auto fresh = std::make_shared<Cell>();
    fresh->reader = std::move(reader);
    std::lock_guard lock(cell_mutex());
    cell_slot() = std::move(fresh);
}

}  // namespace testing

}  // namespace folivane_lib::form_scripts_policy
