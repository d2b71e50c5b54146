# Binary resources embedded into the shared code (images and typefaces).
set(TALVEX_RESOURCE_FILES)
file(GLOB _talvex_images CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/resources/*.svg"
    "${CMAKE_SOURCE_DIR}/resources/*.png")
list(APPEND TALVEX_RESOURCE_FILES ${_talvex_images})

# The interface's typeface comes from Debian's fonts-open-sans at build time, so the editor looks
# the same whatever fonts the user's machine has. Licence: resources/fonts/LICENSE-OpenSans.txt.
set(TALVEX_FONT_DIR "/usr/share/fonts/truetype/open-sans" CACHE PATH "Folder holding the Open Sans TTF files")
foreach(_talvex_face Light Regular Semibold Bold)
    set(_talvex_font "${TALVEX_FONT_DIR}/OpenSans-${_talvex_face}.ttf")
    if(NOT EXISTS "${_talvex_font}")
        message(FATAL_ERROR "${_talvex_font} not found: install the Debian package fonts-open-sans")
    endif()
    list(APPEND TALVEX_RESOURCE_FILES "${_talvex_font}")
endforeach()
