# The libraries of the WebAssembly build: libsodium, zlib and libzip built for the target by
# cmake/wasm/build-libsodium.sh and build-libzip.sh, nlohmann-json's headers, GoogleTest from
# Debian's sources.
# Where the native build uses ICU, OpenSSL, libcurl or asio, core/wasm/seams has the
# browser's counterpart.
set(ZQR_WASM_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Where build-libsodium.sh installed libsodium")
if(NOT EXISTS "${ZQR_WASM_DEPS}/libsodium/lib/libsodium.a")
  message(FATAL_ERROR "libsodium for wasm missing: run cmake/wasm/build-libsodium.sh ${ZQR_WASM_DEPS}")
endif()
add_library(PkgConfig::SODIUM STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION "${ZQR_WASM_DEPS}/libsodium/lib/libsodium.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ZQR_WASM_DEPS}/libsodium/include")

# zlib and libzip, built the same way by cmake/wasm/build-libzip.sh (ZIP and 1PUX imports).
if(NOT EXISTS "${ZQR_WASM_DEPS}/libzip/lib/libzip.a")
  message(FATAL_ERROR "libzip for wasm missing: run cmake/wasm/build-libzip.sh ${ZQR_WASM_DEPS}")
endif()
add_library(PkgConfig::LIBZIP STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::LIBZIP PROPERTIES
  IMPORTED_LOCATION "${ZQR_WASM_DEPS}/libzip/lib/libzip.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ZQR_WASM_DEPS}/libzip/include"
  INTERFACE_LINK_LIBRARIES "${ZQR_WASM_DEPS}/zlib/lib/libz.a")

# Only the header-only libraries' own folders from /usr/include: the rest of it is the host's C
# library.
set(ZQR_WASM_INCLUDE "${CMAKE_BINARY_DIR}/wasm-include")
file(MAKE_DIRECTORY "${ZQR_WASM_INCLUDE}")
foreach(entry nlohmann asio asio.hpp)
  file(CREATE_LINK /usr/include/${entry} "${ZQR_WASM_INCLUDE}/${entry}" SYMBOLIC)
endforeach()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${ZQR_WASM_INCLUDE}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# Standalone asio as the native build sets it up, on one thread: the JavaScript event loop drives
# the io_context (core/wasm/seams).
add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE "${ZQR_WASM_INCLUDE}")
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC
                           ASIO_DISABLE_THREADS)

set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)  # defines GTest::gtest_main and GTest::gmock

# zqr_add_test(NAME SOURCES... [LIBS ...]): one GoogleTest program run under Node, reading the
# host's files directly (fixtures), registered with CTest as one test.
function(zqr_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE zqr zqr_warnings GTest::gtest_main GTest::gmock ${T_LIBS})
  target_link_options(${name} PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1
                      -sMAXIMUM_MEMORY=4GB "-sEXPORTED_FUNCTIONS=_main,_malloc,_free")
  add_test(NAME ${name} COMMAND ${name})
  # Local time comes from the JavaScript engine, which reads TZ once at start, so a test's own
  # setenv("TZ") cannot reach it: the programs start in the zone the local-time tests use.
  set_tests_properties(${name} PROPERTIES LABELS wasm ENVIRONMENT TZ=Europe/Berlin)
endfunction()
