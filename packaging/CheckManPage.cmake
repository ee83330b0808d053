# cmake -DPAGE=x.1 -P CheckManPage.cmake
# Renders a built man page as `man --warnings -l` does for a reader, on terminals 40, 80 and
# 200 columns wide (a table or a long word that fits one width may not fit another), and fails
# on anything groff or man reports.
cmake_minimum_required(VERSION 3.25)
set(ENV{MAN_KEEP_FORMATTING} "")
foreach(width 40 80 200)
    set(ENV{MANWIDTH} ${width})
    execute_process(COMMAND man --warnings -l "${PAGE}"
        OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR rendered STREQUAL "")
        message(FATAL_ERROR "man --warnings -l ${PAGE} at ${width} columns (status ${result}) "
            "reports:\n${warnings}\nEdit the page's source docs/man/*.scd.")
    endif()
endforeach()
