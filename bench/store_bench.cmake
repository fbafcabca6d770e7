# How long a save of the seven connection settings blocks the UI thread: the store as the
# plugin runs it (file work and cipher on its worker) beside the same save run on the UI thread.
# Included by bench/CMakeLists.txt.
if(TARGET velmora_plugin_secure_storage)
  add_executable(store_bench ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp)
  velmora_target_defaults(store_bench)
  target_include_directories(store_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(store_bench PRIVATE benchmark::benchmark velmora_plugin_secure_storage Qt6::Core)
endif()
