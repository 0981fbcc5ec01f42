# The WebAssembly build: Debian's emscripten toolchain plus what its 3.1.6 release needs for
# this code (exceptions, coroutines with tail calls). Configure with
#   cmake -S . -B build-wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/wasm/toolchain.cmake
# or let cmake/wasm/build.sh do it.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Its clang 14 warns that the experimental coroutine traits (all its libc++ has, see
# core/wasm/shim/coroutine) will go away in a later release.
set(ZQR_WASM_FLAGS "-fexceptions -mtail-call -Wno-deprecated-experimental-coroutine")
set(CMAKE_C_FLAGS_INIT "${ZQR_WASM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZQR_WASM_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ZQR_WASM_FLAGS} -sALLOW_MEMORY_GROWTH=1")
# Its JavaScript optimizer, run at link time, needs Debian's acorn.
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
# Node 20's built-in fetch cannot load a module from a file path; the loader falls back to fs.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/node --no-experimental-fetch CACHE STRING "" FORCE)
