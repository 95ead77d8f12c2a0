folivane_fuzz(NAME fuzz_cii_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_cii_reader.cpp DEPS folivane::pdf_invoice)
