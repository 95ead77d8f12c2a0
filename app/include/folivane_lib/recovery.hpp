// Recovery copies: while documents have unsaved changes, a copy of each is
// kept on disk so that the work survives a crash. One slot folder per
// session of one launch, "slots/l{launch}-s{session}", holding
// "document.pdf" and "record.json"; the root itself is the single slot
// "root" of an older layout (read and emptied, never written).
//
// The launch id separates this launch's slots from those a crashed launch
// left. Two processes can run at once here, so the id is claimed with an
// exclusive lock file "launches/l{id}.lock" under the root (the next id on a
// collision), held with flock for the life of the process; a listing that
// leaves out the running launch also leaves out every launch whose lock is
// still held, so a live process's work is never offered as lost.
//
// The copies may be decrypted, unsaved documents: folders are made 0700 and
// the files 0600.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "folivane_lib/poisonable_mutex.hpp"
#include "folivane_lib/sessions.hpp"

namespace folivane_lib {
class AppState;
}

namespace folivane_lib::recovery {

namespace fs = std::filesystem;

// The application version written into every record (the configuration's
// version of this build).
inline constexpr std::string_view APP_VERSION = "1.1.2";

inline constexpr std::string_view NOT_AVAILABLE_TEXT = "the recovery folder is not available";
inline constexpr std::string_view INVALID_SLOT_TEXT = "the recovery slot name is not valid";
// A lock of the documents stayed held past the wait the caller allowed.
inline constexpr std::string_view BUSY_TEXT = "the document is busy";

// The recovery root on this platform: $XDG_STATE_HOME/com.folivane.app/recovery
// (none without a home folder).
std::optional<fs::path> default_root();

struct RecoveryRecord {
    std::optional<std::string> original_path;
    std::uint64_t saved_at = 0;
    std::string app_version;

    // {"originalPath","savedAt","appVersion"}
    nlohmann::ordered_json to_json() const;
    // Two-space indentation, one key per line, no final line break.
    std::string to_pretty() const;
    // Strict: "savedAt" and "appVersion" required, a known key given twice,
    // a wrong type or trailing text refuse; other keys are ignored; a missing
    // "originalPath" is null; the array form [path, savedAt, appVersion] is
    // read too.
    static std::optional<RecoveryRecord> parse(std::string_view text);
    friend bool operator==(const RecoveryRecord&, const RecoveryRecord&) = default;
};

struct PendingRecovery {
    std::string slot;
    RecoveryRecord record;
    // {"slot","originalPath","savedAt","appVersion"}
    nlohmann::ordered_json to_json() const;
};

class RecoveryStore {
public:
    RecoveryStore() = default;
    explicit RecoveryStore(std::optional<fs::path> root) : root_(std::move(root)) {}
    const std::optional<fs::path>& root() const { return root_; }

    // "root" names the root itself; 1 to 64 bytes of A-Z, a-z, 0-9, "-" and
    // "_" name root/slots/{name}; anything else none.
    static std::optional<fs::path> slot(const fs::path& root, std::string_view name);
    // The record of a slot that holds a pending copy: "document.pdf" a
    // regular file and "record.json" readable.
    static std::optional<RecoveryRecord> pending(const fs::path& slot_dir);
    // Every pending copy, oldest "savedAt" first, then by name. With
    // `leave_out`, the slots of `launch` and of every launch whose lock is
    // held by a live process are not listed.
    static std::vector<PendingRecovery> pending_all(const fs::path& root, bool leave_out, std::uint64_t launch);
    // Removes "record.json", then "document.pdf"; a missing file is fine;
    // the folder stays.
    static std::expected<void, std::error_code> clear(const fs::path& slot_dir);

private:
    std::optional<fs::path> root_;
};

// The managed state: the store under one lock.
struct RecoveryState {
    RecoveryState() = default;
    explicit RecoveryState(std::optional<fs::path> root) : store(RecoveryStore(std::move(root))) {}
    PoisonableMutex<RecoveryStore> store;
};

// Whether the name is "l{launch}-s…" for this launch.
bool slot_belongs_to_launch(std::string_view name, std::uint64_t launch);
// The launch named by "l{n}-s…", if any.
std::optional<std::uint64_t> slot_launch(std::string_view name);

// A claimed launch id and the open lock file that holds it (-1 when no lock
// could be taken).
struct LaunchClaim {
    std::uint64_t id = 0;
    int lock_fd = -1;
};
// Claims the first free id from `start` under root/launches: the lock file is
// created exclusively and locked. Without a usable root the id is `start`.
LaunchClaim claim_launch(const std::optional<fs::path>& root, std::uint64_t start);
// Whether a live process holds the lock of that launch.
bool launch_is_live(const fs::path& root, std::uint64_t launch);

// This process's launch id, fixed on first use (from the wall clock in
// milliseconds, claimed under the root given then); later calls answer the
// same value whatever root they pass.
std::uint64_t launch_id(const std::optional<fs::path>& root);

// "l{launch}-s{session}"
std::string slot_name(std::uint64_t launch, sessions::SessionId session);

// Restored copies made so far by this process.
inline std::atomic<std::uint64_t> RESTORED{0};

// Copies every modified open document (active first, then the parked ones
// in book order) into its slot and empties the slots of unmodified ones.
// Serialising happens under the document locks, writing after they are
// released. A slot that cannot be written or emptied does not stop the
// others; the last such failure is the answer. Answers whether a copy was
// written. With `lock_wait`, each of the three locks is waited for at most
// that long; one still held then fails with BUSY_TEXT and nothing is written
// (the exit path must not hang behind a stuck task).
std::expected<bool, std::string> write_recovery_copies(
    AppState& state, RecoveryState* recovery, std::optional<std::chrono::milliseconds> lock_wait = std::nullopt);
// Empties the slot of this launch's session; failures are only logged.
void clear_recovery_for(RecoveryState* recovery, std::optional<sessions::SessionId> session);
// The same for the active session.
void clear_recovery(AppState* state, RecoveryState* recovery);

}  // namespace folivane_lib::recovery
