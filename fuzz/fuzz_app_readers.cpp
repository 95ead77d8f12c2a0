// The readers of the files the application keeps for itself. The first byte
// selects the reader; later readers join the list at the end.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "folivane_lib/recovery.hpp"

namespace {

// A record read back as written must read the same again.
void recovery_record(std::string_view input) {
    using folivane_lib::recovery::RecoveryRecord;
    auto record = RecoveryRecord::parse(input);
    if (!record) return;
    auto again = RecoveryRecord::parse(record->to_pretty());
    if (!again || *again != *record) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 1) {
        case 0: recovery_record(input); break;
        default: break;
    }
    return 0;
}
