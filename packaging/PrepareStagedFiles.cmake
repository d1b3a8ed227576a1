# Run by CPack on the staged files before it packs them, to make of them what Debian wants:
# - programs stripped of their symbols and of the .comment and .note sections;
# - manual pages and the changelog compressed with gzip -9n (no file name, no time stamp, so the package
#   is reproducible).
find_program (WAVELIFT_STRIP NAMES strip REQUIRED)
file (GLOB_RECURSE stagedFiles LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")

foreach (stagedFile IN LISTS stagedFiles)
    if (IS_SYMLINK "${stagedFile}")
        continue()
    endif()

    file (READ "${stagedFile}" magic LIMIT 4 HEX)

    if (magic STREQUAL "7f454c46")
        set (command ${WAVELIFT_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note "${stagedFile}")
    elseif (stagedFile MATCHES "/share/man/man[1-9]/[^/]+\\.[1-9]$" OR stagedFile MATCHES "/share/doc/[^/]+/changelog$")
        set (command gzip -9nf "${stagedFile}")
    else()
        continue()
    endif()

    execute_process (COMMAND ${command} RESULT_VARIABLE result)

    if (NOT result EQUAL 0)
        message (FATAL_ERROR "${command} failed")
    endif()
endforeach()
