folivane_fuzz(NAME fuzz_jpx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_jpx.cpp DEPS folivane::jpeg2000 folivane::jpeg2000_pdf)
