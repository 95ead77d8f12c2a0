// The object walk shared by encrypt_object, decrypt_object and the document
// operations.
#pragma once

#include "folivane_objkit/encryption.hpp"

namespace folivane_objkit::encryption::detail {

enum class Direction { Encrypt, Decrypt };

// Computes the new bytes of every string and stream content of the object
// first and changes the object only when all of them succeeded. With
// `apply` false nothing is changed: the run only tells whether it would
// succeed.
std::expected<void, DecryptionError> crypt_object(const EncryptionState& state, std::uint32_t number,
                                                  std::uint16_t generation, object::Object& object, Direction direction,
                                                  bool apply);

}  // namespace folivane_objkit::encryption::detail
