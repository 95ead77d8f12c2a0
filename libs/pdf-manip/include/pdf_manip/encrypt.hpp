// Password protection in one call: the document encrypted with the standard
// security handler under one of four methods and eight permission switches,
// then written whole into a byte sink. The cryptography itself (keys, /O,
// /U, encrypting strings and streams) belongs to the writable model.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/writer.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::encrypt {

using folivane_objkit::document::Document;

enum class EncryptMethod {
    Rc4Key40,   // V 1, R 2
    Rc4Key128,  // V 2, R 3, 128-bit key
    AesKey128,  // V 4, R 4, one AES-128 filter "StdCF" for streams and strings
    AesKey256,  // V 5, R 6, random 32-byte file key
};

// Passwords are byte strings that must be valid UTF-8; either may be empty.
// An empty owner password stands for the user password: readers try the
// empty password as owner password first, so it would hand full rights (and
// the removal of the protection) to anyone who can open the file.
struct EncryptConfig {
    std::string user_password;
    std::string owner_password;
    bool allow_print = false;               // PDF permission bit 3
    bool allow_modify = false;              // bit 4
    bool allow_copy = false;                // bit 5
    bool allow_annotate = false;            // bit 6
    bool allow_fill_forms = false;          // bit 9
    bool allow_accessibility = false;       // bit 10
    bool allow_assemble = false;            // bit 11
    bool allow_print_high_quality = false;  // bit 12
    EncryptMethod method = EncryptMethod::AesKey256;

    // Every one of the eight switches on.
    void allow_all();
};

// The permission value handed to the writable model: −4096 plus the bit
// values of the granted switches (the model sets bits 7 and 8 itself, so the
// file's /P is −3904 plus them: −4 with all granted).
std::int64_t permission_value(const EncryptConfig& config);

// Encrypts `document` in place and writes the whole encrypted file into
// `sink`, with object streams when the document was read from a file that
// had them. Callers that must keep their document pass a copy. A refusal (a
// password that is not UTF-8, a state the model cannot build, a document it
// cannot encrypt) leaves the document unencrypted and the sink untouched.
std::expected<void, ManipError> encrypt_and_save(Document& document, const EncryptConfig& config,
                                                 folivane_objkit::writer::ByteSink& sink);

// Steps of encrypt_and_save before the save, for callers that write the
// encrypted document another way (with object streams): the same checks and
// refusals, the document encrypted in place.
std::expected<void, ManipError> encrypt_document(Document& document, const EncryptConfig& config);
// The same, answering the state the document is now encrypted with, which a
// save into object streams needs (the document does not keep it).
std::expected<folivane_objkit::encryption::EncryptionState, ManipError> encrypt_document_keeping_state(
    Document& document, const EncryptConfig& config);

// Gives the trailer a fresh random /ID (two equal 16-byte strings) unless it
// has an /ID entry of any type already.
void ensure_document_id(Document& document);

}  // namespace pdf_manip::encrypt
