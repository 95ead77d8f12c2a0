# The host natives driven over a fixed merged form (see xfa_script_fixture.hpp);
# seeds in fuzz/seeds/fuzz_xfa_natives, e.g.
#   mkdir -p fuzz/corpus-natives && build/fuzz/bin/fuzz_xfa_natives fuzz/corpus-natives fuzz/seeds/fuzz_xfa_natives
folivane_fuzz(NAME fuzz_xfa_natives SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_natives.cpp
  DEPS folivane::pdf_xfa)
