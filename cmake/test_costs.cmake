# How long the longest tests take in ./test (seconds on the 2-core machine: the sanitizer build's suite, and
# the memcheck runs), as ctest's COST. ctest starts the costliest first; a fresh build folder has no timings
# of its own yet (ctest keeps them in Testing/Temporary/CTestCostData.txt after a run), and without these a
# long test started last runs on alone after the rest are done. A test not listed costs nothing; a test
# renamed or removed here is simply not found. Rounded, and only the order matters: re-measure when a test
# grows or shrinks a lot (ctest --test-dir build/test -j2 prints each test's time).
set(PPKOP_TEST_COSTS
    tst_cli 83  tst_waits 42  tst_cli_site_exit 41  tst_cli_book_files 26  tst_network_far_side 24
    tst_site_window_panel 24  tst_team_book 23  tst_cli_site_panel 22  tst_site_window 22
    tst_journal_chain_postgres 20  tst_book_waits 19  tst_book_stress 17  tst_network_link 17
    tst_site_book_postgres 14  tst_team_book_roles 13  tst_hints 11  fuzz_parameter_file 11
    tst_cli_args 10  tst_cli_network 9  tst_network_port 8  tst_link_exchange 8  tst_key_link 8
    tst_device_procedures 8  tst_option_handlers 8  tst_configuration_sheet 7  tst_journal_chain 7
    fuzz_telnet_decoder 6  fuzz_frame_receiver 6  tst_link_diagnostics 5  tst_help_window 5
    tst_config_description 5  tst_close_while_opening 5
    tst_cli_memcheck 83  tst_waits_memcheck 73  tst_link_exchange_memcheck 31
    tst_serial_port_memcheck 25  tst_device_procedures_memcheck 22  tst_network_link_memcheck 21
    tst_close_while_opening_memcheck 20  tst_network_port_memcheck 12  tst_link_session_memcheck 8)

# Gives the tests of the folder being read their COST from the table; run at the end of the folder's
# CMakeLists.txt (ppkop_add_test and ppkop_add_fuzzer defer it there), when all its tests are known,
# those added with add_test() too.
function(ppkop_test_costs_of_folder)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        list(FIND PPKOP_TEST_COSTS ${test} at)
        if(at GREATER_EQUAL 0)
            math(EXPR at "${at} + 1")
            list(GET PPKOP_TEST_COSTS ${at} cost)
            set_tests_properties(${test} PROPERTIES COST ${cost})
        endif()
    endforeach()
endfunction()

# Once per folder.
macro(ppkop_defer_test_costs)
    get_property(ppkop_costs_deferred DIRECTORY PROPERTY PPKOP_TEST_COSTS_DEFERRED)
    if(NOT ppkop_costs_deferred)
        set_property(DIRECTORY PROPERTY PPKOP_TEST_COSTS_DEFERRED ON)
        cmake_language(DEFER CALL ppkop_test_costs_of_folder)
    endif()
endmacro()
