folivane_fuzz(NAME fuzz_js_guest_records SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_js_guest_records.cpp
              DEPS folivane::xfa_js_sandboxed)
