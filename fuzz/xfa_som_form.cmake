# SOM paths over a fixed merged form (see xfa_script_fixture.hpp); seeds in
# fuzz/seeds/fuzz_xfa_som_form (a node byte, then one path a line), e.g.
#   mkdir -p fuzz/corpus-som && build/fuzz/bin/fuzz_xfa_som_form fuzz/corpus-som fuzz/seeds/fuzz_xfa_som_form
folivane_fuzz(NAME fuzz_xfa_som_form SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_som_form.cpp
  DEPS folivane::pdf_xfa)
