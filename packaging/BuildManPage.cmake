# cmake -DSCDOC=... -DGZIP=... -DSOURCE=x.1.scd -DOUTPUT=x.1 -DVERSION=... -DEPOCH=... -P BuildManPage.cmake
# Builds one man page with scdoc: OUTPUT (roff, for the tests) and OUTPUT.gz (installed;
# gzip -9n, so that the bytes depend on nothing but the source, as Debian packages want).
# scdoc takes the page's date from SOURCE_DATE_EPOCH: the date of the newest release.
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE}" text)
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
file(WRITE "${OUTPUT}.scd" "${text}")
set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${OUTPUT}.scd" OUTPUT_FILE "${OUTPUT}"
    ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "scdoc could not build ${OUTPUT} from ${SOURCE}:\n${error}")
endif()
execute_process(COMMAND "${GZIP}" -9nc "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
