# The host bindings' name searches over a fixed merged form (see
# xfa_script_fixture.hpp); seeds in fuzz/seeds/fuzz_xfa_host_resolve (one
# search a line, its first byte picking the search), e.g.
#   mkdir -p fuzz/corpus-host && build/fuzz/bin/fuzz_xfa_host_resolve fuzz/corpus-host fuzz/seeds/fuzz_xfa_host_resolve
folivane_fuzz(NAME fuzz_xfa_host_resolve SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_host_resolve.cpp
  DEPS folivane::pdf_xfa)
