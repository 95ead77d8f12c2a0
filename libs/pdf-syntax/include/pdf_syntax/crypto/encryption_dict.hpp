// Reading a document's Encrypt dictionary into the handler's typed input.
#pragma once

#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_syntax/object/dict.hpp"

namespace pdf_syntax::crypto {

// The entries the security handler reads, each present only when readable as
// its type: references are followed, an integer entry takes a real with its
// fraction dropped, and a value outside the type's range counts as absent.
// The CF entries keep the dictionary's own order.
EncryptionDict encryption_dict_from(const object::dict::Dict& dict);

}  // namespace pdf_syntax::crypto
