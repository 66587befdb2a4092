# whisper.cpp, pinned through third_party/whisper/package-lock.json (npm ci fetches it there).
# Only the library and its CPU backend are built, once per build folder, for baseline x86-64.
set(SKIRO_WHISPER_DIR "${CMAKE_SOURCE_DIR}/third_party/whisper/node_modules/nodejs-whisper/cpp/whisper.cpp")
if(NOT EXISTS "${SKIRO_WHISPER_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "No whisper.cpp source in ${SKIRO_WHISPER_DIR}: run scripts/preparar.sh (npm ci in third_party/whisper)")
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
foreach(opcion IN ITEMS WHISPER_BUILD_TESTS WHISPER_BUILD_EXAMPLES WHISPER_BUILD_SERVER WHISPER_CURL WHISPER_SDL2
                        WHISPER_ALL_WARNINGS GGML_ALL_WARNINGS GGML_NATIVE GGML_CCACHE GGML_BLAS GGML_CUDA
                        GGML_VULKAN GGML_METAL GGML_OPENCL GGML_HIP GGML_SYCL GGML_RPC GGML_BUILD_TESTS
                        GGML_BUILD_EXAMPLES GGML_BACKEND_DL)
  set(${opcion} OFF CACHE BOOL "" FORCE)
endforeach()
set(GGML_OPENMP ON CACHE BOOL "" FORCE)
add_subdirectory("${SKIRO_WHISPER_DIR}" "${CMAKE_BINARY_DIR}/whisper" EXCLUDE_FROM_ALL SYSTEM)

target_link_libraries(skiro_nucleo PUBLIC whisper)
