# The Windows download, made by the MinGW-w64 build: both programs with every DLL they need, smartctl.exe
# with its licence and its source package, the licences of everything shipped, Qt's Korean texts for the
# standard dialogs, the documents and an example configuration, as
# korvane-<version>-windows-x64.zip; and, when makensis is installed, an installer beside it.
#   cmake --build build/windows --target windows-package
set(KORVANE_WIN_DEPS "" CACHE PATH "Folder holding qt6-mingw64, curl-mingw64 and smartctl-mingw64 (see the README)")
set(smartctl_dir ${KORVANE_WIN_DEPS}/smartctl-mingw64)
set(qt_licenses ${KORVANE_WIN_DEPS}/qt6-mingw64/licenses)
set(stage_root ${CMAKE_BINARY_DIR}/package)
set(stage ${stage_root}/Korvane)
set(zip ${CMAKE_BINARY_DIR}/korvane-${PROJECT_VERSION}-windows-x64.zip)

# MinGW's runtime: Qt's DLLs need it even though the programs link it statically.
set(runtime_dlls)
foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name} OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}")
        find_file(found_${name} ${name} PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
        set(found ${found_${name}})
    endif()
    list(APPEND runtime_dlls ${found})
endforeach()
find_file(KORVANE_QTBASE_KO qtbase_ko.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_program(KORVANE_MAKENSIS makensis)
# libstdc++ and libgcc_s are GPL with the GCC Runtime Library Exception; Debian's copyright file holds both texts.
find_file(KORVANE_GCC_COPYRIGHT copyright PATHS /usr/share/doc/gcc-mingw-w64-base NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(installer)
if(KORVANE_MAKENSIS)
    set(installer COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DOUT=${stage_root}/files.nsh -P ${CMAKE_SOURCE_DIR}/cmake/nsis-file-list.cmake
                  COMMAND ${KORVANE_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION} -DFILES=${stage_root}/files.nsh
                  -DOUTFILE=${CMAKE_BINARY_DIR}/korvane-${PROJECT_VERSION}-windows-x64-setup.exe
                  ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi)
endif()

set(strip_tool ${CMAKE_STRIP})
if(NOT strip_tool)
    set(strip_tool x86_64-w64-mingw32-strip)
endif()
add_custom_target(windows-package
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage_root} ${zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/platforms ${stage}/styles ${stage}/imageformats ${stage}/translations
            ${stage}/licenses/smartmontools-source
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:korvane> $<TARGET_FILE:korvane-check> ${runtime_dlls}
            $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
            ${KORVANE_WIN_DEPS}/curl-mingw64/bin/libcurl.dll ${smartctl_dir}/smartctl.exe ${stage}
    # GPL-2.0-or-later: the licence and the source package it was built from go with the binary.
    COMMAND ${CMAKE_COMMAND} -E copy ${smartctl_dir}/COPYING ${stage}/licenses/smartmontools-GPL-2.0.txt
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${smartctl_dir}/source ${stage}/licenses/smartmontools-source
    COMMAND ${CMAKE_COMMAND} -E copy ${qt_licenses}/LGPL-3.0.txt ${stage}/licenses/Qt-LGPL-3.0.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${qt_licenses}/GPL-3.0.txt ${stage}/licenses/Qt-GPL-3.0.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${qt_licenses}/debian-copyright.txt ${stage}/licenses/Qt-notices.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${KORVANE_WIN_DEPS}/curl-mingw64/COPYING ${stage}/licenses/curl.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${smartctl_dir}/COPYING.MinGW-w64-runtime ${stage}/licenses/MinGW-w64-runtime-and-winpthreads.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${KORVANE_GCC_COPYRIGHT} ${stage}/licenses/GCC-runtime-library-exception.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/windows/licenses.txt ${stage}/licenses/README.txt
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> ${stage}/platforms
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> ${stage}/styles
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Qt6::QICOPlugin> ${stage}/imageformats
    COMMAND ${CMAKE_COMMAND} -E copy ${KORVANE_QTBASE_KO} ${stage}/translations
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
            ${CMAKE_SOURCE_DIR}/packaging/windows/config.example.json ${CMAKE_SOURCE_DIR}/packaging/windows/설치.txt ${stage}
    # Debian's libstdc++-6.dll carries 20 MB of debug information.
    COMMAND ${strip_tool} --strip-unneeded ${stage}/korvane.exe ${stage}/korvane-check.exe ${stage}/libstdc++-6.dll
            ${stage}/libgcc_s_seh-1.dll ${stage}/libwinpthread-1.dll
    # Python's zip marks names as UTF-8, so 설치.txt unpacks with its name on Windows.
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage_root} python3 -m zipfile -c ${zip} Korvane
    ${installer}
    DEPENDS korvane korvane-check
    COMMAND_EXPAND_LISTS VERBATIM)
