# Include roots of the application's layers: velmora_include_root(<target> <entry>...)
#
# Gives <target> a public include folder of its own (build/include/<target>) that holds only the
# named entries of app/ (folders, or single headers of the application's root) as links. Its
# headers are included as "<entry>/...", and a layer reaches only what it links: a header of a
# higher layer does not compile there. No target gets app/ as a whole.
function(velmora_include_root target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(entry ${ARGN})
    get_filename_component(parent ${root}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/app/${entry} ${root}/${entry} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
