# Binary resources embedded into the shared code (images and typefaces).
set(TALVEX_RESOURCE_FILES)
file(GLOB _talvex_images CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/resources/*.svg"
    "${CMAKE_SOURCE_DIR}/resources/*.png")
list(APPEND TALVEX_RESOURCE_FILES ${_talvex_images})
