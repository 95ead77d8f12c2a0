# Seeds: fuzz/seeds/fuzz_data_dom (datasets packets, a NUL, SOM expressions), e.g.
#   mkdir -p fuzz/corpus-data-dom && build/fuzz/bin/fuzz_data_dom fuzz/corpus-data-dom fuzz/seeds/fuzz_data_dom
folivane_fuzz(NAME fuzz_data_dom SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_data_dom.cpp DEPS folivane::xfa_dom_resolver)
