# The tables of our two bare hosts come in groups of cases, one source file a group; the
# list of groups is written only in each host's CMakeLists.txt. The host learns it from a
# generated header of CONTRACT_GROUP(name) lines, and CTest runs each group as a test.
#   tevorin_contract_groups(<host target> <output folder> <group>...)
function(tevorin_contract_groups target folder)
    set(lines "")
    foreach(group IN LISTS ARGN)
        string(APPEND lines "CONTRACT_GROUP(${group})\n")
    endforeach()
    file(CONFIGURE OUTPUT ${folder}/contract_groups.h CONTENT "${lines}")
    target_include_directories(${target} PRIVATE ${folder})
endfunction()
