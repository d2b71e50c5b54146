# Fixes to JUCE's own sources, carried as patches in cmake/patches/ (each with a DEP-3 header).
# At configure time the sources a patch touches are copied into the build tree, the patch is
# applied to the copy, and the copy is compiled in place of the original. Configure stops when a
# patch no longer applies (a new JUCE).
find_program(TALVEX_PATCH_PROGRAM patch REQUIRED)

# The one source of a JUCE module target that matches regex, into unit_var, and its folder.
function(talvex_find_juce_unit target regex unit_var folder_var)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FILTER sources INCLUDE REGEX "${regex}")
    list(LENGTH sources count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "Cannot find the source of ${target} among its sources: "
            "cmake/JucePatches.cmake needs updating for this JUCE.")
    endif()
    get_filename_component(folder "${sources}" DIRECTORY)
    set(${unit_var} "${sources}" PARENT_SCOPE)
    set(${folder_var} "${folder}" PARENT_SCOPE)
endfunction()

# Compiles patched_unit in place of unit, a source of the JUCE module target.
function(talvex_replace_juce_unit target unit patched_unit)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FIND sources "${unit}" index)
    list(REMOVE_AT sources ${index})
    list(APPEND sources "${patched_unit}")
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES ${sources})
endfunction()

talvex_find_juce_unit(juce_audio_plugin_client_VST3
    "/juce_audio_plugin_client/juce_audio_plugin_client_VST3\\.cpp$" vst3_client_unit juce_client_dir)
talvex_find_juce_unit(juce_core "/juce_core/juce_core\\.cpp$" core_unit juce_core_dir)

# Applied in this order; the trailer patch comes first, and each of the others touches a part of
# the sources that no other patch does.
set(TALVEX_JUCE_PATCHES
    "${CMAKE_SOURCE_DIR}/cmake/patches/juce-vst3-state-trailer.patch"
    "${CMAKE_SOURCE_DIR}/cmake/patches/juce-vst3-state-read.patch"
    "${CMAKE_SOURCE_DIR}/cmake/patches/juce-vst3-compatibility-class.patch"
    "${CMAKE_SOURCE_DIR}/cmake/patches/juce-vst3-oversized-block.patch"
    "${CMAKE_SOURCE_DIR}/cmake/patches/juce-core-directory-names.patch")
set(TALVEX_PATCHED_JUCE "${CMAKE_BINARY_DIR}/juce-patched")
set(staging "${CMAKE_BINARY_DIR}/juce-patched-staging")

# The VST3 unit and the wrapper it includes, in their own layout, and all of juce_core, whose
# unit includes the rest of the module by relative paths.
file(REMOVE_RECURSE "${staging}")
file(COPY "${vst3_client_unit}" "${juce_client_dir}/VST3" DESTINATION "${staging}/juce_audio_plugin_client")
file(COPY "${juce_core_dir}" DESTINATION "${staging}")

foreach(patch_file IN LISTS TALVEX_JUCE_PATCHES)
    execute_process(
        COMMAND "${TALVEX_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                --reject-file=- -p1 -d "${staging}" -i "${patch_file}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The JUCE patch ${patch_file} no longer applies to the JUCE sources in "
            "${juce_client_dir} and ${juce_core_dir}. Check whether this JUCE still needs the fix, "
            "then update or remove the patch.\n${output}")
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

talvex_replace_juce_unit(juce_audio_plugin_client_VST3 "${vst3_client_unit}"
    "${TALVEX_PATCHED_JUCE}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
# The wrapper includes "../utility/..." headers: found through this path they are JUCE's own, which
# the module header includes as well (copies of them would define everything twice).
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${juce_client_dir}/VST3")
# The patched wrapper includes a header of the project's own (plugin/IPluginCompatibility.h).
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${CMAKE_SOURCE_DIR}")

# The copy of juce_core includes its own headers, the same as JUCE's that everything else includes.
talvex_replace_juce_unit(juce_core "${core_unit}" "${TALVEX_PATCHED_JUCE}/juce_core/juce_core.cpp")
