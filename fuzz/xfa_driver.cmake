# FormCalc and JavaScript scripts attached to a fixed merged form (see
# xfa_script_fixture.hpp) and run by the script driver; one script a line
# (node byte, activity/language byte, body), e.g.
#   mkdir -p fuzz/corpus-driver && build/fuzz/bin/fuzz_xfa_driver fuzz/corpus-driver
folivane_fuzz(NAME fuzz_xfa_driver SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_driver.cpp
  DEPS folivane::pdf_xfa)
