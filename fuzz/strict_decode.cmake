folivane_fuzz(NAME fuzz_strict_decode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_strict_decode.cpp DEPS folivane::pdf_redact)
