folivane_fuzz(NAME fuzz_formcalc_parse SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_formcalc_parse.cpp
              DEPS folivane::formcalc_interpreter)
