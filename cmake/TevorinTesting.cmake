# How the tests are built and run: what they share, the labels CTest gives them, and the
# HOME that the checks which load bundles run with.

# What tests, fuzz targets and benchmarks share to drive the plug-in as a host does.
add_library(TevorinHarness INTERFACE)
target_include_directories(TevorinHarness INTERFACE ${PROJECT_SOURCE_DIR}/harness)
target_link_libraries(TevorinHarness INTERFACE TevorinCode)

# The checks that load bundles (hosts, validators, the package, the DAW benchmark) run
# with a HOME that holds installed copies of the plug-in which cannot load
# (tests/hosts/installed_copies.sh): each check must find the build's bundles by the
# HOME and the search paths it makes for itself.
set(TEVORIN_INSTALLED_COPIES_HOME "${CMAKE_BINARY_DIR}/installed-copies-home")

# Each test carries the label its name starts with (unit, host, validate, package,
# fuzz, bench, build), beside any a folder gives it, so that a preset or a user picks a kind
# with ctest -L. Every folder with tests defers this to its end.
function(tevorin_classify_tests)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        string(REGEX REPLACE "^([a-z]+)\\..*" "\\1" kind "${test}")
        string(REPLACE "benchmarks" "bench" kind "${kind}")
        set_property(TEST ${test} APPEND PROPERTY LABELS ${kind})
        # Where CTest runs tests side by side (the asan preset, two at a time), only the fuzz
        # targets do: each keeps to its own process and folders, while every other test shares
        # the X display, a HOME or the bundles' search paths with the rest.
        if(NOT kind STREQUAL "fuzz")
            set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)
        endif()
        if(kind MATCHES "^(host|validate|package|bench)$" AND NOT test STREQUAL "host.installed_copies")
            set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED installed_copies)
            set_property(TEST ${test} PROPERTY ENVIRONMENT
                HOME=${TEVORIN_INSTALLED_COPIES_HOME}
                XDG_CONFIG_HOME=${TEVORIN_INSTALLED_COPIES_HOME}/.config
                LV2_PATH=${TEVORIN_INSTALLED_COPIES_HOME}/.lv2)
        endif()
    endforeach()
endfunction()
