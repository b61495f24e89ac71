# whisper.cpp 1.9.1 from the source tree scripts/setup unpacked (after checking its integrity hash).
# Built as static libraries with the CPU back end only; of its examples we build whisper-cli alone,
# which the pipeline benchmark compares us against.
set(QUILLET_WHISPER_DIR "${QUILLET_DEPS_DIR}/whisper.cpp")
if(NOT EXISTS "${QUILLET_WHISPER_DIR}/.quillet-verified")
  message(FATAL_ERROR "whisper.cpp source missing at ${QUILLET_WHISPER_DIR}: run scripts/setup first")
endif()

# Sanitizer and fuzzing builds link the static libraries an ordinary build already made instead of
# compiling whisper.cpp again (it is never instrumented anyway).
set(QUILLET_WHISPER_PREBUILT_DIR "" CACHE PATH "Build folder whose whisper.cpp static libraries to reuse")
if(QUILLET_WHISPER_PREBUILT_DIR)
  set(_pre "${QUILLET_WHISPER_PREBUILT_DIR}/whisper.cpp")
  foreach(lib ggml-base ggml-cpu ggml)
    if(NOT EXISTS "${_pre}/ggml/src/lib${lib}.a")
      message(FATAL_ERROR "${_pre}/ggml/src/lib${lib}.a missing: build the ordinary configuration first")
    endif()
  endforeach()
  add_library(ggml-base STATIC IMPORTED GLOBAL)
  set_target_properties(ggml-base PROPERTIES IMPORTED_LOCATION "${_pre}/ggml/src/libggml-base.a"
    INTERFACE_LINK_LIBRARIES "m;Threads::Threads")
  add_library(ggml-cpu STATIC IMPORTED GLOBAL)
  set_target_properties(ggml-cpu PROPERTIES IMPORTED_LOCATION "${_pre}/ggml/src/libggml-cpu.a"
    INTERFACE_LINK_LIBRARIES "ggml-base")
  add_library(ggml STATIC IMPORTED GLOBAL)
  set_target_properties(ggml PROPERTIES IMPORTED_LOCATION "${_pre}/ggml/src/libggml.a"
    INTERFACE_LINK_LIBRARIES "ggml-cpu;ggml-base;dl")
  add_library(whisper STATIC IMPORTED GLOBAL)
  set_target_properties(whisper PROPERTIES IMPORTED_LOCATION "${_pre}/src/libwhisper.a"
    INTERFACE_LINK_LIBRARIES "ggml"
    INTERFACE_INCLUDE_DIRECTORIES "${QUILLET_WHISPER_DIR}/include;${QUILLET_WHISPER_DIR}/ggml/include")
  return()
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_METAL OFF CACHE BOOL "" FORCE)
set(GGML_CUDA OFF CACHE BOOL "" FORCE)
set(GGML_VULKAN OFF CACHE BOOL "" FORCE)
set(GGML_BLAS OFF CACHE BOOL "" FORCE)
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
# ggml's tinyBLAS kernels multiply the encoder's F16 weights by a whole window of frames at once,
# a quarter less encoder time on two cores than its row-by-row dot products; the last piece of a
# dictation recognised while the user speaks has to be done by the release, so that time counts.
set(GGML_LLAMAFILE ON CACHE BOOL "" FORCE)

# whisper.cpp's own build must not inherit our sanitizer or warning settings.
add_subdirectory("${QUILLET_WHISPER_DIR}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)

set(_wex "${QUILLET_WHISPER_DIR}/examples")
add_library(whisper_examples_common STATIC EXCLUDE_FROM_ALL
  "${_wex}/common.cpp" "${_wex}/common-ggml.cpp" "${_wex}/common-whisper.cpp" "${_wex}/grammar-parser.cpp")
target_include_directories(whisper_examples_common SYSTEM PUBLIC "${_wex}")
target_link_libraries(whisper_examples_common PUBLIC whisper Threads::Threads)
add_executable(whisper-cli "${_wex}/cli/cli.cpp")
target_link_libraries(whisper-cli PRIVATE whisper_examples_common whisper)
set_target_properties(whisper-cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
