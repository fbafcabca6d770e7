# Puts the application's fonts into data/assets/fonts: Kanit from its npm package, the icon
# font and a Thai fallback from Debian's packages. Run with -DDEST=<folder> -DCACHE=<folder>.
# A font that cannot be had leaves a warning; the application then falls back to system fonts.

file(MAKE_DIRECTORY "${DEST}" "${CACHE}")

set(kanit_version 0.4.1)
set(kanit_tarball "${CACHE}/expo-google-fonts-kanit-${kanit_version}.tgz")
if(NOT EXISTS "${kanit_tarball}")
  find_program(NPM npm)
  if(NPM)
    execute_process(
      COMMAND "${NPM}" pack "@expo-google-fonts/kanit@${kanit_version}" --silent --pack-destination "${CACHE}"
      WORKING_DIRECTORY "${CACHE}" RESULT_VARIABLE npm_result OUTPUT_QUIET ERROR_QUIET TIMEOUT 180)
  endif()
endif()
if(EXISTS "${kanit_tarball}")
  set(unpacked "${CACHE}/kanit")
  file(ARCHIVE_EXTRACT INPUT "${kanit_tarball}" DESTINATION "${unpacked}"
       PATTERNS "package/400Regular/*.ttf" "package/500Medium/*.ttf" "package/600SemiBold/*.ttf"
           "package/700Bold/*.ttf" "package/LICENSE_FONT")
  file(GLOB_RECURSE kanit_fonts "${unpacked}/*.ttf")
  file(COPY ${kanit_fonts} DESTINATION "${DEST}")
  if(EXISTS "${unpacked}/package/LICENSE_FONT")
    file(COPY_FILE "${unpacked}/package/LICENSE_FONT" "${DEST}/Kanit-LICENSE.txt")
  endif()
else()
  message(WARNING "Kanit could not be fetched from npm; the interface falls back to a system Thai font")
endif()

foreach(font
    /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
    /usr/share/fonts/truetype/tlwg/Loma.ttf
    /usr/share/fonts/truetype/tlwg/Loma-Bold.ttf)
  if(EXISTS "${font}")
    file(COPY "${font}" DESTINATION "${DEST}")
  else()
    message(WARNING "${font} is missing (scripts/setup installs it)")
  endif()
endforeach()
file(TOUCH "${DEST}/.staged")
