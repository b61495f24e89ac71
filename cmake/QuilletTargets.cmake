# Helpers that give every target of ours the same warnings, include root and sanitizer flags.

function(quillet_apply_common target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # g++ 12 reports false -Wrestrict positives inside std::string at -O2/-O3 (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(QUILLET_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${QUILLET_SANITIZE} -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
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

# quillet_test(name SOURCES ... [DEPS ...] [LABELS ...] [ENV ...])
# Every test case becomes its own CTest test, so `ctest -j2` spreads them over both cores.
# Tests labelled "threaded" also run under ThreadSanitizer.
function(quillet_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quillet_test_support GTest::gtest_main GTest::gmock Threads::Threads)
  quillet_apply_common(${name})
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
