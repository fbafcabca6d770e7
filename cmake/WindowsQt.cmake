# The Qt parts of the Windows cross build, against the Windows SDK in VELMORA_WINDOWS_SDK:
# the same engine, plugins, application library and velmora-sql as on Linux, in their Windows
# forms. Included by WindowsCross.cmake.
include_guard(GLOBAL)

list(APPEND CMAKE_FIND_ROOT_PATH ${VELMORA_WINDOWS_SDK})
list(APPEND CMAKE_PREFIX_PATH ${VELMORA_WINDOWS_SDK})
# Qt's tools (moc, rcc, the shader baker) are the build machine's own Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "Host Qt for the cross build's tools")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt's CMake packages")

set(CMAKE_AUTOMOC ON)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Gui Widgets Concurrent Test)
# Qt Multimedia (the camera's devices) and Qt Svg come last in the SDK; an SDK still without them
# builds everything else (the test-pattern camera needs neither).
find_package(Qt6 6.4 COMPONENTS Multimedia Svg)
if(NOT TARGET Qt6::Multimedia)
  message(WARNING "The Windows SDK has no Qt Multimedia yet: velmora_camera_devices.dll is not built")
endif()
if(NOT TARGET Qt6::Svg)
  message(WARNING "The Windows SDK has no Qt Svg yet")
  add_library(Qt6::Svg INTERFACE IMPORTED)
endif()
find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Network)
qcoro_enable_coroutines()

# A DLL is a runtime output: the engine and the plugins land in bin/ beside velmora.exe, and
# keep their target names (no "lib" prefix), as the host imports them.
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# The MinGW runtime DLLs that every Qt program here needs beside it.
set(VELMORA_MINGW_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime ${dll} is missing (${CMAKE_CXX_COMPILER} -print-file-name)")
  endif()
  get_filename_component(path "${path}" REALPATH)
  list(APPEND VELMORA_MINGW_RUNTIME_DLLS ${path})
endforeach()

# The folders that hold the DLLs a Qt program here imports: the SDK's and the runtime's. Programs
# run from the build tree find them through the Wine session; the desk folder copies from them.
set(VELMORA_WINDOWS_DLL_FOLDERS ${VELMORA_WINDOWS_SDK}/bin)
foreach(dll ${VELMORA_MINGW_RUNTIME_DLLS})
  get_filename_component(folder ${dll} DIRECTORY)
  list(APPEND VELMORA_WINDOWS_DLL_FOLDERS ${folder})
endforeach()
list(REMOVE_DUPLICATES VELMORA_WINDOWS_DLL_FOLDERS)
string(REPLACE ";" "\n" dll_path "${VELMORA_WINDOWS_DLL_FOLDERS}")
file(WRITE ${VELMORA_WINE_DIR}/dll-path "${dll_path}\n")

foreach(area app/support app/mysql engine app/desk plugins app tools/velmora-sql)
  add_subdirectory(${PROJECT_SOURCE_DIR}/${area} ${CMAKE_BINARY_DIR}/${area})
endforeach()

# The application library is a DLL, a runtime output: it goes to bin/data/app.so all the same,
# the name and place the host gives the engine.
set_target_properties(velmora_app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELMORA_DATA_DIR})

# The peer of the Windows first-paint measurement (bench/windows/first_paint.py): the least a
# Qt Widgets program does to put a Thai text on the screen, built with the same SDK.
add_executable(first_paint_peer WIN32 ${PROJECT_SOURCE_DIR}/bench/first_paint_peer.cpp)
velmora_target_defaults(first_paint_peer)
target_link_libraries(first_paint_peer PRIVATE Qt6::Widgets)

# velmora-sql's lookup cycle repeated in one process, against its Linux build
# (bench/windows/lookup_cycle.py).
include(${PROJECT_SOURCE_DIR}/bench/lookup_cycle.cmake)
