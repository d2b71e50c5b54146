# Off by default; -DTALVEX_SANITIZE=address (or thread, undefined) instruments everything we build.
set(TALVEX_SANITIZE "" CACHE STRING "Sanitizer to build with: address, thread, undefined or empty")

if(TALVEX_SANITIZE)
    message(STATUS "Building with -fsanitize=${TALVEX_SANITIZE}")
    add_compile_options(-fsanitize=${TALVEX_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${TALVEX_SANITIZE})
    if(TALVEX_SANITIZE STREQUAL "undefined")
        # A finding stops the test that met it, so that ctest fails instead of printing on.
        add_compile_options(-fno-sanitize-recover=undefined)
        add_link_options(-fno-sanitize-recover=undefined)
    endif()
endif()
