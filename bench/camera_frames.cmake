# Live preview cost: from a test-pattern frame's birth to its paint in the preview, and the UI
# thread's CPU time per frame, at 1280x720 and 1920x1080. Run it where a display is
# (xvfb-run -a build/bin/camera_frames_bench). Included by bench/CMakeLists.txt.
add_executable(camera_frames_bench ${CMAKE_CURRENT_LIST_DIR}/camera_frames_bench.cpp)
velmora_target_defaults(camera_frames_bench)
target_link_libraries(camera_frames_bench PRIVATE benchmark::benchmark velmora_plugin_camera Qt6::Widgets Qt6::Test QCoro6::Core)
