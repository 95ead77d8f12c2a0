# Bytes loaded as a document, then the PDF/A fix-up pass over it at level
# 1b: the pass must never fail, and the document must save afterwards.
folivane_fuzz(NAME fuzz_pdfa_fixups SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdfa_fixups.cpp
  DEPS folivane::pdf_manip folivane::objkit)
