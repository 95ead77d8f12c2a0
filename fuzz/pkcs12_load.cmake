# The PKCS#12 identity loader over untrusted files: the container, its MAC,
# the bag walk and the PKCS#8 header walk, then a signature when a key loads.
folivane_fuzz(NAME fuzz_pkcs12_load SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pkcs12_load.cpp DEPS folivane::pdf_sign)
