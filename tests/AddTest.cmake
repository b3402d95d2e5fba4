# The one way a check becomes a CTest test. Its kind names it and labels it, so that a preset
# or a user picks a kind with ctest -L, and gives it what every test of that kind needs:
#   unit      the in-process GoogleTest suites: fail on the framework's leak report
#   host      a host or a DAW on the built bundles      \
#   validate  a public validator on the built bundles    } run with the HOME of installed
#   package   the Debian package                         } copies (below)
#   bench     a benchmark's smoke run (named benchmarks.*)/
#   build     the build itself, configured in scratch folders
#   fuzz      a fuzz target over its corpus: the only kind that runs beside others, since each
#             keeps to its own process and folders, while every other test shares the X
#             display, a HOME or the bundles' search paths with the rest
#
#   tevorin_add_test(<kind> <name> COMMAND <command>... [LABELS <label>...]
#                    [FIXTURE_SETUP <fixture> | FIXTURES_REQUIRED <fixture>...]
#                    [PROPERTIES <property> <value>...])
#   tevorin_add_test(<kind> GTEST <target> [LABELS ...] [PROPERTIES ...])
# The first adds the test <kind>.<name>; the second each test of a GoogleTest program, as
# <kind>.<suite>.<test>, found when CTest runs.

# The checks that load bundles run with a HOME that holds installed copies of the plug-in
# which cannot load (tests/hosts/installed_copies.sh): each check must find the build's
# bundles by the HOME and the search paths it makes for itself.
set(TEVORIN_INSTALLED_COPIES_HOME "${CMAKE_BINARY_DIR}/installed-copies-home")

function(tevorin_add_test kind)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "GTEST;FIXTURE_SETUP" "COMMAND;LABELS;FIXTURES_REQUIRED;PROPERTIES")
    if(NOT kind MATCHES "^(unit|host|validate|package|bench|build|fuzz)$")
        message(FATAL_ERROR "tevorin_add_test: no kind of test is called ${kind}")
    endif()

    set(properties "")
    set(labels ${kind} ${arg_LABELS})
    set(fixtures ${arg_FIXTURES_REQUIRED})
    set(environment "")
    if(NOT kind STREQUAL "fuzz")
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    if(kind STREQUAL "unit")
        list(APPEND properties FAIL_REGULAR_EXPRESSION "Leaked objects detected")
    endif()
    if(arg_FIXTURE_SETUP)
        list(APPEND properties FIXTURES_SETUP ${arg_FIXTURE_SETUP})
    elseif(kind MATCHES "^(host|validate|package|bench)$")
        list(APPEND fixtures installed_copies)
        set(environment
            HOME=${TEVORIN_INSTALLED_COPIES_HOME}
            XDG_CONFIG_HOME=${TEVORIN_INSTALLED_COPIES_HOME}/.config
            LV2_PATH=${TEVORIN_INSTALLED_COPIES_HOME}/.lv2)
    endif()
    list(APPEND properties ${arg_PROPERTIES})

    string(REPLACE "bench" "benchmarks" prefix "${kind}")
    if(arg_GTEST)
        # GoogleTest's discovery (CMake 3.25) hands no list-valued property on whole: a
        # program's tests take one label and one fixture, and the environment comes through
        # the program's launcher, which discovery and every test use.
        list(LENGTH labels label_count)
        list(LENGTH fixtures fixture_count)
        if(label_count GREATER 1 OR fixture_count GREATER 1)
            message(FATAL_ERROR "tevorin_add_test: the tests of ${arg_GTEST} can take one label and one fixture")
        endif()
        if(fixtures)
            list(APPEND properties FIXTURES_REQUIRED ${fixtures})
        endif()
        if(environment)
            set_property(TARGET ${arg_GTEST} PROPERTY CROSSCOMPILING_EMULATOR env ${environment})
        endif()
        gtest_discover_tests(${arg_GTEST}
            DISCOVERY_MODE PRE_TEST
            NO_PRETTY_VALUES
            TEST_PREFIX "${prefix}."
            PROPERTIES LABELS ${labels} ${properties})
    else()
        list(POP_FRONT arg_UNPARSED_ARGUMENTS name)
        add_test(NAME ${prefix}.${name} COMMAND ${arg_COMMAND})
        if(properties)
            set_tests_properties(${prefix}.${name} PROPERTIES ${properties})
        endif()
        set_property(TEST ${prefix}.${name} PROPERTY LABELS ${labels})
        set_property(TEST ${prefix}.${name} PROPERTY FIXTURES_REQUIRED ${fixtures})
        set_property(TEST ${prefix}.${name} PROPERTY ENVIRONMENT ${environment})
    endif()
endfunction()
