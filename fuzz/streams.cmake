folivane_fuzz(NAME fuzz_streams SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_streams.cpp DEPS folivane::pdf_syntax folivane::jbig2_pdf folivane::jpeg2000_pdf)
