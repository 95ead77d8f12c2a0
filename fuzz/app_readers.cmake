# The application's small file readers on arbitrary bytes: crash-log lines
# and whole logs, the recent-bookmark store and bookmarks, and the checks of
# external addresses.
folivane_fuzz(NAME fuzz_app_readers SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_app_readers.cpp DEPS folivane::app)
