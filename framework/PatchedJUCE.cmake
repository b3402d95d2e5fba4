# The JUCE framework the plug-in is built with: release TEVORIN_JUCE_RELEASE, the one the
# shipped build uses and the only one the tests run on, taken one of two ways:
# - fetched from the framework's repository at that tag through FetchContent. Offline, CMake's
#   usual FETCHCONTENT_SOURCE_DIR_JUCE points it at a copy of the release instead; a copy in
#   ../shared/juce-VERSION beside the repository is taken by default;
# - a JUCE source tree that TEVORIN_JUCE_SOURCE_DIR names, for trying another version.
# Whichever it is, the build compiles a copy of the framework with our fixes applied: the
# series in framework/patches/VERSION for the framework's version, in the order of the patches'
# names. The copy is made again whenever the framework's files, a patch or the framework's
# place change. A patch that no longer applies stops the configure: its header says what it
# fixes and when it can go.

set(TEVORIN_JUCE_RELEASE 7.0.12)
set(TEVORIN_JUCE_SOURCE_DIR "" CACHE PATH "A JUCE 7 source tree to build with instead of release ${TEVORIN_JUCE_RELEASE}")
option(TEVORIN_JUCE_UNPATCHED "Build without our fixes to the framework (for porting the patch series to a new version)" OFF)

get_filename_component(TEVORIN_JUCE_SERIES_ROOT "${CMAKE_CURRENT_LIST_DIR}/patches" ABSOLUTE)

# The patches for `version` into `out_var`, or none with a loud warning where the build is
# asked for the framework as it comes.
function(tevorin_juce_patch_series version origin out_var)
    file(GLOB series_folders LIST_DIRECTORIES true RELATIVE "${TEVORIN_JUCE_SERIES_ROOT}" "${TEVORIN_JUCE_SERIES_ROOT}/*")
    list(SORT series_folders COMPARE NATURAL)
    string(JOIN ", " supported ${series_folders})

    if(TEVORIN_JUCE_UNPATCHED)
        message(WARNING "Building with JUCE ${version} from ${origin} WITHOUT Tevorin's fixes to it "
                        "(TEVORIN_JUCE_UNPATCHED): damaged projects and settings can crash or hang this build. "
                        "Never ship it.")
        set(${out_var} "" PARENT_SCOPE)
        return()
    endif()

    set(series "${TEVORIN_JUCE_SERIES_ROOT}/${version}")
    if(NOT IS_DIRECTORY "${series}")
        message(FATAL_ERROR
            "${origin} is JUCE ${version}, and Tevorin has fixes for JUCE ${supported} only (framework/patches/VERSION).\n"
            "To port them: copy the nearest version's folder to framework/patches/${version} and configure again; "
            "bring each patch that no longer applies up to date, and delete any whose fault this version fixes "
            "(its header says what it fixes and which test shows it). "
            "To build this version without any fixes while porting, configure with -DTEVORIN_JUCE_UNPATCHED=ON.")
    endif()

    file(GLOB patches CONFIGURE_DEPENDS "${series}/*.patch")
    list(SORT patches)
    message(STATUS "JUCE ${version} from ${origin}, with the fixes in ${series}")
    set(${out_var} "${patches}" PARENT_SCOPE)
endfunction()

# Copies the sources (pairs of name and file or folder) into `destination` and patches its
# `modules`, unless an earlier configure made the same copy from the same files.
function(tevorin_make_patched_copy destination patches)
    set(sources ${ARGN})
    set(stamp_text "")
    foreach(patch IN LISTS patches)
        file(SHA256 "${patch}" patch_hash)
        string(APPEND stamp_text "${patch} ${patch_hash}\n")
    endforeach()

    # Every framework file, by content: a framework updated in place is copied again. Any
    # change to them also runs the configure again.
    set(framework_files "")
    set(pairs ${sources})
    while(pairs)
        list(POP_FRONT pairs name source)
        if(IS_DIRECTORY "${source}")
            file(GLOB_RECURSE files LIST_DIRECTORIES false "${source}/*")
            list(APPEND framework_files ${files})
        else()
            list(APPEND framework_files "${source}")
        endif()
    endwhile()
    list(SORT framework_files)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${framework_files})
    foreach(file IN LISTS framework_files)
        file(SHA256 "${file}" file_hash)
        string(APPEND stamp_text "${file} ${file_hash}\n")
    endforeach()

    set(stamp "${destination}/.tevorin-patched")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
        if(previous STREQUAL stamp_text)
            return()
        endif()
    endif()

    file(REMOVE_RECURSE "${destination}")
    set(pairs ${sources})
    while(pairs)
        list(POP_FRONT pairs name source)
        if(IS_DIRECTORY "${source}")
            file(COPY "${source}/" DESTINATION "${destination}/${name}")
        else()
            file(COPY "${source}" DESTINATION "${destination}")
        endif()
    endwhile()

    find_program(TEVORIN_PATCH patch REQUIRED)
    foreach(patch IN LISTS patches)
        execute_process(
            COMMAND "${TEVORIN_PATCH}" --batch --forward --fuzz=0 --strip=1 --no-backup-if-mismatch
                    --directory "${destination}/modules" --input "${patch}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            file(REMOVE_RECURSE "${destination}")
            message(FATAL_ERROR "The JUCE patch ${patch} no longer applies to this JUCE:\n${output}\n"
                                "If this JUCE already fixes what the patch's header describes, delete the patch; "
                                "otherwise bring the patch up to date.")
        endif()
    endforeach()
    file(WRITE "${stamp}" "${stamp_text}")
endfunction()

# A JUCE source tree (given, or fetched): its version, patched and built with its own CMake.
function(tevorin_use_juce_tree tree origin)
    file(STRINGS "${tree}/CMakeLists.txt" juce_project REGEX "project\\(JUCE VERSION")
    string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" juce_version "${juce_project}")
    tevorin_juce_patch_series("${juce_version}" "${origin}" patches)

    set(copy "${CMAKE_BINARY_DIR}/juce-patched")
    tevorin_make_patched_copy("${copy}" "${patches}"
        modules "${tree}/modules"
        extras/Build "${tree}/extras/Build"
        CMakeLists.txt "${tree}/CMakeLists.txt"
        LICENSE.md "${tree}/LICENSE.md")
    add_subdirectory("${copy}" "${CMAKE_BINARY_DIR}/juce-build" EXCLUDE_FROM_ALL)
    set(TEVORIN_JUCE_VERSION "${juce_version}" PARENT_SCOPE)
    set(TEVORIN_JUCE_MODULES_DIR "${copy}/modules" PARENT_SCOPE)
endfunction()

if(TEVORIN_JUCE_SOURCE_DIR)
    tevorin_use_juce_tree("${TEVORIN_JUCE_SOURCE_DIR}" "${TEVORIN_JUCE_SOURCE_DIR}")
else()
    get_filename_component(shared_release "${PROJECT_SOURCE_DIR}/../shared/juce-${TEVORIN_JUCE_RELEASE}" ABSOLUTE)
    if(NOT FETCHCONTENT_SOURCE_DIR_JUCE AND EXISTS "${shared_release}/CMakeLists.txt")
        set(FETCHCONTENT_SOURCE_DIR_JUCE "${shared_release}" CACHE PATH "A copy of JUCE ${TEVORIN_JUCE_RELEASE} to use instead of fetching it")
    endif()
    include(FetchContent)
    # Populated only: what is built is the patched copy, never the fetched tree itself. The
    # fetched tree has no CMakeLists.txt in the folder named here, so nothing of it is added.
    FetchContent_Declare(JUCE
        GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
        GIT_TAG ${TEVORIN_JUCE_RELEASE}
        GIT_SHALLOW TRUE
        SOURCE_SUBDIR populated-only)
    FetchContent_MakeAvailable(JUCE)
    tevorin_use_juce_tree("${juce_SOURCE_DIR}" "${juce_SOURCE_DIR}")
endif()
