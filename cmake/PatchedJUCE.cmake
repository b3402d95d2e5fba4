# The JUCE framework the plug-in is built with: an installed JUCE 7 package (Debian's
# juce-modules-source here) or, where TEVORIN_JUCE_SOURCE_DIR names one, a JUCE 7 source tree,
# as JUCE projects usually take it on a Mac. Either way the build compiles a copy of the
# framework's modules with our own fixes applied (patches/juce, in the order of their names),
# made afresh whenever the framework or a patch changes. A patch that no longer applies stops
# the configure: see the patch's header for what it fixes and when it can go.

set(TEVORIN_JUCE_SOURCE_DIR "" CACHE PATH "A JUCE 7 source tree to build with instead of an installed JUCE package")
set(TEVORIN_JUCE_OLDEST 7.0.5)

get_filename_component(TEVORIN_JUCE_PATCH_DIR "${CMAKE_CURRENT_LIST_DIR}/../patches/juce" ABSOLUTE)
file(GLOB TEVORIN_JUCE_PATCHES CONFIGURE_DEPENDS "${TEVORIN_JUCE_PATCH_DIR}/*.patch")
list(SORT TEVORIN_JUCE_PATCHES)

function(tevorin_check_juce_version version origin)
    if(version VERSION_LESS TEVORIN_JUCE_OLDEST OR NOT version VERSION_LESS 8)
        message(FATAL_ERROR "Tevorin builds with JUCE 7 from ${TEVORIN_JUCE_OLDEST} on; ${origin} is JUCE ${version}")
    endif()
    message(STATUS "JUCE ${version} from ${origin}, with ${TEVORIN_JUCE_PATCH_DIR} applied")
endfunction()

# Copies the folders (name -> source) into `destination` and patches its `modules`, unless an
# earlier configure already made the same copy.
function(tevorin_make_patched_copy destination)
    set(stamp_text "")
    foreach(patch IN LISTS TEVORIN_JUCE_PATCHES)
        file(SHA256 "${patch}" patch_hash)
        string(APPEND stamp_text "${patch} ${patch_hash}\n")
    endforeach()
    foreach(source IN LISTS ARGN)
        string(APPEND stamp_text "${source}\n")
    endforeach()

    set(stamp "${destination}/.tevorin-patched")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
        if(previous STREQUAL stamp_text)
            return()
        endif()
    endif()

    file(REMOVE_RECURSE "${destination}")
    while(ARGN)
        list(POP_FRONT ARGN name source)
        if(IS_DIRECTORY "${source}")
            file(COPY "${source}/" DESTINATION "${destination}/${name}")
        else()
            file(COPY "${source}" DESTINATION "${destination}")
        endif()
    endwhile()

    find_program(TEVORIN_PATCH patch REQUIRED)
    foreach(patch IN LISTS TEVORIN_JUCE_PATCHES)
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

if(TEVORIN_JUCE_SOURCE_DIR)
    file(STRINGS "${TEVORIN_JUCE_SOURCE_DIR}/CMakeLists.txt" juce_project REGEX "project\\(JUCE VERSION")
    string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" juce_version "${juce_project}")
    tevorin_check_juce_version("${juce_version}" "${TEVORIN_JUCE_SOURCE_DIR}")

    set(copy "${CMAKE_BINARY_DIR}/juce-patched")
    tevorin_make_patched_copy("${copy}"
        modules "${TEVORIN_JUCE_SOURCE_DIR}/modules"
        extras/Build "${TEVORIN_JUCE_SOURCE_DIR}/extras/Build"
        CMakeLists.txt "${TEVORIN_JUCE_SOURCE_DIR}/CMakeLists.txt"
        LICENSE.md "${TEVORIN_JUCE_SOURCE_DIR}/LICENSE.md")
    add_subdirectory("${copy}" "${CMAKE_BINARY_DIR}/juce-build" EXCLUDE_FROM_ALL)
    set(TEVORIN_JUCE_MODULES_DIR "${copy}/modules")
else()
    # Where the installed package lives, found the way find_package finds it but without
    # loading its targets (they would compile the unpatched modules): its version file stands
    # in for the config file.
    find_package(InstalledJUCE NAMES JUCE CONFIGS JUCEConfigVersion.cmake REQUIRED)
    tevorin_check_juce_version("${PACKAGE_VERSION}" "${InstalledJUCE_DIR}")

    file(STRINGS "${InstalledJUCE_DIR}/JUCEConfig.cmake" modules_line REGEX "set\\(JUCE_MODULES_DIR ")
    string(REGEX MATCH "\"([^\"]+)\"" modules_path "${modules_line}")
    set(installed_modules "${CMAKE_MATCH_1}")

    set(copy "${CMAKE_BINARY_DIR}/juce-patched")
    tevorin_make_patched_copy("${copy}"
        modules "${installed_modules}"
        cmake "${InstalledJUCE_DIR}")

    # The package's own config, pointed at the patched copy.
    file(READ "${copy}/cmake/JUCEConfig.cmake" config)
    set(current "${config}")
    string(REPLACE "${installed_modules}" "${copy}/modules" config "${config}")
    string(REPLACE "${InstalledJUCE_DIR}" "${copy}/cmake" config "${config}")
    if(NOT config STREQUAL current)
        file(WRITE "${copy}/cmake/JUCEConfig.cmake" "${config}")
    endif()
    include("${copy}/cmake/JUCEConfig.cmake")
    set(TEVORIN_JUCE_MODULES_DIR "${copy}/modules")
endif()
