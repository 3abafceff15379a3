# Runs one of the programs with --version or --help the way a package script or `man` reader would:
# it must exit 0, print nothing on stderr and answer on stdout.
#   cmake -DPROGRAM=<file> -DNAME=<program name> -DVERSION=<x.yy> -DARG=--version|--help -P program_output.cmake
# --version prints exactly "<name> <version>" and a newline; --help lists --help and --version.
execute_process(COMMAND ${PROGRAM} ${ARG}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${NAME} ${ARG}: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT err STREQUAL "")
    message(FATAL_ERROR "${NAME} ${ARG}: unexpected output on stderr:\n${err}")
endif()
if(ARG STREQUAL "--version")
    if(NOT out STREQUAL "${NAME} ${VERSION}\n")
        message(FATAL_ERROR "${NAME} --version printed \"${out}\", expected \"${NAME} ${VERSION}\"")
    endif()
elseif(ARG STREQUAL "--help")
    foreach(option --help --version)
        string(FIND "${out}" "${option}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${NAME} --help does not list ${option}:\n${out}")
        endif()
    endforeach()
else()
    message(FATAL_ERROR "ARG must be --version or --help")
endif()
