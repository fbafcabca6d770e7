# The desk soak: bench/soak/desk_soak.py drives the real velmora against the demo for hours of
# desk work and prints its memory, descriptors and threads; the heap probe it loads into the
# desk reads the allocator's figures. Included by bench/CMakeLists.txt.
if(TARGET velmora AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_package(Threads REQUIRED)
  add_library(desk_heap_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/soak/heap_probe.cpp)
  set_target_properties(desk_heap_probe PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_link_libraries(desk_heap_probe PRIVATE Threads::Threads)
endif()
