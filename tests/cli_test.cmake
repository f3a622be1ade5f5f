# SPDX-License-Identifier: MIT
# Tests of the kx9 tool as a process. They need the tool, which is not built
# everywhere (KX9_BUILD_CLI, and never for Windows).
if(TARGET kx9)
  kx9_add_test(cli_test ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp LIBS kx9_lib kx9_module)
  target_compile_definitions(cli_test PRIVATE
    KX9_BINARY="$<TARGET_FILE:kx9>"
    KX9_VERSION="${PROJECT_VERSION}")
  add_dependencies(cli_test kx9)
  # -T inside one file: the same bytes as one thread.
  kx9_add_test(cli_threads_test ${CMAKE_CURRENT_LIST_DIR}/cli_threads_test.cpp)
  target_compile_definitions(cli_threads_test PRIVATE KX9_BINARY="$<TARGET_FILE:kx9>")
  add_dependencies(cli_threads_test kx9)
  # The progress line's text, from the tool's own sources.
  kx9_add_test(cli_progress_test ${CMAKE_CURRENT_LIST_DIR}/cli_progress_test.cpp
    ${PROJECT_SOURCE_DIR}/cli/progress.cpp ${PROJECT_SOURCE_DIR}/cli/report.cpp
    ${PROJECT_SOURCE_DIR}/cli/signals.cpp)
  # The manual page renders without warnings and names every option.
  add_test(NAME man_page_test
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/man_page_test.sh $<TARGET_FILE:kx9> ${PROJECT_SOURCE_DIR})
endif()
