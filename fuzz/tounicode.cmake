folivane_fuzz(NAME fuzz_tounicode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_tounicode.cpp DEPS folivane::pdf_redact)
