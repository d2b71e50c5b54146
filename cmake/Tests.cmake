# GoogleTest suite. The tests link the shared-code target and borrow its include paths and
# definitions, so JUCE's modules are not compiled a second time.
include(GoogleTest)

file(GLOB_RECURSE TALVEX_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/*.cpp")

add_executable(TalvexTests ${TALVEX_TEST_SOURCES})
target_include_directories(TalvexTests PRIVATE
    "${CMAKE_SOURCE_DIR}"
    $<TARGET_PROPERTY:Talvex,INCLUDE_DIRECTORIES>)
target_compile_definitions(TalvexTests PRIVATE
    $<TARGET_PROPERTY:Talvex,COMPILE_DEFINITIONS>
    TALVEX_VST3_BINARY="$<TARGET_FILE:Talvex_VST3>"
    TALVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TALVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(TalvexTests PRIVATE Talvex GTest::gtest)
# The host-load test opens the built plug-in.
add_dependencies(TalvexTests Talvex_VST3)

# Tests never see the real home folder.
set(TALVEX_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
file(MAKE_DIRECTORY "${TALVEX_TEST_HOME}")

gtest_discover_tests(TalvexTests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
        ENVIRONMENT "HOME=${TALVEX_TEST_HOME};XDG_DOCUMENTS_DIR=${TALVEX_TEST_HOME}/Documents;XDG_CONFIG_HOME=${TALVEX_TEST_HOME}/.config"
        TIMEOUT 600)
