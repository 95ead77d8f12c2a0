folivane_fuzz(NAME fuzz_pdfa_raw_scans SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdfa_raw_scans.cpp
  DEPS folivane::pdf_compliance)
# The raw scans over byte strings are library-internal: the program reads
# the library's own headers.
if(FOLIVANE_FUZZ)
  target_include_directories(fuzz_pdfa_raw_scans PRIVATE ${PROJECT_SOURCE_DIR}/libs/pdf-compliance/src)
else()
  target_include_directories(fuzz_seeds PRIVATE ${PROJECT_SOURCE_DIR}/libs/pdf-compliance/src)
endif()
