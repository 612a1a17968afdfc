# Every target of the project compiles with the same warnings; the build stays free of them.
function(varnolet_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(VARNOLET_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
