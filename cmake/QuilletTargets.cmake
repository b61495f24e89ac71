# Helpers that give every target of ours the same warnings, include root and sanitizer flags.

# Sanitizer builds compile at -O1 with line tables only (-g1), the level the sanitizers' and
# libFuzzer's own documentation recommends: reports keep their file:line stacks and every check
# is still made, at about half the compile time of -O2 -g (the command-line parser alone: 116
# CPU seconds under AddressSanitizer at -O2 -g, 47 at -O1 -g1).
set(QUILLET_SANITIZE_CODEGEN "-O1 -g1" CACHE STRING
    "Optimization and debug-info flags for sanitizer builds (empty: the build type's)")

function(quillet_apply_common target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # g++ 12 reports false -Wrestrict positives inside std::string at -O2/-O3 (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(QUILLET_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${QUILLET_SANITIZE} -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
    if(QUILLET_SANITIZE_CODEGEN)
      separate_arguments(codegen UNIX_COMMAND "${QUILLET_SANITIZE_CODEGEN}")
      target_compile_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:${codegen}>")
    endif()
    target_link_options(${target} PRIVATE -fsanitize=${QUILLET_SANITIZE})
    # Instrumented code makes g++ 12 report -Wmaybe-uninitialized inside libstdc++ (std::regex,
    # std::function) where nothing is uninitialized.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
endfunction()

# quillet_library(name SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(quillet_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  quillet_apply_common(${name})
  if(QUILLET_SANITIZE)
    # Static libraries pass the runtime requirement on to whatever links them.
    target_link_options(${name} INTERFACE -fsanitize=${QUILLET_SANITIZE})
  endif()
endfunction()

# quillet_executable(name SOURCES ... [DEPS ...])
function(quillet_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  quillet_apply_common(${name})
endfunction()

# Test code (the suites, their fixtures and tests/support) is compiled at -Og: it optimizes what
# does not cost compile time, and the code under test keeps the build type's optimization. Half
# of a test file's compile time at -O2 goes into optimizing the expanded assertion macros.
set(QUILLET_TEST_OPTIMIZATION "-Og" CACHE STRING "Optimization flag for test code (empty: the build type's)")

# One precompiled header (GoogleTest and the standard headers most tests use), built with
# quillet_test_support and reused by every test target, whose flags are the same. Off by default
# under a compiler launcher: a precompiled header is not byte-for-byte reproducible, so ccache
# (even with the sloppiness it needs for one) would miss every test file of a fresh build folder.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(_quillet_pch_default OFF)
else()
  set(_quillet_pch_default ON)
endif()
option(QUILLET_TEST_PCH "Precompiled header for the test targets" ${_quillet_pch_default})

# The compile settings every target of test code shares (the test support library owns the
# precompiled header, the others reuse it).
function(quillet_apply_test_common target)
  quillet_apply_common(${target})
  # -pthread defines _REENTRANT, which the GTK suites get from pkg-config; every test target gets it
  # so that they all match the precompiled header.
  target_compile_options(${target} PRIVATE -pthread)
  if(QUILLET_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:${QUILLET_TEST_OPTIMIZATION}>")
  endif()
  if(QUILLET_TEST_PCH)
    if(target STREQUAL "quillet_test_support")
      target_precompile_headers(${target} PRIVATE
        <gtest/gtest.h> <algorithm> <chrono> <cstdint> <filesystem> <functional> <memory> <mutex>
        <optional> <span> <string> <string_view> <thread> <variant> <vector>)
    else()
      target_precompile_headers(${target} REUSE_FROM quillet_test_support)
    endif()
  endif()
endfunction()

# quillet_test_library(name SOURCES ... [DEPS ...]): fixtures shared by several suites, compiled once.
# (No TEST()s here: a static library's unreferenced objects would be dropped with them.)
function(quillet_test_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} quillet_test_support GTest::gtest Threads::Threads)
  quillet_apply_test_common(${name})
endfunction()

# quillet_test(name SOURCES ... [DEPS ...] [LABELS ...] [ENV ...])
# Every test case becomes its own CTest test, so `ctest -j2` spreads them over both cores.
# Tests labelled "threaded" also run under ThreadSanitizer.
function(quillet_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quillet_test_support GTest::gtest_main GTest::gmock Threads::Threads)
  quillet_apply_test_common(${name})
  set(env
    "QUILLET_BINARY=$<TARGET_FILE:quillet-voice>"
    "QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "QUILLET_BUILD_DIR=${PROJECT_BINARY_DIR}"
    ${ARG_ENV})
  # Test cases are found by scanning the sources, so that properties (an environment list among
  # them) can be set on each case directly.
  gtest_add_tests(TARGET ${name} SOURCES ${ARG_SOURCES} TEST_LIST cases)
  # A GTEST_SKIP exits 0; without the pattern CTest would count the case as passed.
  set_tests_properties(${cases} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600
                                            SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(ARG_LABELS)
    set_tests_properties(${cases} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # The ThreadSanitizer run builds only the suites that hold threaded tests.
  if("threaded" IN_LIST ARG_LABELS)
    if(NOT TARGET threaded_tests)
      add_custom_target(threaded_tests)
      add_dependencies(threaded_tests quillet-voice)
    endif()
    add_dependencies(threaded_tests ${name})
  endif()
endfunction()
