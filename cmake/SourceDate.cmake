# The date the build stamps into what it makes (the build date in the editor's logo menu,
# the Debian package's file dates) is the last commit's, not the clock's, so that the same
# sources give the same bytes. A SOURCE_DATE_EPOCH in the environment wins, as the
# reproducible-builds convention has it; outside a git checkout (a source archive) it is
# the time CMakeLists.txt was last changed, which archives keep.
#
# Sets TEVORIN_SOURCE_DATE_EPOCH and, for everything the configure runs, ENV{SOURCE_DATE_EPOCH};
# writes TEVORIN_BUILD_INFO_DIR/BuildDate.h for the one source file that shows the date.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(TEVORIN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                        OUTPUT_VARIABLE TEVORIN_SOURCE_DATE_EPOCH
                        OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
        # A commit moves HEAD, which git records in HEAD's log: the configure runs again
        # and takes the new date, so an incremental build never keeps the previous commit's.
        execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-path logs/HEAD
                        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                        OUTPUT_VARIABLE head_log
                        OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
        if(EXISTS "${head_log}")
            set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
        endif()
    endif()
    if(NOT TEVORIN_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CMakeLists.txt" TEVORIN_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${TEVORIN_SOURCE_DATE_EPOCH}")
endif()

# In the compiler's forms of __DATE__ ("Nov  6 2024", the day padded with a space) and
# __TIME__ ("10:05:42"); string(TIMESTAMP) reads SOURCE_DATE_EPOCH.
string(TIMESTAMP month "%b" UTC)
string(TIMESTAMP day "%d" UTC)
string(REGEX REPLACE "^0" " " day "${day}")
string(TIMESTAMP year "%Y" UTC)
set(TEVORIN_BUILD_DATE "${month} ${day} ${year}")
string(TIMESTAMP TEVORIN_BUILD_TIME "%H:%M:%S" UTC)

set(TEVORIN_BUILD_INFO_DIR "${PROJECT_BINARY_DIR}/build-info")
configure_file("${PROJECT_SOURCE_DIR}/source/BuildDate.h.in" "${TEVORIN_BUILD_INFO_DIR}/BuildDate.h" @ONLY)
