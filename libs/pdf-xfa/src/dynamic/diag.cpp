/*
 * Keeps an optional per-thread log of presence changes, filled between install and take, and reads
 * the environment switch for runtime diagnostics.
 */
#include "pdf_xfa/dynamic/diag.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace pdf_xfa::dynamic {

namespace {
thread_local std::optional<std::vector<PresenceMutationEntry>> presence_mutation_log;
}

bool runtime_diag_enabled() {
    const char* value = std::getenv("XFA_RUNTIME_DIAG");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

void install_presence_mutation_log() { presence_mutation_log.emplace(); }

std::optional<std::vector<PresenceMutationEntry>> take_presence_mutation_log() {
    return std::exchange(presence_mutation_log, std::nullopt);
}

void record_presence_mutation(PresenceMutationEntry entry) {
    // Without an installed log, or once it holds DIAG_LOG_CAP entries, the entry is dropped.
    if (presence_mutation_log && presence_mutation_log->size() < DIAG_LOG_CAP)
        presence_mutation_log->push_back(std::move(entry));
}

}  // namespace pdf_xfa::dynamic
