// Finding, restoring, adopting and discarding the recovery copies a crashed
// launch left behind.
#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "commands/handler_support.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;
using recovery::RecoveryStore;
namespace fs = std::filesystem;

constexpr std::int64_t RESTORED_MAX_AGE_SECS = 3600;

// The store's lock and root, or the fault's text.
struct OpenStore {
    // Keeps the store locked for as long as the OpenStore lives, so a handler holds the lock until
    // it returns or releases the guard itself.
    PoisonableMutex<RecoveryStore>::Guard guard;
    fs::path root;
};
// Fails when no recovery state is managed, when the lock is poisoned, or when the store has no
// root. On success the caller owns the lock along with the root.
std::expected<OpenStore, std::string> open_store(Call& call) {
    auto* state = call.dispatcher().managed<recovery::RecoveryState>();
    if (!state) return std::unexpected(std::string(recovery::NOT_AVAILABLE_TEXT));
    auto guard = state->store.lock();
    if (!guard) return std::unexpected(std::string(POISONED_LOCK_TEXT));
    if (!(*guard)->root()) return std::unexpected(std::string(recovery::NOT_AVAILABLE_TEXT));
    // The root is copied while guard still owns the lock, because the next line moves guard away.
    fs::path root = *(*guard)->root();
    return OpenStore{std::move(*guard), std::move(root)};
}

// The listing and the default slot both come from here, so a call that names no slot takes the
// first entry of the list pending_recoveries would give at that moment.
std::vector<recovery::PendingRecovery> earlier_launches(const fs::path& root) {
    return RecoveryStore::pending_all(root, true, recovery::launch_id(root));
}

// A store that can't be opened and a store with nothing pending both answer null. Of several
// pending copies only the first one's record is sent.
void pending_recovery(Call& call) {
    if (!call.args()) return;
    auto store = open_store(call);
    if (!store) return call.resolve_json("null");
    const auto all = RecoveryStore::pending_all(store->root, false, recovery::launch_id(store->root));
    call.resolve_json(all.empty() ? std::string("null") : dump(all.front().record.to_json()));
}

void pending_recoveries(Call& call) {
    if (!call.args()) return;
    auto store = open_store(call);
    if (!store) {
        // The caller sees the same empty list as when nothing is pending, so the log is where the
        // cause can be found.
        applog(fmt::format("recovery: could not look for copies from an earlier launch: {}", store.error()));
        return call.resolve_json("[]");
    }
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const auto& pending : earlier_launches(store->root)) j.push_back(pending.to_json());
    call.resolve_json(dump(j));
}

// Deletes restored copies last changed more than an hour ago.
void remove_old_restored(const fs::path& root) {
    std::error_code ec;
    // The error_code forms are used throughout so that a folder that can't be read ends the
    // cleanup quietly instead of throwing out of the restore.
    fs::directory_iterator it(root, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The lossy name serves only the prefix test; the file is removed by its original path.
        const std::string name = security::lossy_utf8(it->path().filename().native());
        if (!name.starts_with("restored-")) continue;
        std::error_code time_ec;
        const auto changed = fs::last_write_time(it->path(), time_ec);
        // A file whose time can't be read, or lies in the future, has no usable age and is kept.
        if (time_ec || changed > now) continue;
        // The cast drops fractions, so an age of 3600.9 seconds counts as 3600 and the file stays;
        // it goes from 3601 on.
        if (std::chrono::duration_cast<std::chrono::seconds>(now - changed).count() <= RESTORED_MAX_AGE_SECS) continue;
        std::error_code remove_ec;
        // remove also returns false when the file is already gone, but then sets no error, so only
        // real failures are logged.
        if (!fs::remove(it->path(), remove_ec) && remove_ec)
            applog(fmt::format("recovery: could not remove an earlier restored copy: {}", remove_ec.message()));
    }
}

// The slot a call names, or else the oldest pending one; none when neither.
template <class Args>
std::optional<std::string> chosen_slot(Args& args, const fs::path& root) {
    // A given name is returned unchecked; both callers pass it through RecoveryStore::slot before
    // using it as a folder.
    if (auto given = args->template opt<std::string>("slot")) return given;
    auto pending = earlier_launches(root);
    if (pending.empty()) return std::nullopt;
    return pending.front().slot;
}

// Copies the slot's document into a new file in the store's root and answers that file's path. The
// slot itself is left in place; discard_recovery is what clears it.
void restore_recovery(Call& call) {
    auto args = call.args();
    if (!args) return;
    auto store = open_store(call);
    if (!store) return call.reject(store.error());
    const auto slot = chosen_slot(args, store->root);
    if (!slot) return call.reject("there is no recovery copy to restore");
    auto dir = RecoveryStore::slot(store->root, *slot);
    if (!dir) return call.reject(recovery::INVALID_SLOT_TEXT);
    remove_old_restored(store->root);

    // Tells apart restores made within the same second: with secs 1000 and counters 0 and 1 the
    // files are restored-1000-0.pdf and restored-1000-1.pdf.
    const std::uint64_t counter = recovery::RESTORED.fetch_add(1);
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which would turn into a huge number when
    // cast to unsigned, so it becomes 0.
    const std::uint64_t secs =
        since.count() < 0 ? 0
                          : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    // The prefix must stay the one remove_old_restored looks for, or old copies would pile up.
    const fs::path target = store->root / fmt::format("restored-{}-{}.pdf", secs, counter);

    std::ifstream in(*dir / "document.pdf", std::ios::binary);
    if (!in)
        return call.reject(fmt::format("Failed to restore the recovery copy: {}",
                                       std::error_code(errno, std::generic_category()).message()));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return call.reject("Failed to restore the recovery copy: read error");
    if (auto written = atomic_file::replace(target, bytes); !written)
        return call.reject(fmt::format("Failed to restore the recovery copy: {}", written.error().message));
    // The file is written by now, so the store's lock needn't be held while the answer is sent.
    store->guard.release();
    call.resolve_json(dump(nlohmann::ordered_json(security::lossy_utf8(target.native()))));
}

// Makes the open document stand in for the file it was recovered from.
// The current path widens what may be written and read, so only a plain
// absolute PDF path is taken (every genuine record's path is one).
void adopt_recovered_document(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto original = p->args->opt<std::string>("originalPath");
    if (original) {
        if (auto plain = security::ensure_plain_path(*original); !plain) return call.reject(plain.error());
        if (auto ext = security::ensure_extension(*original, security::PDF_EXTENSIONS); !ext)
            return call.reject(ext.error());
    }
    // The path lock is taken before the document's and held until both are changed, so nobody
    // holding it sees the new path with the old revision state. Code that needs both locks must
    // take them in this order.
    auto path_guard = p->state->current_path.lock();
    if (!path_guard) return call.reject(POISONED_LOCK_TEXT);
    auto adopted = p->state->with_document_mut([](OpenDocument& doc) -> std::expected<void, std::string> {
        doc.forget_saved_revision();
        return {};
    });
    // The path is assigned only after this check, so a failure leaves it as it was. Without
    // originalPath a success clears the current path.
    if (!adopted) return call.reject(adopted.error());
    **path_guard = original;
    path_guard->release();
    call.resolve_json("null");
}

void discard_recovery(Call& call) {
    auto args = call.args();
    if (!args) return;
    auto store = open_store(call);
    if (!store) return call.reject(store.error());
    const auto slot = chosen_slot(args, store->root);
    // With no slot named and nothing pending there is nothing to discard, which counts as success;
    // restore_recovery rejects the same case.
    if (!slot) return call.resolve_json("null");
    auto dir = RecoveryStore::slot(store->root, *slot);
    if (!dir) return call.reject(recovery::INVALID_SLOT_TEXT);
    if (auto cleared = RecoveryStore::clear(*dir); !cleared) return call.reject(cleared.error().message());
    call.resolve_json("null");
}

}  // namespace

void register_recovery_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("pending_recovery", pending_recovery);
    dispatcher.register_handler("pending_recoveries", pending_recoveries);
    dispatcher.register_handler("restore_recovery", restore_recovery);
    dispatcher.register_handler("adopt_recovered_document", adopt_recovered_document);
    dispatcher.register_handler("discard_recovery", discard_recovery);
}

// Registers the recovery commands along with the save and session info ones, so a caller of this
// function shouldn't also call register_recovery_commands.
void register_session_commands(Dispatcher& dispatcher) {
    register_save_commands(dispatcher);
    register_recovery_commands(dispatcher);
    register_session_info_commands(dispatcher);
}

}  // namespace folivane_lib::commands
