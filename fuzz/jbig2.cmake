folivane_fuzz(NAME fuzz_jbig2 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_jbig2.cpp DEPS folivane::jbig2)
