# SPDX-License-Identifier: MIT
# Tests of the kx9 tool as a process. They need the tool, which is not built
# everywhere (KX9_BUILD_CLI). A Windows build tests kx9.exe under Wine (or
# natively), against the streams of the native build's tool when that is
# there.
if(TARGET kx9 AND WIN32)
  set(KX9_NATIVE_TOOL "${PROJECT_SOURCE_DIR}/build/release/cli/kx9"
      CACHE FILEPATH "kx9 of a native build, for comparing kx9.exe's streams")
  add_test(NAME cli_windows_test
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli_windows_test.sh $<TARGET_FILE:kx9>
            "${CMAKE_CROSSCOMPILING_EMULATOR}" ${KX9_NATIVE_TOOL})
  set_tests_properties(cli_windows_test PROPERTIES TIMEOUT 600)
  if(CMAKE_CROSSCOMPILING)
    # The Wine prefix of the module's host tests (tests/dll), once it is made.
    if(DEFINED KX9_WINEPREFIX)
      set(kx9_cli_wineprefix "${KX9_WINEPREFIX}")
    else()
      set(kx9_cli_wineprefix "${PROJECT_BINARY_DIR}/wineprefix")
    endif()
    set_tests_properties(cli_windows_test PROPERTIES FIXTURES_REQUIRED kx9_wine
      RESOURCE_LOCK kx9_wine_prefix
      ENVIRONMENT "WINEPREFIX=${kx9_cli_wineprefix};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  endif()
elseif(TARGET kx9)
  # A client's view: the public libraries and their headers alone, and the
  # shared generators.
  kx9_add_test(cli_test ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp LIBS kx9_static kx9_cmp)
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
    ${PROJECT_SOURCE_DIR}/cli/signals.cpp ${PROJECT_SOURCE_DIR}/cli/signals_posix.cpp
    ${PROJECT_SOURCE_DIR}/cli/platform_posix.cpp
    ${PROJECT_SOURCE_DIR}/cli/quote.cpp)
  # How names are quoted in messages.
  kx9_add_test(cli_quote_test ${CMAKE_CURRENT_LIST_DIR}/cli_quote_test.cpp
    ${PROJECT_SOURCE_DIR}/cli/quote.cpp)
  # Signals as a shell sees them: ignored ones stay ignored (nohup, a
  # background job), and an interrupt stops a loop over files.
  add_test(NAME cli_signals_test
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli_signals_test.sh $<TARGET_FILE:kx9>)
  set_tests_properties(cli_signals_test PROPERTIES TIMEOUT 300)
  # When the tool syncs to disk: only with --synchronous or --rm.
  add_test(NAME cli_sync_test
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cli_sync_test.sh $<TARGET_FILE:kx9>)
  # The manual page renders without warnings and names every option.
  add_test(NAME man_page_test
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/man_page_test.sh $<TARGET_FILE:kx9> ${PROJECT_SOURCE_DIR})
endif()
