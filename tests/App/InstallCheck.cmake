# Installs the build into a staging folder (as a package build does, with DESTDIR) and checks that
# everything the desktop needs is there: the program, its desktop file that claims "varnolet:"
# links, the icon (the SVG and its PNG sizes) and polkit's action for the unlock.
#   cmake -DBUILD_DIR=<build> -DSTAGE=<folder> -P InstallCheck.cmake
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(path bin/varnolet share/applications/varnolet.desktop share/icons/hicolor/scalable/apps/varnolet.svg
             share/icons/hicolor/16x16/apps/varnolet.png share/icons/hicolor/48x48/apps/varnolet.png
             share/icons/hicolor/256x256/apps/varnolet.png
             share/polkit-1/actions/com.tolvane.varnolet.unlock.policy)
    if(NOT EXISTS "${STAGE}/usr/${path}")
        message(FATAL_ERROR "not installed: /usr/${path}")
    endif()
endforeach()
file(READ "${STAGE}/usr/share/applications/varnolet.desktop" desktop)
if(NOT "${desktop}" MATCHES "\nMimeType=([^\n]*;)?x-scheme-handler/varnolet(;|\n)")
    message(FATAL_ERROR "the desktop file does not claim varnolet: links")
endif()
if(NOT "${desktop}" MATCHES "\nExec=varnolet %u\n")
    message(FATAL_ERROR "the desktop file does not hand the link to the program")
endif()
file(REMOVE_RECURSE "${STAGE}")
