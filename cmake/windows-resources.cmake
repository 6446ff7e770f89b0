# korvane_windows_resources(<target> <description> <Korean description> <execution level>): the program's manifest (UTF-8 as the
# process code page, so command-line arguments with Korean folder names arrive intact; the rights it asks
# for: asInvoker or requireAdministrator), the application icon and the version information.
function(korvane_windows_resources target description description_ko execution_level)
    set(name ${target})
    set(manifest ${CMAKE_BINARY_DIR}/packaging/${target}.manifest)
    set(icon ${CMAKE_SOURCE_DIR}/packaging/windows/korvane.ico)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.manifest.in ${manifest} @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${CMAKE_BINARY_DIR}/packaging/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/packaging/${target}.rc)
endfunction()
