# Flags for Quillmere's own code, linked PRIVATE by every target of the project. Third-party
# headers (Boost, Qt, GoogleTest) come from system include paths and stay out of -Werror.
add_library(quillmere_internal_flags INTERFACE)
target_compile_options(quillmere_internal_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2 -Wundef -Wnon-virtual-dtor
    -Wold-style-cast -Wimplicit-fallthrough)
# GCC 12 at -O3 reports -Wrestrict inside libstdc++'s std::string code inlined into ours (GCC bug
# 105329, a false positive); keep it out of -Werror there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(quillmere_internal_flags INTERFACE -Wno-restrict)
endif()
# In libFuzzer builds every library is instrumented for coverage, not only the fuzz targets'
# own sources, so that the fuzzers see the code they exercise.
if(QUILLMERE_LIBFUZZER)
    target_compile_options(quillmere_internal_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
# Hardening as Debian builds its packages (dpkg-buildflags, plus bindnow): checked libc calls
# where the compiler knows a buffer's size (needs optimisation, so not in Debug), and a
# read-only global offset table, resolved at start-up.
target_compile_definitions(quillmere_internal_flags INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
target_link_options(quillmere_internal_flags INTERFACE LINKER:-z,relro LINKER:-z,now)
if(QUILLMERE_WERROR)
    target_compile_options(quillmere_internal_flags INTERFACE -Werror)
endif()

# quillmere_add_test(<name> SOURCES <files...> LIBS <targets...> [MAIN <target>]
#                    [PROPERTIES <ctest properties...>])
# One GoogleTest program per subsystem; each test case becomes a CTest test. MAIN names the
# library with the program's main(); without it, GoogleTest's own gtest_main.
function(quillmere_add_test name)
    cmake_parse_arguments(ARG "" "MAIN" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    if(NOT ARG_MAIN)
        set(ARG_MAIN GTest::gtest_main)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${ARG_MAIN} GTest::gtest
        quillmere_internal_flags)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
endfunction()
