# The MySQL benchmark: our client against MariaDB Connector/C on a private MariaDB that the
# program starts itself (tests/support/mariadb-server). Included by bench/CMakeLists.txt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MARIADB_C REQUIRED IMPORTED_TARGET libmariadb)
add_executable(mysql_bench ${CMAKE_CURRENT_LIST_DIR}/mysql_bench.cpp)
velmora_target_defaults(mysql_bench)
target_compile_definitions(mysql_bench PRIVATE
  VELMORA_MARIADB_SERVER="${PROJECT_SOURCE_DIR}/tests/support/mariadb-server"
  VELMORA_SCHEMA_SQL="${PROJECT_SOURCE_DIR}/tests/support/schema.sql"
  VELMORA_BENCH_DB_DIR="${CMAKE_CURRENT_BINARY_DIR}/bench-mariadb")
target_link_libraries(mysql_bench PRIVATE velmora_mysql benchmark::benchmark PkgConfig::MARIADB_C Qt6::Core)
