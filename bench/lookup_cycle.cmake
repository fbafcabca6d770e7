# velmora-sql's lookup cycle repeated in one process (bench/lookup_cycle.cpp); its Windows build
# comes from cmake/WindowsQt.cmake. Included by bench/CMakeLists.txt.
add_executable(lookup_cycle ${CMAKE_CURRENT_LIST_DIR}/lookup_cycle.cpp ${PROJECT_SOURCE_DIR}/tools/velmora-sql/json_lines.cpp)
velmora_target_defaults(lookup_cycle)
target_include_directories(lookup_cycle PRIVATE ${PROJECT_SOURCE_DIR}/tools/velmora-sql)
target_link_libraries(lookup_cycle PRIVATE velmora_mysql Qt6::Core)
