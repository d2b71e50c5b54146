# Google Benchmark cases: every figure is timed next to juce::dsp::Reverb in the same run.
file(GLOB_RECURSE TALVEX_BENCHMARK_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/benchmarks/*.cpp")

add_executable(TalvexBenchmarks ${TALVEX_BENCHMARK_SOURCES})
target_include_directories(TalvexBenchmarks PRIVATE
    "${CMAKE_SOURCE_DIR}"
    $<TARGET_PROPERTY:Talvex,INCLUDE_DIRECTORIES>)
target_compile_definitions(TalvexBenchmarks PRIVATE $<TARGET_PROPERTY:Talvex,COMPILE_DEFINITIONS>)
target_link_libraries(TalvexBenchmarks PRIVATE Talvex benchmark::benchmark)
