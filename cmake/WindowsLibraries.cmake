# The libraries of the Windows build: static builds that scripts/build-windows.sh makes from Debian's
# sources into the prefixes named by WAVELIFT_WINDOWS_PREFIX, and MinGW's own zlib. There is no
# pkg-config on this side (soxr installs no .pc file on Windows), so each is looked up by name.
#
# Defines WAVELIFT_PLATFORM_LIBRARIES (in link order) for wavelift_core.

if (NOT WAVELIFT_WINDOWS_PREFIX)
    message (FATAL_ERROR "Set WAVELIFT_WINDOWS_PREFIX to the prefixes of the Windows libraries (scripts/build-windows.sh does)")
endif()

function (wavelift_find_static_library variable)
    find_library (${variable} NAMES ${ARGN} NO_CACHE REQUIRED)
    set (${variable} ${${variable}} PARENT_SCOPE)
endfunction()

wavelift_find_static_library (WAVELIFT_LIBUSB libusb-1.0.a)
find_path (WAVELIFT_LIBUSB_INCLUDE libusb.h PATH_SUFFIXES libusb-1.0 REQUIRED)

wavelift_find_static_library (WAVELIFT_SOXR libsoxr.a)
wavelift_find_static_library (WAVELIFT_MPG123 libmpg123.a)
wavelift_find_static_library (WAVELIFT_FLAC libFLAC.a)
wavelift_find_static_library (WAVELIFT_VORBISENC libvorbisenc.a)
wavelift_find_static_library (WAVELIFT_VORBISFILE libvorbisfile.a)
wavelift_find_static_library (WAVELIFT_VORBIS libvorbis.a)
wavelift_find_static_library (WAVELIFT_OGG libogg.a)
wavelift_find_static_library (WAVELIFT_PNG libpng16.a libpng.a libpng16_static.a)
wavelift_find_static_library (WAVELIFT_JPEG libjpeg.a)
# The static zlib, not the import library of zlib1.dll.
wavelift_find_static_library (WAVELIFT_ZLIB libz.a)

set (dependencyIncludes ${WAVELIFT_LIBUSB_INCLUDE})
foreach (prefix IN LISTS WAVELIFT_WINDOWS_PREFIX)
    list (APPEND dependencyIncludes ${prefix}/include)
endforeach()

add_library (wavelift_windows_libraries INTERFACE)
target_include_directories (wavelift_windows_libraries SYSTEM INTERFACE ${dependencyIncludes})
target_link_libraries (wavelift_windows_libraries
    INTERFACE
        ${WAVELIFT_LIBUSB}
        ${WAVELIFT_SOXR}
        ${WAVELIFT_MPG123}
        ${WAVELIFT_FLAC}
        ${WAVELIFT_VORBISENC}
        ${WAVELIFT_VORBISFILE}
        ${WAVELIFT_VORBIS}
        ${WAVELIFT_OGG}
        ${WAVELIFT_PNG}
        ${WAVELIFT_JPEG}
        ${WAVELIFT_ZLIB}
        # mpg123 opens files through the wide-character path functions
        shlwapi
        # libusb's Windows backend
        setupapi)
# Without it FLAC's headers declare every function as imported from a DLL.
target_compile_definitions (wavelift_windows_libraries INTERFACE FLAC__NO_DLL)

# Only Windows' own DLLs at run time: the GCC and C++ runtimes go into the programs.
add_link_options (-static -static-libgcc -static-libstdc++)

set (WAVELIFT_PLATFORM_LIBRARIES wavelift_windows_libraries)

# The loudness meter's library, under the name the Linux build's pkg-config gives it.
if (WAVELIFT_WITH_LOUDNESS)
    wavelift_find_static_library (WAVELIFT_EBUR128 libebur128.a)
    find_path (WAVELIFT_EBUR128_INCLUDE ebur128.h REQUIRED)
    add_library (PkgConfig::EBUR128 INTERFACE IMPORTED)
    target_include_directories (PkgConfig::EBUR128 SYSTEM INTERFACE ${WAVELIFT_EBUR128_INCLUDE})
    target_link_libraries (PkgConfig::EBUR128 INTERFACE ${WAVELIFT_EBUR128})
endif()

# The optional decoders' and the time stretcher's libraries, under the names the Linux build's pkg-config
# gives them: each header's folder (found in the prefixes, or in the subfolder SUFFIXES names) and the
# libraries in link order, static ones found by file name.
function (wavelift_add_windows_package name)
    cmake_parse_arguments (PARSE_ARGV 1 package "" "" "HEADERS;SUFFIXES;LIBRARIES")
    set (includes)
    foreach (header IN LISTS package_HEADERS)
        find_path (folder ${header} PATH_SUFFIXES ${package_SUFFIXES} NO_CACHE REQUIRED)
        list (APPEND includes ${folder})
        unset (folder)
    endforeach()
    set (libraries)
    foreach (library IN LISTS package_LIBRARIES)
        if (library MATCHES "[.]a$" AND NOT IS_ABSOLUTE "${library}")
            find_library (found ${library} NO_CACHE REQUIRED)
            list (APPEND libraries ${found})
            unset (found)
        else()
            list (APPEND libraries ${library})
        endif()
    endforeach()
    add_library (PkgConfig::${name} INTERFACE IMPORTED)
    target_include_directories (PkgConfig::${name} SYSTEM INTERFACE ${includes})
    target_link_libraries (PkgConfig::${name} INTERFACE ${libraries})
endfunction()

if (WAVELIFT_WITH_OPUS)
    wavelift_add_windows_package (OPUSFILE HEADERS opusfile.h opus.h SUFFIXES opus
        LIBRARIES libopusfile.a libopus.a ${WAVELIFT_OGG})
endif()
if (WAVELIFT_WITH_FFMPEG)
    # libavutil seeds its random numbers through bcrypt.
    wavelift_add_windows_package (FFMPEG HEADERS libavformat/avformat.h
        LIBRARIES libavformat.a libavcodec.a libswresample.a libavutil.a bcrypt ole32 user32)
endif()
if (WAVELIFT_TIME_STRETCHER STREQUAL "soundtouch")
    wavelift_add_windows_package (SOUNDTOUCH HEADERS SoundTouch.h SUFFIXES soundtouch LIBRARIES libSoundTouch.a)
endif()
