# The cross build for Windows (preset windows-cross), compiled with MinGW-w64 and run by CTest
# under Wine on Xvfb. With the Windows SDK (Qt, QCoro and libcurl for Windows, made by
# scripts/windows-sdk; its prefix in VELMORA_WINDOWS_SDK) it builds the whole desk: the engine,
# the six plugins, data/app.so, velmora.exe, velmora-sql.exe, the desk's suites and the
# deployable folder (cmake --install). Without the SDK it builds what needs no Qt: the Windows
# host over a test double of the engine, and the Windows tests of the host and the store.
#
# Adding a Windows test program (any folder listed in VELMORA_WINDOWS_AREAS below):
#
#     velmora_add_windows_test(my_store_test
#       SOURCES my_store_test.cpp
#       LIBS my_library shell32)
#
# builds my_store_test.exe with GoogleTest/GoogleMock (gtest_main unless NO_MAIN is given) and
# runs it as one CTest test under the build tree's Wine session; `ctest --preset windows-cross`
# starts and stops that session around the tests. RUN_SERIAL keeps other tests from running at
# the same time (for tests that change prefix-wide state such as the DPI).
include_guard(GLOBAL)

enable_language(RC)
set(CMAKE_AUTOMOC OFF)
include(${CMAKE_CURRENT_LIST_DIR}/Warnings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/IncludeRoots.cmake)
enable_testing()

# Unicode Win32 API throughout; no min/max macros to clash with the standard library.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)

# GoogleTest for MinGW from the sources Debian's googletest package ships.
set(VELMORA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for the cross build")
if(NOT EXISTS ${VELMORA_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${VELMORA_GTEST_SOURCE_DIR}; scripts/setup installs them (googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VELMORA_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The programs over the engine double (and the double itself) lie in bin/double, apart from the
# real engine and plugins in bin/.
set(VELMORA_DOUBLE_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/double)

# Programs and libraries that use no Qt carry the MinGW runtime inside (-static) and need no DLL
# beside them. Everything over Qt shares the runtime DLLs with Qt, since standard types and
# exceptions cross the DLL boundaries there.
function(velmora_static_runtime target)
  target_link_options(${target} PRIVATE -static)
endfunction()

# One Wine session per build tree; every cross-built program that CTest runs goes through it.
set(VELMORA_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(VELMORA_WINE_SESSION ${PROJECT_SOURCE_DIR}/tests/windows/support/wine-session)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE_SESSION} run ${VELMORA_WINE_DIR})

add_executable(velmora_wine_keeper ${PROJECT_SOURCE_DIR}/tests/windows/support/wine_keeper.c)
velmora_static_runtime(velmora_wine_keeper)
add_test(NAME wine.start
  COMMAND ${VELMORA_WINE_SESSION} start ${VELMORA_WINE_DIR} $<TARGET_FILE:velmora_wine_keeper>)
add_test(NAME wine.stop COMMAND ${VELMORA_WINE_SESSION} stop ${VELMORA_WINE_DIR})
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120 LABELS windows)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows)

# velmora_add_windows_test(<name> SOURCES ... [LIBS ...] [NO_MAIN] [RUN_SERIAL] [STATIC_RUNTIME]
#                          [DOUBLE] [LABELS ...])
function(velmora_add_windows_test name)
  cmake_parse_arguments(T "NO_MAIN;RUN_SERIAL;STATIC_RUNTIME;DOUBLE" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  velmora_target_defaults(${name})
  if(T_STATIC_RUNTIME)
    velmora_static_runtime(${name})
  endif()
  if(T_DOUBLE)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELMORA_DOUBLE_DIR})
  endif()
  target_link_libraries(${name} PRIVATE GTest::gmock ${T_LIBS})
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine LABELS "windows;${T_LABELS}")
  if(T_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# The Windows SDK: a prefix with Qt, QCoro and libcurl cross-built for MinGW-w64 (scripts/windows-sdk).
set(VELMORA_WINDOWS_SDK "$ENV{VELMORA_WINDOWS_SDK}" CACHE PATH "Prefix of the Windows SDK (scripts/windows-sdk)")
# A build folder configured before the SDK existed takes it up once the environment names it.
if(NOT VELMORA_WINDOWS_SDK AND NOT "$ENV{VELMORA_WINDOWS_SDK}" STREQUAL "")
  set(VELMORA_WINDOWS_SDK "$ENV{VELMORA_WINDOWS_SDK}" CACHE PATH "Prefix of the Windows SDK (scripts/windows-sdk)" FORCE)
endif()
if(VELMORA_WINDOWS_SDK AND EXISTS ${VELMORA_WINDOWS_SDK}/lib/cmake/Qt6/Qt6Config.cmake)
  set(VELMORA_WINDOWS_QT ON)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsQt.cmake)
else()
  set(VELMORA_WINDOWS_QT OFF)
  file(REMOVE ${VELMORA_WINE_DIR}/dll-path)
  if(VELMORA_WINDOWS_SDK)
    message(FATAL_ERROR "VELMORA_WINDOWS_SDK=${VELMORA_WINDOWS_SDK} holds no Qt for Windows "
                        "(lib/cmake/Qt6/Qt6Config.cmake); scripts/windows-sdk makes it")
  endif()
  message(STATUS "No Windows SDK (VELMORA_WINDOWS_SDK unset): the host is built over the engine double only")
endif()

# Folders with Windows code or Windows tests; add yours here.
set(VELMORA_WINDOWS_AREAS host/windows plugins/secure_storage/windows tests/windows packaging/windows)
foreach(area ${VELMORA_WINDOWS_AREAS})
  if(EXISTS ${PROJECT_SOURCE_DIR}/${area}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${area})
  endif()
endforeach()
