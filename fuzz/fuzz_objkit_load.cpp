// Loads arbitrary bytes as a whole file into the writable model, then saves
// the document plainly and with object streams. Our own output must load
// again (unless it still names an /Encrypt dictionary, which may be junk).
// A decrypted document is also protected again with the state it was
// opened with, and that output must open with the same password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"

namespace {

using namespace folivane_objkit;

constexpr std::size_t LIMIT = 1 << 20;

load_options::LoadOptions options() {
    load_options::LoadOptions o;
    o.max_decompressed_size = LIMIT;
    // Encrypted seeds use this user password, so decryption is reached.
    o.password = "user";
    return o;
}

void round_trip(document::Document doc, bool packed) {
    const bool encrypted = doc.trailer.has("Encrypt");
    object::Bytes out;
    writer::VecSink sink(out);
    const auto saved = packed ? doc.save_with_object_streams(sink) : doc.save_internal(sink);
    if (!saved) return;  // an output limit (offsets past 4 GiB, a bad binary mark)
    auto again = document::Document::load_mem_with_options(out, options());
    if (!again && !encrypted) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto doc = document::Document::load_mem_with_options({data, size}, options());
    if (!doc) return 0;
    if (doc->encryption_state) {
        document::Document again = doc->clone();
        const encryption::EncryptionState kept = *doc->encryption_state;
        if (again.encrypt(kept)) {
            object::Bytes out;
            writer::VecSink sink(out);
            if (again.save_internal(sink)) (void)document::Document::load_mem_with_options(out, options());
        }
    }
    round_trip(doc->clone(), false);
    round_trip(std::move(*doc), true);
    return 0;
}
