# Debian ships JUCE as module sources with a CMake package; its codecs come from the system.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(TALVEX_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)
# The interface finds installed faces for characters its embedded fonts lack through fontconfig,
# and reads the embedded fonts' character maps with FreeType (which JUCE draws with anyway).
pkg_check_modules(TALVEX_FONT_LIBS REQUIRED IMPORTED_TARGET fontconfig freetype2)

if(TALVEX_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()

if(TALVEX_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
