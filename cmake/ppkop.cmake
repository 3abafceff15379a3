# Project-wide compiler settings and the helpers that tests, fuzzers and benchmarks are declared with.

add_compile_options(-Wall -Wextra -Wpedantic)

if(PPKOP_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(PPKOP_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "PPKOP_FUZZ needs clang (libFuzzer)")
    endif()
    # Coverage feedback for everything the fuzzers reach; the fuzzer runtime is linked into fuzzers only.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# ppkop_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <seconds>])
# A Qt Test program run by ctest on the offscreen platform, ended as failed after TIMEOUT (300 s unless
# given: a shorter one for programs whose regression would be a wait that never ends).
function(ppkop_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ppkop_test_support ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false"
        TIMEOUT ${T_TIMEOUT})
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
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# ppkop_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
function(ppkop_add_benchmark name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_LIBS})
endfunction()
