# Builds the JavaScript guest: the vendored QuickJS sources, patched in a copy,
# compiled with clang for 32-bit WebAssembly (WASI reactor) with our export
# layer, optimised with wasm-opt, validated, translated to C with wasm2c, and
# given fuel ticks at every loop label and function prologue and a frame charge
# at every function's entry and exit.
#   cmake -DSRC=<guest dir> -DOUT=<build dir> -DCLANG=… -DWASM_OPT=… -DWASM_VALIDATE=… -DWASM2C=…
#         -DPATCH=… -DSED=… [-DREGEXP_POLL=OFF] [-DOPT=<clang and wasm-opt level, 2>] [-DNAME=guest]
#         [-DLAUNCHER=<compiler cache>] -P build_guest.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED NAME)
  set(NAME guest)
endif()
if(NOT DEFINED REGEXP_POLL)
  set(REGEXP_POLL ON)
endif()
if(NOT DEFINED OPT)
  set(OPT 2)
endif()

function(run)
  run_in(. ${ARGN})
endfunction()

# run_in(DIR COMMAND...): the command run in DIR.
function(run_in dir)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "guest build: ${cmd} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

set(work ${OUT}/${NAME}-src)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(GLOB vendored ${SRC}/quickjs/*)
file(COPY ${vendored} ${SRC}/qjs_export.c ${SRC}/wasi_fenv_shim.h DESTINATION ${work})
file(GLOB patches ${SRC}/patches/*.patch)
list(SORT patches)
foreach(p IN LISTS patches)
  run(${PATCH} -s -p1 -d ${work} -i ${p})
endforeach()

# Debian's clang puts the host's /usr/include first unless told not to, and
# glibc's headers then fail for wasm32 ("bits/endian.h" not found).
set(cflags --target=wasm32-wasi -nostdlibinc -isystem /usr/include/wasm32-wasi -O${OPT}
    -DCONFIG_VERSION=\"2021-03-27\" -D_GNU_SOURCE -DCONFIG_STACK_OVERFLOW_POLL -w)
if(REGEXP_POLL)
  list(APPEND cflags -DCONFIG_REGEXP_POLL)
endif()
# The chain runs again in every fresh build folder; through the compiler cache
# its compiles (QuickJS alone some 20 of the chain's 27 CPU-s) are taken from
# the cache when the patched sources are the same. They run in the copy and
# name their files from there: the file names QuickJS keeps for its
# assertions are then the same whatever folder the build is in, so the module
# and its translation are too, and a build in another folder (a fresh clone)
# finds the translated guest's compile in the cache as well.
set(objects "")
foreach(unit quickjs libregexp libunicode cutils qjs_export)
  run_in(${work} ${LAUNCHER} ${CLANG} ${cflags} -I. -c ${unit}.c -o ${unit}.o)
  list(APPEND objects ${work}/${unit}.o)
endforeach()

# The clang driver would run wasm-opt itself when it finds it on PATH; the
# optimisation is run explicitly below, so PATH holds only the linker's folder.
get_filename_component(clang_dir ${CLANG} DIRECTORY)
file(GLOB builtins /usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a)
# A shadow-stack overflow then traps at address 0 instead of overwriting data.
run(${CMAKE_COMMAND} -E env PATH=/usr/lib/llvm-14/bin:${clang_dir}
    ${CLANG} --target=wasm32-wasi -nostdlib -mexec-model=reactor -Wl,--stack-first -Wl,-z,stack-size=1048576
    /usr/lib/wasm32-wasi/crt1-reactor.o ${objects} -L/usr/lib/wasm32-wasi -lc ${builtins} -o ${work}/${NAME}-raw.wasm)
run(${WASM_OPT} -O${OPT} ${work}/${NAME}-raw.wasm -o ${OUT}/${NAME}.wasm)
run(${WASM_VALIDATE} ${OUT}/${NAME}.wasm)
run(${WASM2C} ${OUT}/${NAME}.wasm -o ${work}/${NAME}.c)

# Fuel: one tick after every loop label and every function prologue. Both
# counts must be non-zero, so a wasm2c that renames its labels fails here
# instead of dropping the fuel silently.
# Frame charge: every function's prologue also moves the shadow-stack pointer
# down by a fixed charge, and its one epilogue moves it back (guest_fuel.h).
# QuickJS's own stack check then counts the guest's frames, not only their
# shadow-stack bytes, and stops deep chains with its ordinary "stack overflow"
# before the call-depth trap would end the whole engine.
execute_process(
  COMMAND ${SED} -e "s/^\\( *w2c_L[0-9]*:\\) *$/\\1 FUEL_TICK\;/"
          -e "s/^\\( *FUNC_PROLOGUE\;\\)$/\\1 FUEL_TICK\; FRAME_CHARGE\;/"
          -e "s/^\\( *\\)FUNC_EPILOGUE\;$/\\1FRAME_REFUND\; FUNC_EPILOGUE\;/"
          ${work}/${NAME}.c
  OUTPUT_FILE ${OUT}/${NAME}.c RESULT_VARIABLE sed_rc)
if(NOT sed_rc EQUAL 0)
  message(FATAL_ERROR "guest build: inserting the fuel ticks failed (${sed_rc})")
endif()
file(STRINGS ${OUT}/${NAME}.c loop_ticks REGEX "w2c_L[0-9]*: FUEL_TICK;")
file(STRINGS ${OUT}/${NAME}.c entry_ticks REGEX "FUNC_PROLOGUE; FUEL_TICK; FRAME_CHARGE;")
file(STRINGS ${OUT}/${NAME}.c exit_refunds REGEX "FRAME_REFUND; FUNC_EPILOGUE;")
list(LENGTH loop_ticks loops)
list(LENGTH entry_ticks entries)
list(LENGTH exit_refunds exits)
if(loops EQUAL 0 OR entries EQUAL 0)
  message(FATAL_ERROR "guest build: fuel ticks at ${loops} loop labels and ${entries} prologues; wasm2c's output changed")
endif()
# One epilogue per function, or a charge would go unrefunded.
if(NOT exits EQUAL entries)
  message(FATAL_ERROR "guest build: ${entries} frame charges but ${exits} refunds; wasm2c's output changed")
endif()
file(COPY ${work}/${NAME}.h DESTINATION ${OUT})

# The module's identity: the first 8 bytes of its SHA-256.
file(SHA256 ${OUT}/${NAME}.wasm digest)
string(SUBSTRING ${digest} 0 16 identity)
file(SIZE ${OUT}/${NAME}.wasm wasm_size)
file(SIZE ${OUT}/${NAME}.c c_size)
file(WRITE ${OUT}/${NAME}_identity.h
     "/* generated by build_guest.cmake */\n#define FOLIVANE_GUEST_IDENTITY \"${identity}\"\n"
     "#define FOLIVANE_GUEST_WASM_BYTES ${wasm_size}u\n#define FOLIVANE_GUEST_C_BYTES ${c_size}u\n"
     "#define FOLIVANE_GUEST_FUEL_SITES ${loops}u + ${entries}u\n")
file(REMOVE_RECURSE ${work})
