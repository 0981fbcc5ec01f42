# Every third-party library, found once. See docs/architecture.md for why each is here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(benchmark CONFIG REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(simdjson CONFIG REQUIRED)

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
# The service's PostgreSQL engine (server/db/postgres_backend.cpp).
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
# The service's HTTP transport (server/http/transport.cpp): Boost.Beast on Boost.Asio, headers only.
find_package(Boost 1.74 REQUIRED)

# Standalone asio ships headers only, without a CMake or pkg-config file.
add_library(asio INTERFACE)
# asio decides between aligned_alloc and operator new by whether libstdc++'s configuration was
# included before its own, so two files could pair one's allocation with the other's free. One
# fixed choice for every file.
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(asio INTERFACE Threads::Threads)

if(ZQR_BUILD_HOST)
  pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
  # Quick unlock: the Secret Service (libsecret) and the owner check (polkit).
  pkg_check_modules(LIBSECRET IMPORTED_TARGET libsecret-1)
  pkg_check_modules(POLKIT IMPORTED_TARGET polkit-gobject-1)
  # The self-updater unpacks its signed .tar.gz archives with libarchive.
  pkg_check_modules(LIBARCHIVE IMPORTED_TARGET libarchive)
  if(NOT GTK3_FOUND OR NOT WEBKIT_FOUND OR NOT LIBSECRET_FOUND OR NOT POLKIT_FOUND OR NOT LIBARCHIVE_FOUND)
    message(WARNING "GTK 3 / WebKitGTK 4.1 / libsecret / polkit / libarchive not found: the desktop host is skipped")
    set(ZQR_BUILD_HOST OFF)
  endif()
endif()

# zqr_test_program(TARGET): a test program's own sources compile at -O1 -g1 in an optimised build.
# They are only ever compiled for the tests (the core they test is the shared library, built as
# ./run builds it), and code generation at -O2 -g is most of their compile time; -O1 keeps them
# quick enough to run, -g1 keeps line numbers in every failure and sanitizer report.
function(zqr_test_program name)
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1 -g1>)
endfunction()

# zqr_add_test(NAME SOURCES... [LIBS ...]): one GoogleTest executable registered with CTest.
function(zqr_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE zqr zqr_warnings GTest::gtest_main GTest::gmock ${T_LIBS})
  zqr_test_program(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()
