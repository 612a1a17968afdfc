# Installs the build into a staging folder and reads the installed program with readelf: it must be
# a position-independent executable (type DYN, flag PIE) whose relocations are read-only once bound
# (a GNU_RELRO segment) and bound at start (BIND_NOW), built with the stack protector
# (__stack_chk_fail) and with fortified libc calls (__*_chk). A small C program built without those
# flags, beside it, must fail every check, so a check that passes proves something.
#   cmake -DBUILD_DIR=<build> -DSTAGE=<folder> -DC_COMPILER=<cc> -P HardeningCheck.cmake
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

function(readelf result program)
    execute_process(COMMAND readelf -W ${ARGN} "${program}" OUTPUT_VARIABLE output RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "readelf ${ARGN} ${program} failed: ${status}")
    endif()
    set(${result} "${output}" PARENT_SCOPE)
endfunction()

# The names of the checks that `program` fails.
function(failed_checks result program)
    readelf(header "${program}" -h)
    readelf(dynamic "${program}" -d)
    readelf(segments "${program}" -l)
    readelf(symbols "${program}" --dyn-syms)
    set(failed "")
    if(NOT header MATCHES "Type:[ ]+DYN")
        list(APPEND failed "DYN type")
    endif()
    if(NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]* PIE")
        list(APPEND failed "PIE flag")
    endif()
    if(NOT segments MATCHES "GNU_RELRO")
        list(APPEND failed "RELRO")
    endif()
    if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(BIND_NOW\\)")
        list(APPEND failed "BIND_NOW")
    endif()
    if(NOT symbols MATCHES "__stack_chk_fail")
        list(APPEND failed "stack protector")
    endif()
    string(REPLACE "__stack_chk_fail" "" others "${symbols}")
    if(NOT others MATCHES "__[a-z0-9_]+_chk[@ \n]")
        list(APPEND failed "fortify")
    endif()
    set(${result} "${failed}" PARENT_SCOPE)
endfunction()

set(program "${STAGE}/usr/bin/varnolet")
if(NOT EXISTS "${program}")
    message(FATAL_ERROR "not installed: /usr/bin/varnolet")
endif()
failed_checks(failed "${program}")
if(failed)
    message(FATAL_ERROR "/usr/bin/varnolet is not hardened: ${failed}")
endif()

# The same checks on a program with a buffer on its stack and a call that fortify checks (fgets with
# a size known only at run time; built hardened it calls __stack_chk_fail and __fgets_chk), built
# plainly.
set(plain_source "${STAGE}/plain.c")
file(WRITE "${plain_source}" [[
#include <stdio.h>
int main(int argc, char** argv)
{
    char line[16];
    (void)argv;
    if (fgets(line, argc + 1, stdin))
        fputs(line, stdout);
    return 0;
}
]])
execute_process(COMMAND "${C_COMPILER}" -O2 -fno-stack-protector -U_FORTIFY_SOURCE -no-pie
                        -Wl,-z,norelro,-z,lazy "${plain_source}" -o "${STAGE}/plain"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the plain program did not build: ${status}")
endif()
failed_checks(failed "${STAGE}/plain")
set(expected "DYN type;PIE flag;RELRO;BIND_NOW;stack protector;fortify")
if(NOT failed STREQUAL expected)
    message(FATAL_ERROR "the checks do not tell a plain program apart: it fails only [${failed}]")
endif()
file(REMOVE_RECURSE "${STAGE}")
