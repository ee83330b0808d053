# cmake -DPAGE=x.1 -P CheckManPage.cmake
# Renders a built man page as `man --warnings -l` does for a reader, 80 columns wide, and fails
# on anything groff or man reports.
cmake_minimum_required(VERSION 3.25)
set(ENV{MANWIDTH} 80)
set(ENV{MAN_KEEP_FORMATTING} "")
execute_process(COMMAND man --warnings -l "${PAGE}"
    OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR rendered STREQUAL "")
    message(FATAL_ERROR "man --warnings -l ${PAGE} (status ${result}) reports:\n${warnings}\n"
        "Edit the page's source docs/man/*.scd.")
endif()
