# For the MinGW-w64 cross build: the build machine's header-only libraries (and libcurl's headers), each
# folder linked on its own, so none of the machine's system headers can reach the Windows build.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(folder /usr/include/nlohmann /usr/include/fmt /usr/include/CLI /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/curl
               /usr/include/x86_64-linux-gnu/curl)
    get_filename_component(name ${folder} NAME)
    if(EXISTS ${folder} AND NOT EXISTS ${host_headers}/${name})
        file(CREATE_LINK ${folder} ${host_headers}/${name} SYMBOLIC)
    endif()
endforeach()
foreach(target nlohmann_json::nlohmann_json fmt::fmt-header-only CLI11::CLI11 CURL::libcurl)
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
endforeach()
set_target_properties(fmt::fmt-header-only PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
