# Sourced by the scripts that work on a configured build: reads what CMake wrote about it
# (cmake/facts.conf.in) into the associative array `facts`.
#   read_facts <build folder> [<configuration, default Release>]
declare -A facts
read_facts() {
    local file=$1/facts/${2:-Release}/facts.conf key value
    facts=()
    [ -f "$file" ] || return 0
    while IFS='=' read -r key value; do
        [[ $key == \#* ]] || facts[$key]=$value
    done <"$file"
}
