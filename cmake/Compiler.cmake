# How everything is compiled: C++17, Release unless told otherwise, and the builds for
# checking rather than shipping.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# A second build of the same sources, in this folder or another, takes its objects from
# ccache where it is installed; nothing needs it.
find_program(TEVORIN_CCACHE ccache)
if(TEVORIN_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${TEVORIN_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${TEVORIN_CCACHE}")
endif()

# Builds for checking, with clang: TEVORIN_SANITIZERS lists the -fsanitize= checks that every
# target is built with ("address,undefined" or "thread"); TEVORIN_FUZZ builds the fuzz targets
# (tests/fuzz) and puts libFuzzer's coverage hooks on the code they test: what
# tests/fuzz/coverage-allowlist.txt names, less what tests/fuzz/coverage-ignorelist.txt names;
# TEVORIN_SOURCE_COVERAGE measures the lines a run reaches (tests/fuzz/coverage.sh).
set(TEVORIN_SANITIZERS "" CACHE STRING "Sanitizers for every target, e.g. address,undefined or thread")
option(TEVORIN_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(TEVORIN_SOURCE_COVERAGE "Build with clang's source-based coverage (tests/fuzz/coverage.sh)" OFF)
if(TEVORIN_SANITIZERS)
    add_compile_options(-fsanitize=${TEVORIN_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${TEVORIN_SANITIZERS})
endif()
if(TEVORIN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "The fuzz targets need clang (libFuzzer)")
    endif()
    # Each list is named by its content: a changed list changes the flags, so what it covers is
    # built again.
    add_compile_options(-fsanitize=fuzzer-no-link)
    foreach(list IN ITEMS allowlist ignorelist)
        set(source "${PROJECT_SOURCE_DIR}/tests/fuzz/coverage-${list}.txt")
        file(SHA256 "${source}" hash)
        string(SUBSTRING "${hash}" 0 16 hash)
        set(built "${CMAKE_BINARY_DIR}/coverage-${list}-${hash}.txt")
        configure_file("${source}" "${built}" COPYONLY)
        add_compile_options(-fsanitize-coverage-${list}=${built})
    endforeach()
endif()
if(TEVORIN_SOURCE_COVERAGE)
    add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
    add_link_options(-fprofile-instr-generate)
endif()
