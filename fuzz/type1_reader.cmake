# The font steps' Type 1 reader: programs, private parts and the eexec
# cipher. The width rule's seeds (plain, hexadecimal, PFB) are its start;
# its own folder keeps the malformed PFB shapes.
folivane_fuzz(NAME fuzz_type1_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_type1_reader.cpp
  DEPS folivane::pdf_manip SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/fuzz_pdfa_type1_widths)
