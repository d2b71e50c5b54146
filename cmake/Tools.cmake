# Developer tools: console programs that link the shared code and are never shipped.
function(talvex_add_tool name source)
    add_executable(${name} "${CMAKE_SOURCE_DIR}/tools/${source}")
    target_include_directories(${name} PRIVATE
        "${CMAKE_SOURCE_DIR}"
        $<TARGET_PROPERTY:Talvex,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:Talvex,COMPILE_DEFINITIONS>)
    target_link_libraries(${name} PRIVATE Talvex)
endfunction()

talvex_add_tool(TalvexRender TalvexRender.cpp)
# The long freeze check: every reverb mode frozen for an hour of audio (minutes of CPU; not a test).
talvex_add_tool(TalvexFreezeCheck TalvexFreezeCheck.cpp)
