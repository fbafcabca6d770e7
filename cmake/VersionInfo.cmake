# The version record of velmora, kept in this one place: the Linux and Windows hosts, the home
# screen, `velmora --version`, the Debian package and the settings store all take it from here
# (code through the generated header velmora/version_info.h).
#
# The top-level CMakeLists includes this file once before project(), for the numbers only,
# and once after it for the header and the targets.

set(VELMORA_VERSION_MAJOR 1)
set(VELMORA_VERSION_MINOR 0)
set(VELMORA_VERSION_PATCH 0)
set(VELMORA_VERSION_BUILD 1)
# "1.0.0": the release, as the desk and the package show it.
set(VELMORA_RELEASE_VERSION "${VELMORA_VERSION_MAJOR}.${VELMORA_VERSION_MINOR}.${VELMORA_VERSION_PATCH}")
# "1.0.0.1": the four numbers of the record's fixed part (and of project()).
set(VELMORA_VERSION_QUAD "${VELMORA_RELEASE_VERSION}.${VELMORA_VERSION_BUILD}")
# "1.0.0+1": the record's FileVersion and ProductVersion texts.
set(VELMORA_VERSION_STRING "${VELMORA_RELEASE_VERSION}+${VELMORA_VERSION_BUILD}")

# The application library's own release, as the home screen's version line shows it. The desk
# line names the application build that was rolled out to the desks, which moves on its own
# schedule; the executable's record above names the host.
set(VELMORA_APP_VERSION "1.1.0")
set(VELMORA_APP_BUILD "2026031101")

# The string table. CompanyName names the per-user settings folder: changing it moves that
# folder (the settings store moves the file of the earlier name "Velmora", see
# plugins/secure_storage/legacy_folders.h).
set(VELMORA_COMPANY_NAME "org.velmora")
set(VELMORA_FILE_DESCRIPTION "velmora")
set(VELMORA_INTERNAL_NAME "velmora")
set(VELMORA_PRODUCT_NAME "velmora")
set(VELMORA_ORIGINAL_FILENAME "velmora.exe")
set(VELMORA_LEGAL_COPYRIGHT "Copyright (C) 2026 the velmora developers")
# The desktop entry's and AppStream's identifier on Linux, from the same names.
set(VELMORA_DESKTOP_ID "${VELMORA_COMPANY_NAME}.${VELMORA_PRODUCT_NAME}")

if(NOT PROJECT_NAME)
  return()
endif()
include_guard(GLOBAL)

set(VELMORA_VERSION_INFO_DIR ${CMAKE_BINARY_DIR}/generated CACHE INTERNAL "generated version header")
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_info.h.in
  ${VELMORA_VERSION_INFO_DIR}/velmora/version_info.h @ONLY)

# Header only: for code that reads the record (and for the Windows resource compiler, whose
# script takes the numbers and texts from the same macros).
add_library(velmora_version_info INTERFACE)
target_include_directories(velmora_version_info INTERFACE ${VELMORA_VERSION_INFO_DIR})

# velmora_add_version_record(<executable> [COMPANY <name>] [PRODUCT <name>])
# Gives an executable the record and exports it, so that libraries loaded into the process
# find the record of the program they run in. COMPANY/PRODUCT override the names (tests).
function(velmora_add_version_record target)
  cmake_parse_arguments(V "" "COMPANY;PRODUCT" "" ${ARGN})
  set(company "${VELMORA_COMPANY_NAME}")
  set(product "${VELMORA_PRODUCT_NAME}")
  if(DEFINED V_COMPANY)
    set(company "${V_COMPANY}")
  endif()
  if(DEFINED V_PRODUCT)
    set(product "${V_PRODUCT}")
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT [[
#include <velmora/version_info.h>
extern "C" __attribute__((visibility("default"), used))
const VelmoraVersionRecord velmora_version_record = {
    R"velmora(@company@)velmora", R"velmora(@product@)velmora", VELMORA_VERSION_STRING};
]] @ONLY)
  target_sources(${target} PRIVATE ${source})
  target_link_libraries(${target} PRIVATE velmora_version_info)
  target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=velmora_version_record")
endfunction()
