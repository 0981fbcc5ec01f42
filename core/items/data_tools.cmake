# Data tools: the security report and breach check, CSV / Bitwarden / 1PUX / ZIP
# import, and CSV export.
target_sources(zqr PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/breach.cpp
  ${CMAKE_CURRENT_LIST_DIR}/breach_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_csv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flat_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/health_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/onepux_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/site_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_archive.cpp
)
target_link_libraries(zqr PRIVATE PkgConfig::LIBZIP)

# The same suite runs in the web build (under Node).
zqr_add_test(zqr_data_tools_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/csv_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/flat_import_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/onepux_import_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/export_csv_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/health_report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/breach_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/import_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/start_sodium_for_data_tools.cpp
)
zqr_build_paths(zqr_data_tools_tests "dataToolsFixtures=${CMAKE_CURRENT_LIST_DIR}/tests/data")
if(EMSCRIPTEN)
  return()
endif()

add_executable(zqr-bench-data-tools ${CMAKE_CURRENT_LIST_DIR}/bench/data_tools_bench.cpp)
target_link_libraries(zqr-bench-data-tools PRIVATE zqr zqr_warnings benchmark::benchmark)
