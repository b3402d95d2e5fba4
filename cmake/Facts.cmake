# The build's facts, each written once, for the checks and scripts: facts.conf in the build
# folder (name=value, for scripts) and tevorin_facts.h (for checks in C and C++, through the
# tevorin_facts target). The bundles' paths are the format targets' own, as the framework
# places them; a format that is not built has none.

string(TOLOWER "${TEVORIN_PRODUCT_NAME}" TEVORIN_PACKAGE_NAME)
foreach(format VST3 LV2 Standalone)
    string(TOUPPER ${format} upper)
    if(TARGET Tevorin_${format})
        set(TEVORIN_${upper}_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:Tevorin_${format},JUCE_PLUGIN_ARTEFACT_FILE>>")
    else()
        set(TEVORIN_${upper}_BUNDLE "")
    endif()
endforeach()
set(TEVORIN_STANDALONE "${TEVORIN_STANDALONE_BUNDLE}")
# The benchmarks' floor plug-in (benchmarks/), where they build one.
set(TEVORIN_FLOOR_VST3_BUNDLE
    "$<$<TARGET_EXISTS:TevorinFloor_VST3>:$<GENEX_EVAL:$<TARGET_PROPERTY:TevorinFloor_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>>")

foreach(facts IN ITEMS facts.conf tevorin_facts.h)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${facts}.in ${CMAKE_BINARY_DIR}/facts/${facts}.in @ONLY)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/facts/$<CONFIG>/${facts} INPUT ${CMAKE_BINARY_DIR}/facts/${facts}.in)
endforeach()

add_library(tevorin_facts INTERFACE)
target_include_directories(tevorin_facts INTERFACE ${CMAKE_BINARY_DIR}/facts/$<CONFIG>)
