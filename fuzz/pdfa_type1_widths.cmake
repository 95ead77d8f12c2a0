# The Type 1 reading of the PDF/A width rule: segments, eexec, lenIV, Subrs
# and the charstring width and composite screen.
folivane_fuzz(NAME fuzz_pdfa_type1_widths SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdfa_type1_widths.cpp
  DEPS folivane::pdf_compliance)
