# Time from starting velmora to its window being shown at its fixed size (the engine's first
# frame). Uses the test probe library, which wraps the real data/app.so and closes the window.
# Run it where a display is (xvfb-run -a build/bin/first_frame_bench) or with
# QT_QPA_PLATFORM=offscreen; the first-paint pair needs an X server with the damage extension
# (xvfb-run). Included by bench/CMakeLists.txt.
if(TARGET shell_probe_app AND TARGET velmora AND TARGET velmora_app)
  add_executable(first_frame_bench ${CMAKE_CURRENT_LIST_DIR}/first_frame_bench.cpp)
  velmora_target_defaults(first_frame_bench)
  target_compile_definitions(first_frame_bench PRIVATE
    VELMORA_BENCH_HOST="$<TARGET_FILE:velmora>"
    VELMORA_BENCH_APP="$<TARGET_FILE:velmora_app>"
    VELMORA_BENCH_PROBE_APP="$<TARGET_FILE:shell_probe_app>"
    VELMORA_BENCH_ASSETS="${VELMORA_DATA_DIR}/assets")
  add_executable(first_paint_peer ${CMAKE_CURRENT_LIST_DIR}/first_paint_peer.cpp)
  velmora_target_defaults(first_paint_peer)
  target_link_libraries(first_paint_peer PRIVATE Qt6::Widgets)
  target_compile_definitions(first_frame_bench PRIVATE VELMORA_BENCH_PEER="$<TARGET_FILE:first_paint_peer>")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(XCB_DAMAGE REQUIRED IMPORTED_TARGET xcb xcb-damage)
  target_link_libraries(first_frame_bench PRIVATE benchmark::benchmark Qt6::Core PkgConfig::XCB_DAMAGE)
  add_dependencies(first_frame_bench velmora velmora_app shell_probe_app first_paint_peer)
endif()
