# The upload benchmark: our client against curl, both posting to the demo receiver.
# Included by bench/CMakeLists.txt.
add_executable(upload_bench
  ${CMAKE_CURRENT_LIST_DIR}/upload_bench.cpp)
velmora_target_defaults(upload_bench)
target_include_directories(upload_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(upload_bench PRIVATE
  VELMORA_DEMO_UPLOAD_SERVE="${PROJECT_SOURCE_DIR}/demo/upload/serve"
  VELMORA_BENCH_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
target_link_libraries(upload_bench PRIVATE benchmark::benchmark velmora_desk)
