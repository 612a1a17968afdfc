# Debian's hardening flags for every target, since the program parses mail from anyone: a stack
# protector, fortified libc calls in optimised builds, read-only relocations bound at start, and
# position-independent executables.
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE VARNOLET_PIE_OUTPUT LANGUAGES C CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(FATAL_ERROR "The linker cannot make position-independent executables: ${VARNOLET_PIE_OUTPUT}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
# Fortify works only with the optimiser (glibc warns without it), and the sanitizer builds check the
# same calls themselves.
if(NOT VARNOLET_SANITIZE AND NOT VARNOLET_FUZZ)
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(LINKER:-z,relro,-z,now)
