# What only the Windows build has: the JPEG glue for Debian's JUCE, the command line's icon, and the tests
# that run under Wine.

# Windows' own decoder would read Windows Media (.wma, .wmv, .asf, .wm), but JUCE 7.0.5 turns its reader off
# under MinGW in juce_audio_formats.h whatever is asked for here; the import reads the same formats as on
# Linux. Asked for all the same, so a JUCE that builds it with MinGW adds it.
target_compile_definitions (wavelift_core PUBLIC JUCE_USE_WINDOWS_MEDIA_FORMAT=1)

set_source_files_properties (${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp
    TARGET_DIRECTORY wavelift_core
    PROPERTIES COMPILE_OPTIONS "-include;${PROJECT_SOURCE_DIR}/cmake/mingw-jpeglib-boolean.h")

# The command line gets the window's icon (juceaide made it for Wavelift: 16, 32, 48 px and a 256 px PNG).
get_target_property (waveliftGeneratedSources Wavelift JUCE_GENERATED_SOURCES_DIRECTORY)
set (WAVELIFT_ICON_FILE "${waveliftGeneratedSources}/icon.ico")
configure_file (${PROJECT_SOURCE_DIR}/packaging/windows/wavelift-cli.rc.in ${CMAKE_CURRENT_BINARY_DIR}/wavelift-cli.rc @ONLY)
target_sources (wavelift-cli PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/wavelift-cli.rc)
set_source_files_properties (${CMAKE_CURRENT_BINARY_DIR}/wavelift-cli.rc PROPERTIES OBJECT_DEPENDS "${WAVELIFT_ICON_FILE}")

if (WAVELIFT_BUILD_TESTS)
    add_subdirectory (tests/windows)
    add_subdirectory (tests/tools)
endif()
