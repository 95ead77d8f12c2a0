folivane_fuzz(NAME fuzz_pdfa_tounicode_maps SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdfa_tounicode_maps.cpp DEPS folivane::pdf_manip)
