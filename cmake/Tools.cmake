# Developer tools: console programs that link the shared code and are never shipped.
add_executable(TalvexRender "${CMAKE_SOURCE_DIR}/tools/TalvexRender.cpp")
target_include_directories(TalvexRender PRIVATE
    "${CMAKE_SOURCE_DIR}"
    $<TARGET_PROPERTY:Talvex,INCLUDE_DIRECTORIES>)
target_compile_definitions(TalvexRender PRIVATE $<TARGET_PROPERTY:Talvex,COMPILE_DEFINITIONS>)
target_link_libraries(TalvexRender PRIVATE Talvex)
