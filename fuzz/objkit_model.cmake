folivane_fuzz(NAME fuzz_objkit_model SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_objkit_model.cpp DEPS folivane::objkit)
