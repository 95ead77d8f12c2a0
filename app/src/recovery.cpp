/*
 * Keeps recovery copies of modified documents on disk and finds the ones an earlier launch left
 * behind. Each session has a slot directory named after its launch and session numbers, which
 * holds document.pdf and record.json; both must be there for the slot to count as pending. A
 * launch claims its number by creating a lock file and holding a lock on it, which lets other
 * launches tell slots in use from abandoned ones. Writing first collects the document bytes under
 * the application's locks, then writes them to the slots under the store's lock. Clearing a slot
 * takes the same store lock.
 */
#include "folivane_lib/recovery.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/records/json_or_null.hpp"
#include "folivane_lib/records/json_value.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::recovery {

namespace {

using commands::JValue;

constexpr std::size_t MAX_SLOT_NAME = 64;
constexpr std::uint64_t MAX_LAUNCH_TRIES = 1000;

std::uint64_t unix_now(std::chrono::system_clock::time_point now, bool millis) {
    const auto since = now.time_since_epoch();
    // A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number.
    if (since.count() < 0) return 0;
    return millis ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count())
                  : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// An unsigned decimal with an optional "+", digits only, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    // from_chars does not take a leading "+", so it is removed first; a lone "+" is then empty and
    // refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12a", and the error code covers a minus sign
    // and values above 64 bits.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Neither "." nor "/" passes, so an accepted name is one path component and cannot lead out of the
// slots directory.
bool valid_slot_name(std::string_view name) {
    if (name.empty() || name.size() > MAX_SLOT_NAME) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::optional<std::string> read_small_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    // An empty file gives an empty string: the failure to copy no characters is flagged on out,
    // not on in.
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

fs::path launch_lock_path(const fs::path& root, std::uint64_t launch) {
    return root / "launches" / fmt::format("l{}.lock", launch);
}

}  // namespace

std::optional<fs::path> default_root() {
    auto state = app_dirs::state_dir();
    if (!state) return std::nullopt;
    return *state / "recovery";
}

// ---- records -------------------------------------------------------------

nlohmann::ordered_json RecoveryRecord::to_json() const {
    nlohmann::ordered_json j;
    j["originalPath"] = json_or_null(original_path);
    j["savedAt"] = saved_at;
    j["appVersion"] = app_version;
    return j;
}

std::string RecoveryRecord::to_pretty() const {
    // Bytes in a path that are not valid UTF-8 would make dump throw; with replace they become
    // replacement characters, so such a path does not read back exactly.
    return to_json().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Accepts an object, or an array of exactly three elements in the order path, time, version, such
// as [null,1700000000,"1.0"]. In an object the path may be missing, the other two are required, a
// repeat of any of the three is refused and unknown keys are ignored.
std::optional<RecoveryRecord> RecoveryRecord::parse(std::string_view text) {
    auto value = commands::parse_json(text);
    if (!value) return std::nullopt;
    // Two layers of optional: an empty outer one means the wrong kind of value, an empty inner one
    // means null, a document without a path.
    auto path_of = [](const JValue& v) -> std::optional<std::optional<std::string>> {
        if (v.kind == JValue::Kind::Null) return std::optional<std::string>();
        if (v.kind == JValue::Kind::String) return std::optional<std::string>(v.str);
        return std::nullopt;
    };
    RecoveryRecord record;
    if (value->kind == JValue::Kind::Array) {
        if (value->array_size() != 3) return std::nullopt;
        const JValue path = value->element(0);
        const JValue saved = value->element(1);
        const JValue version = value->element(2);
        auto p = path_of(path);
        if (!p || saved.kind != JValue::Kind::Unsigned || version.kind != JValue::Kind::String) return std::nullopt;
        return RecoveryRecord{std::move(*p), saved.u, version.str};
    }
    if (value->kind != JValue::Kind::Object) return std::nullopt;
    std::size_t count = 0;
    if (const JValue* path = value->member("originalPath", &count)) {
        if (count > 1) return std::nullopt;
        auto p = path_of(*path);
        if (!p) return std::nullopt;
        record.original_path = std::move(*p);
    }
    const JValue* saved = value->member("savedAt", &count);
    // Requiring Unsigned refuses negative times and ones written as 5.0.
    if (!saved || count > 1 || saved->kind != JValue::Kind::Unsigned) return std::nullopt;
    record.saved_at = saved->u;
    const JValue* version = value->member("appVersion", &count);
    if (!version || count > 1 || version->kind != JValue::Kind::String) return std::nullopt;
    record.app_version = version->str;
    return record;
}

nlohmann::ordered_json PendingRecovery::to_json() const {
    nlohmann::ordered_json j;
    j["slot"] = slot;
    j["originalPath"] = json_or_null(record.original_path);
    j["savedAt"] = record.saved_at;
    j["appVersion"] = record.app_version;
    return j;
}

// ---- the store -------------------------------------------------------------

std::optional<fs::path> RecoveryStore::slot(const fs::path& root, std::string_view name) {
    // Comes before the name check, because "root" would pass it and lead to a directory under
    // slots.
    if (name == "root") return root;
    if (!valid_slot_name(name)) return std::nullopt;
    return root / "slots" / std::string(name);
}

// A slot with just one of its two files, or with a record that does not parse, is treated as
// holding nothing.
std::optional<RecoveryRecord> RecoveryStore::pending(const fs::path& slot_dir) {
    std::error_code ec;
    if (!fs::is_regular_file(slot_dir / "document.pdf", ec)) return std::nullopt;
    auto text = read_small_file(slot_dir / "record.json");
    if (!text) return std::nullopt;
    return RecoveryRecord::parse(*text);
}

// Lists pending slots from the oldest save to the newest. With leave_out set, it skips slots of
// the given launch and of other launches still running; the root slot is listed either way.
std::vector<PendingRecovery> RecoveryStore::pending_all(const fs::path& root, bool leave_out, std::uint64_t launch) {
    std::vector<PendingRecovery> found;
    if (auto record = pending(root)) found.push_back({"root", std::move(*record)});
    // Remembers the answer for each launch, so several slots of one launch cost a single lock
    // test.
    std::map<std::uint64_t, bool> live;
    std::error_code ec;
    fs::directory_iterator it(root / "slots", ec);
    // A missing slots directory is not a failure; just the root slot can be found then.
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::string name = security::lossy_utf8(it->path().filename().native());
            if (leave_out) {
                // Compared by number rather than by lock, so that it also holds for a launch that
                // got no lock file.
                if (slot_belongs_to_launch(name, launch)) continue;
                if (auto other = slot_launch(name)) {
                    auto [at, fresh] = live.try_emplace(*other, false);
                    if (fresh) at->second = launch_is_live(root, *other);
                    if (at->second) continue;
                }
            }
            if (!valid_slot_name(name)) continue;
            if (auto record = pending(it->path())) found.push_back({name, std::move(*record)});
        }
    }
    // Times are whole seconds, so ties happen. They fall back to the names compared as text, which
    // puts "l10-s1" before "l9-s1".
    std::stable_sort(found.begin(), found.end(), [](const PendingRecovery& a, const PendingRecovery& b) {
        if (a.record.saved_at != b.record.saved_at) return a.record.saved_at < b.record.saved_at;
        return a.slot < b.slot;
    });
    return found;
}

std::expected<void, std::error_code> RecoveryStore::clear(const fs::path& slot_dir) {
    // The record goes first: if removing the document then fails, the slot no longer counts as
    // pending. Files already gone are fine, and the directory itself stays.
    for (const char* file : {"record.json", "document.pdf"}) {
        std::error_code ec;
        fs::remove(slot_dir / file, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec);
    }
    return {};
}

// ---- launches ----------------------------------------------------------------

std::optional<std::uint64_t> slot_launch(std::string_view name) {
    if (!name.starts_with('l')) return std::nullopt;
    // For "l42-s7" the cut is at index 3 and the text between is "42". What follows "-s" is not
    // looked at. Names of another shape give no launch.
    const auto cut = name.find("-s", 1);
    if (cut == std::string_view::npos) return std::nullopt;
    return parse_u64(name.substr(1, cut - 1));
}

// A name without a launch number compares unequal to every launch.
bool slot_belongs_to_launch(std::string_view name, std::uint64_t launch) { return slot_launch(name) == launch; }

std::string slot_name(std::uint64_t launch, sessions::SessionId session) {
    return fmt::format("l{}-s{}", launch, session);
}

// Finds a free launch number from start upwards and returns it with the open descriptor that holds
// its lock. The lock lasts as long as the descriptor stays open. When no lock can be had, the
// result is start with a descriptor of -1, and the launch goes on without one.
LaunchClaim claim_launch(const std::optional<fs::path>& root, std::uint64_t start) {
    if (!root || !app_dirs::ensure_private_dir(*root / "launches")) return {start, -1};
    for (std::uint64_t n = 0; n < MAX_LAUNCH_TRIES; ++n) {
        const std::uint64_t id = start + n;
        const fs::path path = launch_lock_path(*root, id);
        // O_EXCL passes over a number whose file exists, even one left by a crash, as slots of
        // that launch may still bear it. If l5000.lock exists, 5001 is tried next. O_CLOEXEC keeps
        // started programs from inheriting the descriptor and with it the lock.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {start, -1};
        }
        // A launch_is_live test elsewhere can hold its shared lock at this very moment; the next
        // number is tried then.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        return {id, fd};
    }
    return {start, -1};
}

// Tests the lock without waiting. A file that is missing or can be locked means the launch has
// ended, and closing the descriptor gives back a lock taken by the test.
bool launch_is_live(const fs::path& root, std::uint64_t launch) {
    const fs::path path = launch_lock_path(root, launch);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // errno is read before close can change it. Failures other than EWOULDBLOCK do not count as
    // held.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

namespace {

std::once_flag launch_once;
// Filled once by launch_id. Its descriptor is not closed here, so the lock lasts until the process
// ends.
LaunchClaim launch_claim;
fs::path launch_lock_file;

void forget_launch_lock() {
    // A normal exit gives the lock back; after a crash the file stays, its
    // lock released by the system, and the launch's slots count as left.
    if (!launch_lock_file.empty()) ::unlink(launch_lock_file.c_str());
}

}  // namespace

// The first call claims the number and later calls return the same one, whatever root they pass.
// Starting from the time in milliseconds makes a clash between launches rare.
std::uint64_t launch_id(const std::optional<fs::path>& root) {
    std::call_once(launch_once, [&] {
        launch_claim = claim_launch(root, unix_now(std::chrono::system_clock::now(), true));
        // Without a lock there is no file of this launch to remove at exit.
        if (launch_claim.lock_fd >= 0) {
            launch_lock_file = launch_lock_path(*root, launch_claim.id);
            std::atexit(forget_launch_lock);
        }
    });
    return launch_claim.id;
}

// ---- writing copies ------------------------------------------------------------

namespace {

struct CopyEntry {
    sessions::SessionId session = 0;
    std::optional<std::string> path;
    // None for an unmodified document, whose slot is emptied.
    std::optional<pdf_session::Bytes> copy;
};

// A signed document keeps its signature: its copy is the signed bytes with
// an update appended, unless a redaction needs the full rewrite or its
// password was removed (an update would keep it).
std::expected<pdf_session::Bytes, std::string> document_copy(OpenDocument& doc) {
    // Without base bytes there is nothing to append an update to.
    if (!doc.base_bytes() || doc.needs_full_rewrite() || doc.password_removed_from_signed())
        return save_error::as_text(doc.serialize_full());
    return save_error::as_text(doc.update_on_base());
}

}  // namespace

namespace {

// The copies to write, made under the three locks.
struct Collected {
    std::vector<CopyEntry> entries;
    // Holds the latest failure alone; each one is also logged.
    std::optional<std::string> last_failure;
};

// Handles the active document and then the parked ones. A document that cannot be copied gets no
// entry, so its slot keeps the copy from an earlier run instead of being emptied.
void collect_copies(AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot& path, Collected& out) {
    auto take = [&](sessions::SessionId id, const std::optional<std::string>& where, OpenDocument& document) {
        if (!document.modified()) {
            // An entry without bytes tells the writer to empty the slot.
            out.entries.push_back({id, where, std::nullopt});
            return;
        }
        auto copy = document_copy(document);
        if (!copy) {
            applog(fmt::format("recovery: could not copy document {}: {}", id, copy.error()));
            out.last_failure = std::move(copy.error());
            return;
        }
        out.entries.push_back({id, where, std::move(*copy)});
    };
    if (doc && book.active_id()) take(*book.active_id(), path, *doc);
    for (auto& parked : book.parked_mut()) take(parked.id, parked.path, parked.document);
}

// As AppState::with_sessions, but giving up on a lock that stays held
// longer than `limit`.
std::expected<void, std::string> collect_with_limit(AppState& state, std::chrono::milliseconds limit, Collected& out) {
    auto failure = [](LockFailure f) {
        return std::unexpected(std::string(f == LockFailure::Busy ? BUSY_TEXT : POISONED_LOCK_TEXT));
    };
    // The limit applies to each lock separately, so with 100 ms the call can wait about 300 ms in
    // all. Locks already taken are released when a later one fails.
    auto path = state.current_path.try_lock_for(limit);
    if (!path) return failure(path.error());
    auto book = state.sessions.try_lock_for(limit);
    if (!book) return failure(book.error());
    auto doc = state.document.try_lock_for(limit);
    if (!doc) return failure(doc.error());
    collect_copies(**book, **doc, **path, out);
    return {};
}

}  // namespace

// Returns true when at least one copy was written and false when there was none to write,
// including when slots were just emptied. Without lock_wait it uses with_sessions; with it, a lock
// held too long is an error.
std::expected<bool, std::string> write_recovery_copies(AppState& state, RecoveryState* recovery,
                                                       std::optional<std::chrono::milliseconds> lock_wait) {
    Collected collected_copies;
    auto collected =
        lock_wait ? collect_with_limit(state, *lock_wait, collected_copies)
                  : state.with_sessions([&](AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot& path) {
                        collect_copies(book, doc, path, collected_copies);
                    });
    if (!collected) return std::unexpected(std::move(collected.error()));
    std::vector<CopyEntry>& entries = collected_copies.entries;
    std::optional<std::string>& last_failure = collected_copies.last_failure;

    if (!recovery) return std::unexpected(std::string(NOT_AVAILABLE_TEXT));
    // Held until the function returns, so clear_recovery_for cannot empty a slot halfway through
    // its writing.
    auto store = recovery->store.lock();
    if (!store) return std::unexpected(std::string(POISONED_LOCK_TEXT));
    if (!(*store)->root()) return std::unexpected(std::string(NOT_AVAILABLE_TEXT));
    // Nothing to write or empty: no file is touched.
    if (entries.empty()) {
        if (last_failure) return std::unexpected(std::move(*last_failure));
        return false;
    }
    const fs::path root = *(*store)->root();
    const std::uint64_t launch = launch_id(root);

    bool wrote = false;
    std::optional<std::string> slot_failure;
    // A failing slot does not stop the others; the last failure is the one reported.
    for (CopyEntry& entry : entries) {
        auto dir = RecoveryStore::slot(root, slot_name(launch, entry.session));
        if (!dir) {
            slot_failure = std::string(INVALID_SLOT_TEXT);
            continue;
        }
        if (!entry.copy) {
            // Emptying a slot does not count as writing, so wrote stays unchanged.
            if (auto cleared = RecoveryStore::clear(*dir); !cleared) slot_failure = cleared.error().message();
            continue;
        }
        auto fail = [&](std::string_view why) {
            slot_failure = fmt::format("Failed to write the recovery copy: {}", why);
        };
        if (auto made = app_dirs::ensure_private_dir(*dir); !made) {
            fail(made.error());
            continue;
        }
        // The document before its record: a record always describes the
        // document beside it.
        if (auto written = atomic_file::replace(*dir / "document.pdf", *entry.copy, atomic_file::NewFile::Private);
            !written) {
            fail(written.error().message);
            continue;
        }
        // The time is taken in seconds, after the document is in place.
        const RecoveryRecord record{entry.path, unix_now(std::chrono::system_clock::now(), false),
                                    std::string(APP_VERSION)};
        const std::string text = record.to_pretty();
        if (auto written = atomic_file::replace(
                *dir / "record.json", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                atomic_file::NewFile::Private);
            !written) {
            fail(written.error().message);
            continue;
        }
        wrote = true;
    }
    // A slot failure is returned even when other copies were written. A copy failure is returned
    // just when none was: with one document failing to serialize and another saved, the result is
    // true and the failure appears in the log alone.
    if (slot_failure) return std::unexpected(std::move(*slot_failure));
    if (!wrote && last_failure) return std::unexpected(std::move(*last_failure));
    return wrote;
}

// Reports problems to the log and not to the caller. It reaches slots of the current launch alone,
// and claims a launch number if none has been claimed yet.
void clear_recovery_for(RecoveryState* recovery, std::optional<sessions::SessionId> session) {
    if (!session) return;
    auto failed = [](std::string_view why) { applog(fmt::format("recovery: could not empty the slot: {}", why)); };
    if (!recovery) return failed(NOT_AVAILABLE_TEXT);
    auto store = recovery->store.lock();
    if (!store) return failed(POISONED_LOCK_TEXT);
    if (!(*store)->root()) return failed(NOT_AVAILABLE_TEXT);
    const fs::path root = *(*store)->root();
    auto dir = RecoveryStore::slot(root, slot_name(launch_id(root), *session));
    if (!dir) return failed(INVALID_SLOT_TEXT);
    if (auto cleared = RecoveryStore::clear(*dir); !cleared) failed(cleared.error().message());
}

// Concerns the active session; the slots of parked documents stay as they are. The session number
// is fetched before the store lock is taken.
void clear_recovery(AppState* state, RecoveryState* recovery) {
    if (!state) return;
    clear_recovery_for(recovery, state->active_session_id());
}

}  // namespace folivane_lib::recovery
