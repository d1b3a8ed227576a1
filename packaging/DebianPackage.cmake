# The Debian package, made by CPack from the install rules:
#   cmake --build <release-build> --target wavelift-deb    (scripts/package.sh does this)

# dpkg reads the version from the changelog too; a package whose two versions differ is refused by lintian.
file (STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/linux/changelog changelogHead LIMIT_COUNT 1)

if (NOT changelogHead MATCHES "^wavelift \\(${PROJECT_VERSION}\\) ")
    message (FATAL_ERROR "packaging/linux/changelog must start with an entry for version ${PROJECT_VERSION}, "
                         "found: ${changelogHead}")
endif()

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME wavelift)
set (CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set (CPACK_PACKAGE_CONTACT "Wavelift maintainers <maintainers@users.noreply.c-seed-a9a53638.example>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "move recorded phrases between a USB looper pedal and the computer")
# Lines of at most 80 characters, as apt shows them.
set (CPACK_PACKAGE_DESCRIPTION "Wavelift shows whether the looper pedal is connected, exports the phrase of
a slot to a WAV file, and imports an audio file (WAV, AIFF, FLAC, Ogg Vorbis,
MP3) into a slot, converted to the pedal's own format and checked against the
slot's capacity.

The package holds the window program Wavelift, the command line program
wavelift-cli, and the udev rule that lets the user at the seat open the pedal
without root.")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The staged programs are stripped by the script below, as Debian strips them.
set (CPACK_STRIP_FILES OFF)

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X11 libraries with dlopen, so dpkg-shlibdeps cannot see them in the binaries.
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2")
# FFmpeg's libraries are loaded when a file needs them, so dpkg-shlibdeps cannot see them either.
if (WAVELIFT_LOAD_FFMPEG_AT_RUN_TIME)
    foreach (library avformat avcodec avutil)
        string (REGEX MATCH "^[0-9]+" major "${FFMPEG_lib${library}_VERSION}")
        string (APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", lib${library}${major}")
    endforeach()
endif()
# JUCE's native file dialogs run one of these; without either it falls back to its own dialog.
# ALSA's plugins carry playback to PulseAudio or PipeWire where ALSA's default device is not a sound card.
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog, libasound2-plugins | pipewire-alsa")
set (CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/linux/postinst
                                        ${CMAKE_CURRENT_SOURCE_DIR}/linux/postrm)
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set (CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/PrepareStagedFiles.cmake)

include (CPack)

# Builds only what the package installs, then packs it; CMake's own "package" target would build every
# test first.
add_custom_target (wavelift-deb
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    USES_TERMINAL
    VERBATIM)

add_dependencies (wavelift-deb Wavelift wavelift-cli)
