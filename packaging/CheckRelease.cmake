# cmake -DMETAINFO=x.metainfo.xml.in -DVERSION=... -P CheckRelease.cmake
# The newest release of the AppStream metadata (the first <release>) must be the project's
# version: it gives the package's changelog and the man pages' date.
cmake_minimum_required(VERSION 3.25)
file(READ "${METAINFO}" text)
string(REGEX MATCH "<release version=\"([^\"]+)\"" found "${text}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "The newest <release> in ${METAINFO} is '${CMAKE_MATCH_1}', but the "
        "project's version is ${VERSION}: add <release version=\"${VERSION}\" date=\"YYYY-MM-DD\"> "
        "with its release notes at the top of <releases>.")
endif()
