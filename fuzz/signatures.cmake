# The CMS SignedData and certificate readers and the validation of a whole
# file's signatures; a selector byte picks which.
folivane_fuzz(NAME fuzz_signatures SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_signatures.cpp
  DEPS folivane::pdf_sign folivane::pdf_syntax)
