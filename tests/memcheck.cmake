# Runs one test program under valgrind's memcheck (and whatever it starts: ppkop-cli for one) and fails on
# a memory error in any of them or on a crash. A check of the test's own that fails here is shown, not
# counted: under memcheck everything runs tens of times slower, and the link's tests count real time (the
# panel's answer window, the ticks); the same checks run at full speed in the suite itself. ser2net is not
# ours and is killed on purpose: it runs as it is, and the fork that starts it leaves no log of its own
# (a child is logged from its exec of a program that is traced).
# -DVALGRIND=… -DSUPPRESSIONS=… -DPROGRAM=… -DARGS="a;b" -DLOGS=<folder>
file(REMOVE_RECURSE ${LOGS})
file(MAKE_DIRECTORY ${LOGS})
execute_process(
    COMMAND ${VALGRIND} --tool=memcheck --leak-check=no --track-origins=yes --num-callers=40
            --trace-children=yes --trace-children-skip=*/ser2net --child-silent-after-fork=yes
            --suppressions=${SUPPRESSIONS}
            --log-file=${LOGS}/memcheck.%p.log
            ${PROGRAM} ${ARGS}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
message("${output}")
file(GLOB logs ${LOGS}/memcheck.*.log)
set(faults 0)
foreach(log IN LISTS logs)
    file(READ ${log} text)
    string(REGEX MATCH "ERROR SUMMARY: ([0-9]+) errors" summary "${text}")
    if(CMAKE_MATCH_1 AND NOT CMAKE_MATCH_1 EQUAL 0)
        message("${text}")
        math(EXPR faults "${faults} + ${CMAKE_MATCH_1}")
    elseif(NOT summary)
        # A process that ended without valgrind's summary was killed, or crashed.
        message("${text}")
        message(SEND_ERROR "memcheck: no error summary in ${log}: the process crashed or was killed")
    endif()
endforeach()
if(NOT logs)
    message(FATAL_ERROR "memcheck: valgrind wrote no log (${result})")
endif()
if(NOT result MATCHES "^[0-9]+$")
    message(FATAL_ERROR "memcheck: ${PROGRAM} ended with ${result}")
endif()
if(faults GREATER 0)
    message(FATAL_ERROR "memcheck: ${faults} memory errors (logs above, and in ${LOGS})")
endif()
if(NOT result EQUAL 0)
    message("memcheck: no memory errors; ${result} of the test's own checks failed under valgrind's slowness "
            "(the suite runs them at full speed)")
endif()
