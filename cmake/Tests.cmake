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

# Tests never see the real home folder: the test main points HOME and the XDG folders into the
# build tree before anything runs (also when the executable is started by hand), and ctest sets
# HOME as well. Caches go outside that home, so that the tests which check that nothing is
# written into it are not disturbed by a library's cache.
set(TALVEX_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
file(MAKE_DIRECTORY "${TALVEX_TEST_HOME}")
target_compile_definitions(TalvexTests PRIVATE
    TALVEX_TEST_HOME="${TALVEX_TEST_HOME}"
    TALVEX_TEST_CACHE="${CMAKE_BINARY_DIR}/test-cache")
# One entry only: gtest_discover_tests drops everything after the first separator of a list.
set(TALVEX_TEST_ENVIRONMENT "HOME=${TALVEX_TEST_HOME}")

gtest_discover_tests(TalvexTests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
        ENVIRONMENT "${TALVEX_TEST_ENVIRONMENT}"
        TIMEOUT 600)

# The interface's fonts must not depend on the machine's: run the font test with JUCE's font
# search (and fontconfig) pointed at an empty folder.
set(TALVEX_NO_FONTS_DIR "${CMAKE_BINARY_DIR}/no-fonts")
file(MAKE_DIRECTORY "${TALVEX_NO_FONTS_DIR}")
file(WRITE "${TALVEX_NO_FONTS_DIR}/fonts.conf" "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n")
set(TALVEX_NO_FONTS_ENVIRONMENT "${TALVEX_TEST_ENVIRONMENT};JUCE_FONT_PATH=${TALVEX_NO_FONTS_DIR};FONTCONFIG_FILE=${TALVEX_NO_FONTS_DIR}/fonts.conf;FONTCONFIG_PATH=${TALVEX_NO_FONTS_DIR};TALVEX_EXPECT_NO_SYSTEM_FONTS=1")
add_test(NAME UiFontWithoutSystemFonts
    COMMAND TalvexTests --gtest_filter=UiFontWithoutSystemFonts.*)
# The approved editor renders, once more without the machine's fonts: they must not need them.
add_test(NAME EditorRendersWithoutSystemFonts
    COMMAND TalvexTests --gtest_filter=*EditorRenders.*)
set_tests_properties(UiFontWithoutSystemFonts EditorRendersWithoutSystemFonts PROPERTIES
    ENVIRONMENT "${TALVEX_NO_FONTS_ENVIRONMENT}"
    TIMEOUT 120)

# Hover, tooltip and keyboard-focus tests move the display's pointer or take the focus: run them
# alone.
add_test(NAME UiPointerTests COMMAND TalvexTests --gtest_filter=KnobHover.*:*Focus.*)
set_tests_properties(UiPointerTests PROPERTIES
    ENVIRONMENT "${TALVEX_TEST_ENVIRONMENT};TALVEX_POINTER_TESTS=1"
    RUN_SERIAL TRUE
    TIMEOUT 120)
