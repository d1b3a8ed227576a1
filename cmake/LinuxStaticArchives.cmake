# Every shared library a program links costs each start of it: the dynamic loader maps the library, and
# every symbol the program and the other libraries take from the libraries loaded is looked up through all
# of them. wavelift-cli is meant to start in little more than the time of a bare libusb program, so the
# decoders Debian ships as static archives too are linked from their archives, as are libstdc++ and libgcc.
#
# Stay shared: the C library's own parts; libusb, which the bare program links the same way; zlib, libpng,
# libjpeg and FreeType, whose copies in a program Debian's package checks flag as embedded libraries; and
# the libraries Debian ships no archive of (libsoxr, libmpg123, libebur128).

# Links the libraries of the pkg-config module found as PkgConfig::<prefix> from their static archives where
# the system has them, in the order and with the dependencies that `pkg-config --static` gives.
function (wavelift_link_static_archives prefix)
    set (libraries)
    foreach (name IN LISTS ${prefix}_STATIC_LIBRARIES)
        if (name MATCHES "^(c|m|dl|rt|pthread|z|png16|png|jpeg|freetype|usb-1\\.0)$")
            list (APPEND libraries ${name})
            continue()
        endif()
        find_library (archive_${name} NAMES lib${name}.a HINTS ${${prefix}_STATIC_LIBRARY_DIRS} NO_CACHE)
        if (archive_${name})
            list (APPEND libraries ${archive_${name}})
        else()
            list (APPEND libraries ${name})
        endif()
    endforeach()
    set_property (TARGET PkgConfig::${prefix} PROPERTY INTERFACE_LINK_LIBRARIES ${libraries})
endfunction()

# The sanitizers' run-time libraries take over the allocation functions of the shared libstdc++; builds with
# them keep it shared.
function (wavelift_link_runtime_statically target)
    if (NOT WAVELIFT_SANITIZE)
        target_link_options (${target} PUBLIC -static-libstdc++ -static-libgcc)
    endif()
endfunction()
