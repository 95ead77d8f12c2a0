// The parts of table construction that the lookup, the repair and opening
// share (private to the library).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "pdf_syntax/object/dict.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_syntax::xref::detail {

using Map = EntryMap;

// A table never holds more entries than this: reading stops adding once it is
// reached. Opening refuses far fewer (500,000), so a document that reaches it
// is refused all the same, without first spending memory on every entry that
// a crafted table or a zero-width stream row can claim.
inline constexpr std::size_t ENTRY_CEILING = 2'000'000;

// Inserts or replaces; a new identifier is refused once the map is full.
inline void put(Map& map, ObjectIdentifier id, EntryType entry) {
    if (map.size() >= ENTRY_CEILING && !map.contains(id)) return;
    map.insert_or_assign(id, entry);
}

struct Security {
    // Null when the document is not encrypted.
    std::shared_ptr<const crypto::Decryptor> decryptor;
    bool encrypt_metadata = true;
};

// The security of a document whose trailer is `trailer` (read through
// `xref`): none without an Encrypt entry; otherwise the decryptor the
// password opens. An Encrypt entry that is no dictionary, or a reference that
// does not resolve, is an invalid encryption, not an unencrypted file.
std::expected<Security, crypto::DecryptionError> security_from_trailer(const XRef& xref,
                                                                       const object::dict::Dict& trailer,
                                                                       Bytes password);

struct ScanKeys {
    // Checked when the scan meets an Encrypt dictionary (opening only).
    std::optional<Bytes> password;
    // Already derived (the lazy repair): decrypts object streams directly.
    Security security;
    // Also list every accepted header (the writable model's reader chooses
    // among them by its own rules).
    bool list_headers = false;
};

struct ScanResult {
    Map map;
    // Filled when asked for: see RepairScan.
    std::vector<std::pair<ObjectIdentifier, std::uint64_t>> headers;
    bool headers_capped = false;
    std::optional<TrailerData> trailer;
    Security security;
    // A standard security handler's dictionary (Filter Standard, O and U) was
    // met: the file is encrypted, whether or not its trailer survives.
    bool saw_security_handler = false;
};

// The whole-file scan: object headers, object streams, trailer candidates.
// Fails only with a decryption refusal, when a password was given and the
// Encrypt dictionary the scan found does not accept it.
std::expected<ScanResult, XRefError> scan_file(const SharedBytes& file, const ScanKeys& keys);

// Adds to `next` the entries of `old_map` that the scan did not find but that
// still lead to their object: a header with the same identifier at a Normal
// entry's offset, or a container that `next` knows for an ObjStream entry.
void keep_resolvable_entries(const SharedBytes& file, const Map& old_map, Map& next);

}  // namespace pdf_syntax::xref::detail

namespace pdf_syntax::xref {

// The log target of every cross-reference file.
inline constexpr std::string_view TARGET = "pdf_syntax::xref";

}  // namespace pdf_syntax::xref
