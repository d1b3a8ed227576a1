# Adds sources of our own to a target and compiles them with full warnings; JUCE's module sources,
# which are compiled into the same library, keep their own flags.
function (wavelift_add_sources target)
    set (absolute_sources)
    foreach (source IN LISTS ARGN)
        get_filename_component (absolute_source "${source}" ABSOLUTE)
        list (APPEND absolute_sources "${absolute_source}")
    endforeach()
    target_sources (${target} PRIVATE ${absolute_sources})
    set_source_files_properties (${absolute_sources}
        TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
endfunction()
