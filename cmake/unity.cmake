# Unity builds: with -DCMAKE_UNITY_BUILD=ON a target's sources compile in batches of eight, each batch one
# file that includes them, so the headers and the templates they instantiate are compiled once a batch
# instead of once a source. tools/memcheck.sh and tools/check_package.sh configure their build folders so
# (./test compiles the sources three times; the sanitizer build stays a file at a time, as a developer
# rebuilds it). A source that defines in its anonymous namespace a name another source of its target
# defines too cannot share a batch with it: such a source is listed below and compiles alone. A clash
# shows as "redefinition of" in the memcheck or the package build; list the file here (or rename).
set(PPKOP_UNITY_ALONE
    ppkop_serial src/link/port_check.cpp
    ppkop_ui src/link/connection_lost_dialog.cpp
    ppkop_book src/book/server_address.cpp
    ppkop_cli src/cli/cli_site.cpp)

function(ppkop_unity_build_exclusions)
    if(NOT CMAKE_UNITY_BUILD)
        return()
    endif()
    set(list ${PPKOP_UNITY_ALONE})
    while(list)
        list(POP_FRONT list target source)
        if(TARGET ${target})
            set_source_files_properties(${PROJECT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endwhile()
endfunction()
