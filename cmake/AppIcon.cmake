# The application icon: one vector drawing (packaging/icons/velmora.svg) from which the build
# renders every bitmap size that a platform wants, with rsvg-convert (librsvg2-bin).
include_guard(GLOBAL)

set(VELMORA_ICON_SOURCE ${PROJECT_SOURCE_DIR}/packaging/icons/velmora.svg)
# The hicolor theme's usual sizes for the Linux menu and task bar.
set(VELMORA_LINUX_ICON_SIZES 16 22 24 32 48 64 128 256 512)
# Icon group 101 of the Windows host: 256 x 256 in 32-bit colour, and 48, 32 and 16 each in
# 4-bit, 8-bit and 32-bit colour, ten images from these four renderings. The Windows resource
# packs them into one .ico (the 4-bit and 8-bit images reduced from the same PNG) and names it
# in the script as `101 ICON "velmora.ico"`:
#   include(${PROJECT_SOURCE_DIR}/cmake/AppIcon.cmake)
#   velmora_render_icon(velmora_windows_icon_png SIZES ${VELMORA_WINDOWS_ICON_SIZES}
#                       OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/icon)
#   get_target_property(pngs velmora_windows_icon_png VELMORA_ICON_FILES)
#   ... a custom command that makes velmora.ico from ${pngs} (DEPENDS ${pngs}), and
#   add_dependencies(<the .exe target> velmora_windows_icon_png)
set(VELMORA_WINDOWS_ICON_SIZES 16 32 48 256)

find_program(VELMORA_RSVG_CONVERT rsvg-convert)
if(NOT VELMORA_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert is missing (librsvg2-bin; scripts/setup installs it)")
endif()

# velmora_render_icon(<target> SIZES <n>... OUTPUT_DIR <dir>)
# Makes the target <target> (built by default) that renders <dir>/velmora-<n>.png, n x n pixels,
# for each size. The target's property VELMORA_ICON_FILES lists the PNGs in the order of SIZES.
function(velmora_render_icon target)
  cmake_parse_arguments(I "" "OUTPUT_DIR" "SIZES" ${ARGN})
  if(NOT I_SIZES OR NOT I_OUTPUT_DIR)
    message(FATAL_ERROR "velmora_render_icon: SIZES and OUTPUT_DIR are required")
  endif()
  set(files)
  foreach(size IN LISTS I_SIZES)
    set(png ${I_OUTPUT_DIR}/velmora-${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${I_OUTPUT_DIR}
      COMMAND ${VELMORA_RSVG_CONVERT} --width ${size} --height ${size} --format png
              --output ${png} ${VELMORA_ICON_SOURCE}
      DEPENDS ${VELMORA_ICON_SOURCE}
      COMMENT "Rendering the ${size} x ${size} icon"
      VERBATIM)
    list(APPEND files ${png})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${files})
  set_target_properties(${target} PROPERTIES VELMORA_ICON_FILES "${files}")
endfunction()
