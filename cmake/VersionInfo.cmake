# The version record of the velmora executable, kept in this one place. The Windows resource
# script and the Linux host both take it from the generated header velmora/version_info.h;
# the settings store names its folders from CompanyName and ProductName.
include_guard(GLOBAL)

# Cache entries, so that every folder sees them however often this file is included.
set(VELMORA_COMPANY_NAME "Velmora" CACHE INTERNAL "version record: CompanyName")
set(VELMORA_PRODUCT_NAME "velmora" CACHE INTERNAL "version record: ProductName")
set(VELMORA_FILE_DESCRIPTION "Velmora registration desk" CACHE INTERNAL "version record: FileDescription")
set(VELMORA_VERSION_STRING "${PROJECT_VERSION}" CACHE INTERNAL "version record: version")

set(VELMORA_VERSION_INFO_DIR ${CMAKE_BINARY_DIR}/generated CACHE INTERNAL "generated version header")
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_info.h.in
  ${VELMORA_VERSION_INFO_DIR}/velmora/version_info.h @ONLY)

# Header only: for code that reads the record (and for the Windows resource compiler).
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
