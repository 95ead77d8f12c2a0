folivane_fuzz(NAME fuzz_bridge_request SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_bridge_request.cpp DEPS folivane::platform)
