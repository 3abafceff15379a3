# Project-wide compiler settings and the helpers that tests, fuzzers and benchmarks are declared with.

add_compile_options(-Wall -Wextra -Wpedantic)

include(${CMAKE_CURRENT_LIST_DIR}/test_costs.cmake)

# clang's builds (the sanitizers, the fuzzers) link with lld where it is installed: the linker's share of
# a build of the suite, some sixty test programs with their debugging information, is a fraction of ld's.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    find_program(PPKOP_LLD NAMES ld.lld)
    if(PPKOP_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

if(PPKOP_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(PPKOP_MEMCHECK)
    if(PPKOP_SANITIZE)
        message(FATAL_ERROR "PPKOP_MEMCHECK needs a build without sanitizers (valgrind cannot run them)")
    endif()
    find_program(PPKOP_VALGRIND valgrind REQUIRED)
    # Builds the test programs that run under memcheck (and what they start), and nothing else.
    add_custom_target(ppkop_memcheck_tests)
endif()

if(PPKOP_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "PPKOP_FUZZ needs clang (libFuzzer)")
    endif()
    # Coverage feedback for everything the fuzzers reach; the fuzzer runtime is linked into fuzzers only.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# ppkop_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <seconds>]
#                [MEMCHECK [MEMCHECK_ARGS <args...>]])
# A Qt Test program run by ctest on the offscreen platform, ended as failed after TIMEOUT (300 s unless
# given: a shorter one for programs whose regression would be a wait that never ends).
# MEMCHECK: with PPKOP_MEMCHECK on, the program (and whatever it starts) also runs under valgrind's
# memcheck as <name>_memcheck, labelled memcheck, with MEMCHECK_ARGS (test functions, say) after it;
# tests/memcheck.cmake says what fails it. This is for code that closes or deletes a port, a socket or a
# dialog from inside a handler: the write into the freed object then happens inside Qt's own libraries,
# which the sanitizers do not instrument.
function(ppkop_add_test name)
    cmake_parse_arguments(T "MEMCHECK" "TIMEOUT" "SOURCES;LIBS;MEMCHECK_ARGS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ppkop_test_support ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    ppkop_defer_test_costs()
    # The programs' settings (the recent files, the remembered book) stay out of the user's own.
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}_config"
        TIMEOUT ${T_TIMEOUT})
    if(T_MEMCHECK AND PPKOP_MEMCHECK)
        add_test(NAME ${name}_memcheck
            COMMAND ${CMAKE_COMMAND} -DVALGRIND=${PPKOP_VALGRIND} -DPROGRAM=$<TARGET_FILE:${name}>
                    "-DARGS=${T_MEMCHECK_ARGS}" -DLOGS=${CMAKE_CURRENT_BINARY_DIR}/${name}_memcheck
                    -DSUPPRESSIONS=${PROJECT_SOURCE_DIR}/tools/valgrind.supp
                    -P ${PROJECT_SOURCE_DIR}/tests/memcheck.cmake)
        # QT_ENABLE_REGEXP_JIT=0: the code PCRE2's JIT makes reads whole 16-byte words past a string's end,
        # which memcheck reports from code it cannot name; the interpreter reads only what is there.
        set_tests_properties(${name}_memcheck PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;QT_ENABLE_REGEXP_JIT=0;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}_memcheck_config"
            LABELS memcheck TIMEOUT 900)
        add_dependencies(ppkop_memcheck_tests ${name})
    endif()
endfunction()

# ppkop_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [SECONDS <n>])
# A libFuzzer target; ctest runs it for a few seconds from its seed corpus when PPKOP_FUZZ is on.
function(ppkop_add_fuzzer name)
    cmake_parse_arguments(F "" "SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT PPKOP_FUZZ)
        return()
    endif()
    if(NOT F_SECONDS)
        set(F_SECONDS 5)
    endif()
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${work})
    set(dirs ${work})
    if(F_CORPUS)
        list(APPEND dirs ${F_CORPUS})
    endif()
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${F_SECONDS} -print_final_stats=1 ${dirs})
    ppkop_defer_test_costs()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# ppkop_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
function(ppkop_add_benchmark name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_LIBS})
endfunction()
