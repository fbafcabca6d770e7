# How long keeping a 5 MB request in the outbox blocks the UI thread.
# Included by bench/CMakeLists.txt.
add_executable(outbox_bench ${CMAKE_CURRENT_LIST_DIR}/outbox_bench.cpp)
velmora_target_defaults(outbox_bench)
target_compile_definitions(outbox_bench PRIVATE VELMORA_BENCH_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
target_link_libraries(outbox_bench PRIVATE velmora_desk)
