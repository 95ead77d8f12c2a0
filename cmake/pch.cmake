# Precompiled headers for CI: the standard library, fmt and absl's hash map
# (and GoogleTest for the test programs) are parsed once per group of
# targets instead of once per translation unit. A precompiled header only
# serves compiles with the settings it was made with (position-independent
# code or executable, -pthread, -Wpedantic...): g++ silently parses the
# headers again otherwise, so the targets are grouped by the settings that
# differ between them here, and each group of three or more files shares
# one header. A header per target would cost more to build than it saves.
#
# A precompiled header makes every header it holds visible to every file,
# which hides a missing include; the file-by-file release build keeps
# finding those, so this is for the CI preset only.

option(FOLIVANE_PCH "Share precompiled headers between targets with the same compile settings" OFF)

set(FOLIVANE_PCH_HEADERS
  <algorithm> <array> <cstddef> <cstdint> <cstring> <expected> <functional> <map> <memory> <optional>
  <span> <string> <string_view> <utility> <variant> <vector>
  <fmt/format.h> <absl/container/flat_hash_map.h>)
set(FOLIVANE_PCH_TEST_HEADERS ${FOLIVANE_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
set(FOLIVANE_PCH_BENCH_HEADERS ${FOLIVANE_PCH_HEADERS} <benchmark/benchmark.h>)

if(FOLIVANE_PCH AND CCACHE_PROGRAM)
  # ccache hashes the precompiled header itself; the settings below let it
  # cache the compiles that use one (and the header's own compile) at all.
  # In its depend mode ccache reads the headers a compile used from the
  # compiler's own dependency file instead of running the preprocessor over
  # every file first: on an empty cache that pass cost about half a second
  # to a second per batch, some minutes of a cold two-core build.
  # Every compile that uses a precompiled header hashes it (110-150 MB) on a
  # miss and on a hit alike, some 0.2 s of processor time each: the inode
  # cache keeps each file's hash by device, inode, size and times, so a
  # build hashes each header once (six small compiles over one header: 3.0 s
  # of system time cold before, 1.9 s after; warm 1.3-2.8 s before, 0.1 s after).
  # The settings go through env(1) where there is one: `cmake -E env` starts
  # CMake itself, some 20 ms of processor time, before each of the build's
  # four hundred compiles.
  find_program(FOLIVANE_ENV_PROGRAM env)
  mark_as_advanced(FOLIVANE_ENV_PROGRAM)
  if(FOLIVANE_ENV_PROGRAM)
    set(env_launcher ${FOLIVANE_ENV_PROGRAM})
  else()
    set(env_launcher ${CMAKE_COMMAND} -E env)
  endif()
  set(launcher ${env_launcher} "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
               CCACHE_DEPEND=1 CCACHE_INODECACHE=1 ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# The targets TARGET takes compile settings from: those it reaches through
# its own links or a dependency's interface links (not LINK_ONLY ones) that
# carry compile options or definitions (-pthread, FMT_SHARED, GoogleTest's
# definitions...), in a fixed order, into OUT; the pkg-config targets it
# reaches that are not visible here (imported in a library's own folder),
# whose flags pkg-config chose (glib's -pthread), into UNSEEN.
function(folivane_pch_settings target out unseen)
  set(seen "")
  set(queue ${target})
  set(found "")
  set(hidden "")
  list(LENGTH queue pending)
  while(pending GREATER 0)
    list(POP_FRONT queue item)
    list(LENGTH queue pending)
    if(item IN_LIST seen)
      continue()
    endif()
    if(NOT TARGET ${item})
      if(item MATCHES "^PkgConfig::")
        list(APPEND hidden ${item})
      endif()
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item STREQUAL target)
      get_target_property(links ${item} LINK_LIBRARIES)
    else()
      get_target_property(options ${item} INTERFACE_COMPILE_OPTIONS)
      get_target_property(definitions ${item} INTERFACE_COMPILE_DEFINITIONS)
      if(options OR definitions)
        list(APPEND found ${item})
      endif()
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    endif()
    if(NOT links)
      continue()
    endif()
    foreach(link IN LISTS links)
      if(NOT link MATCHES "^\\$<LINK_ONLY:")
        list(APPEND queue ${link})
      endif()
    endforeach()
    list(LENGTH queue pending)
  endwhile()
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
  set(${unseen} ${hidden} PARENT_SCOPE)
endfunction()

# PROGRAMS: executables that are neither tests nor libraries share a header
# too (the benchmark and fuzz folders hold dozens of one-file programs).
function(folivane_pch_target target)
  cmake_parse_arguments(ARG "PROGRAMS" "" "" ${ARGN})
  # A program the default build leaves out (a benchmark whose file compiles
  # in bench_batches) would only make a header nothing built uses.
  get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
  if(excluded)
    return()
  endif()
  # Only targets with C++ files of the project's own settings.
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(cxx 0)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.(cpp|cc)$")
      math(EXPR cxx "${cxx} + 1")
      # A file with compile options of its own would not match the header.
      get_source_file_property(options "${src}" DIRECTORY "${dir}" COMPILE_OPTIONS)
      get_source_file_property(flags "${src}" DIRECTORY "${dir}" COMPILE_FLAGS)
      if(options OR flags)
        set_source_files_properties("${src}" DIRECTORY "${dir}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
  if(cxx EQUAL 0)
    return()
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    if(links MATCHES "GTest::")
      set(kind test)
      set(headers ${FOLIVANE_PCH_TEST_HEADERS})
    elseif(NOT ARG_PROGRAMS)
      # A folder's few programs compile one or two files each: nothing to share.
      return()
    elseif(links MATCHES "benchmark::")
      set(kind bench)
      set(headers ${FOLIVANE_PCH_BENCH_HEADERS})
    else()
      set(kind exe)
      set(headers ${FOLIVANE_PCH_HEADERS})
    endif()
  else()
    set(kind lib)
    set(headers ${FOLIVANE_PCH_HEADERS})
  endif()
  folivane_pch_settings(${target} settings unseen)
  if(unseen AND NOT kind MATCHES "^(lib|test)$")
    # A header made without those flags would be passed over with a warning.
    return()
  endif()
  # A header made with optimisation is passed over by a compile without it.
  get_target_property(options ${target} COMPILE_OPTIONS)
  set(unoptimised FALSE)
  if(options MATCHES "-O0")
    set(unoptimised TRUE)
    list(APPEND settings O0)
  endif()
  string(JOIN ";" key ${kind} ${settings})
  string(MD5 hash "${key}")
  string(SUBSTRING ${hash} 0 8 hash)
  # The header is made once every target is grouped (folivane_pch_finish):
  # only then is it known how many translation units it would serve.
  get_property(known GLOBAL PROPERTY FOLIVANE_PCH_GROUPS)
  if(NOT hash IN_LIST known)
    set_property(GLOBAL APPEND PROPERTY FOLIVANE_PCH_GROUPS ${hash})
    list(REMOVE_ITEM settings O0)
    set_property(GLOBAL PROPERTY FOLIVANE_PCH_${hash}_KIND ${kind})
    set_property(GLOBAL PROPERTY FOLIVANE_PCH_${hash}_SETTINGS ${settings})
    set_property(GLOBAL PROPERTY FOLIVANE_PCH_${hash}_UNOPTIMISED ${unoptimised})
    set_property(GLOBAL PROPERTY FOLIVANE_PCH_${hash}_HEADERS ${headers})
    set_property(GLOBAL PROPERTY FOLIVANE_PCH_${hash}_UNITS 0)
  endif()
  set_property(GLOBAL APPEND PROPERTY FOLIVANE_PCH_${hash}_TARGETS ${target})
  get_property(units GLOBAL PROPERTY FOLIVANE_PCH_${hash}_UNITS)
  math(EXPR units "${units} + ${cxx}")
  set_property(GLOBAL PROPERTY FOLIVANE_PCH_${hash}_UNITS ${units})
endfunction()

# A shared header costs a compile of its own (7 to 12 s on a busy machine)
# and saves a part of that on each file that uses it; a group of settings
# that only one or two files share (a library without fmt, the guest's
# definitions, a lone benchmark with other flags) paid more for its header
# than it saved. Those files parse their headers themselves.
set(FOLIVANE_PCH_MIN_UNITS 3 CACHE STRING "Fewest translation units a shared precompiled header is made for")

# Makes each group's header and points its targets at it; called once, after
# the last folivane_pch_all or folivane_pch_target.
function(folivane_pch_finish)
  if(NOT FOLIVANE_PCH)
    return()
  endif()
  get_property(groups GLOBAL PROPERTY FOLIVANE_PCH_GROUPS)
  foreach(hash IN LISTS groups)
    get_property(units GLOBAL PROPERTY FOLIVANE_PCH_${hash}_UNITS)
    if(units LESS FOLIVANE_PCH_MIN_UNITS)
      continue()
    endif()
    get_property(kind GLOBAL PROPERTY FOLIVANE_PCH_${hash}_KIND)
    get_property(settings GLOBAL PROPERTY FOLIVANE_PCH_${hash}_SETTINGS)
    get_property(unoptimised GLOBAL PROPERTY FOLIVANE_PCH_${hash}_UNOPTIMISED)
    get_property(headers GLOBAL PROPERTY FOLIVANE_PCH_${hash}_HEADERS)
    get_property(targets GLOBAL PROPERTY FOLIVANE_PCH_${hash}_TARGETS)
    set(maker folivane_pch_${kind}_${hash})
    # The header is made by a target of its own that has the group's
    # settings and nothing else: a definition present when the header was
    # made and missing where it is used would make g++ pass it over, one
    # present only where it is used is harmless.
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/pch/empty.cpp" CONTENT "// Makes a shared precompiled header.\n")
    add_library(${maker} OBJECT "${CMAKE_BINARY_DIR}/pch/empty.cpp")
    target_link_libraries(${maker} PRIVATE ${settings})
    if(unoptimised)
      target_compile_options(${maker} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O0>)
    endif()
    if(NOT kind STREQUAL "lib")
      # Programs are executables: position-independent executable code.
      set_target_properties(${maker} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${maker} PRIVATE -fPIE)
    endif()
    list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${maker} PRIVATE ${headers})
    foreach(target IN LISTS targets)
      target_precompile_headers(${target} REUSE_FROM ${maker})
    endforeach()
  endforeach()
endfunction()

# Applies the shared headers to every target defined under DIR and its
# subfolders; with PROGRAMS to every program there as well.
function(folivane_pch_all dir)
  if(NOT FOLIVANE_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "PROGRAMS" "" "" ${ARGN})
  set(programs "")
  if(ARG_PROGRAMS)
    set(programs PROGRAMS)
  endif()
  folivane_compiled_targets_under("${dir}" targets)
  foreach(target IN LISTS targets)
    folivane_pch_target(${target} ${programs})
  endforeach()
endfunction()
