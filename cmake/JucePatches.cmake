# Fixes to JUCE's own sources, carried as patches in cmake/patches/ (each with a DEP-3 header).
# At configure time the sources a patch touches are copied into the build tree, the patch is
# applied to the copy, and the copy is compiled in place of the original. Configure stops when a
# patch no longer applies (a new JUCE).
find_program(TALVEX_PATCH_PROGRAM patch REQUIRED)

get_target_property(vst3_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
set(vst3_client_unit ${vst3_client_sources})
list(FILTER vst3_client_unit INCLUDE REGEX "/juce_audio_plugin_client/juce_audio_plugin_client_VST3\\.cpp$")
list(LENGTH vst3_client_unit count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "Cannot find the source of JUCE's VST3 client among the sources of "
        "juce_audio_plugin_client_VST3: cmake/JucePatches.cmake needs updating for this JUCE.")
endif()
get_filename_component(juce_client_dir "${vst3_client_unit}" DIRECTORY)

# Applied in this order; the trailer patch comes first, and the others touch other parts of the
# wrapper than it and each other do.
set(TALVEX_JUCE_PATCHES
    "${CMAKE_SOURCE_DIR}/cmake/patches/juce-vst3-state-trailer.patch"
    "${CMAKE_SOURCE_DIR}/cmake/patches/juce-vst3-compatibility-class.patch"
    "${CMAKE_SOURCE_DIR}/cmake/patches/juce-vst3-oversized-block.patch")
set(TALVEX_PATCHED_JUCE "${CMAKE_BINARY_DIR}/juce-patched")
set(staging "${CMAKE_BINARY_DIR}/juce-patched-staging")

# The VST3 unit and the wrapper it includes, in their own layout.
file(REMOVE_RECURSE "${staging}")
file(COPY "${vst3_client_unit}" "${juce_client_dir}/VST3" DESTINATION "${staging}/juce_audio_plugin_client")

foreach(patch_file IN LISTS TALVEX_JUCE_PATCHES)
    execute_process(
        COMMAND "${TALVEX_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                --reject-file=- -p1 -d "${staging}" -i "${patch_file}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The JUCE patch ${patch_file} no longer applies to the JUCE sources in "
            "${juce_client_dir}. Check whether this JUCE still needs the fix, then update or "
            "remove the patch.\n${output}")
    endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALVEX_JUCE_PATCHES})

# Copied over only where the result changed, so that configuring again rebuilds nothing.
file(GLOB_RECURSE staged RELATIVE "${staging}" "${staging}/*")
foreach(file IN LISTS staged)
    get_filename_component(folder "${TALVEX_PATCHED_JUCE}/${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${staging}/${file}" "${TALVEX_PATCHED_JUCE}/${file}" ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE "${staging}")

list(FIND vst3_client_sources "${vst3_client_unit}" index)
list(REMOVE_AT vst3_client_sources ${index})
list(APPEND vst3_client_sources
    "${TALVEX_PATCHED_JUCE}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${vst3_client_sources})
# The wrapper includes "../utility/..." headers: found through this path they are JUCE's own, which
# the module header includes as well (copies of them would define everything twice).
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${juce_client_dir}/VST3")
# The patched wrapper includes a header of the project's own (plugin/IPluginCompatibility.h).
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${CMAKE_SOURCE_DIR}")
