# Keystroke to name: the real home screen looking patients up in the demo database.
# Included by bench/CMakeLists.txt.
if(TARGET velmora_app)
  add_executable(home_lookup_bench ${CMAKE_CURRENT_LIST_DIR}/home_lookup_bench.cpp)
  velmora_target_defaults(home_lookup_bench)
  target_compile_definitions(home_lookup_bench PRIVATE
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORA_BENCH_DB_DIR="${CMAKE_CURRENT_BINARY_DIR}/home-lookup-mariadb")
  target_include_directories(home_lookup_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(home_lookup_bench PRIVATE benchmark::benchmark velmora_app Qt6::Test)
endif()
