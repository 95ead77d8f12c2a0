# The writable model's security handler: /Encrypt dictionaries, passwords and
# the decryption of damaged ciphertext.
folivane_fuzz(NAME fuzz_objkit_crypt SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_objkit_crypt.cpp DEPS folivane::objkit)
