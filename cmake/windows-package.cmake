# The Windows download, made by the MinGW-w64 build: both programs with every DLL they need, Qt's Korean
# texts for the standard dialogs, the documents and an example configuration, as
# korvane-<version>-windows-x64.zip; and, when makensis is installed, an installer beside it.
#   cmake --build build/windows --target windows-package
set(KORVANE_WIN_DEPS "" CACHE PATH "Folder holding qt6-mingw64 and curl-mingw64 (see the README)")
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

set(installer)
if(KORVANE_MAKENSIS)
    set(installer COMMAND ${KORVANE_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${stage}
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
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:korvane> $<TARGET_FILE:korvane-check> ${runtime_dlls}
            $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
            ${KORVANE_WIN_DEPS}/curl-mingw64/bin/libcurl.dll ${stage}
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
