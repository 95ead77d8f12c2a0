find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
folivane_fuzz(NAME asset_request_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/asset_request_fuzz.cpp
              DEPS folivane::context PkgConfig::FUZZ_BROTLIENC)
