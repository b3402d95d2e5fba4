# Sourced by the headless Ardour checks and benchmarks: gives Ardour a fresh temporary HOME
# with its configuration, installs bundles there the way Ardour then finds them, and runs
# its Lua interpreter.
#   ardour_fresh_home               sets work (removed on exit) and Ardour's HOME in it;
#                                   Ardour's LV2 world is that HOME's .lv2 alone
#   ardour_add_vst3 <bundle>...     installs VST3 bundles and has Ardour scan them
#   ardour_add_lv2 <bundle>...      installs LV2 bundles under $HOME/.lv2
#   ardour_home <vst3|lv2> <path to Tevorin.vst3 or Tevorin.lv2>
#                                   all of it for one bundle under test; sets plugin (the
#                                   identifier Ardour loads it by)
#   ardour_lua <seconds> <done> <script.lua> <argument>...
#                                   runs the script in ardour7-lua for at most <seconds>; it
#                                   succeeds when the output has a line matching the regular
#                                   expression <done>. The output is left in $work/lua.log,
#                                   and shown when the run fails.
. "$(dirname "${BASH_SOURCE[0]}")/../../support/isolated_home.sh"

ardour_fresh_home() {
    isolated_home
    mkdir -p "$XDG_CONFIG_HOME/ardour7" "$HOME/.vst3" "$HOME/.lv2"
    export LV2_PATH=$HOME/.lv2

    # Release builds of Ardour hide the dummy backend unless the configuration shows it.
    cat >"$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
}

ardour_add_vst3() {
    local bundle
    cp -r "$@" "$HOME/.vst3/"
    # Headless Ardour only loads VST3 plug-ins from its scan cache, and only trusts a cache
    # file strictly newer than the plug-in, while the scanner dates it the same.
    find "$HOME/.vst3" -exec touch -d '-60 seconds' {} +
    for bundle in "$@"; do
        LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -q -f \
            "$HOME/.vst3/$(basename "$bundle")"
    done
    find "$XDG_CACHE_HOME/ardour7/vst" -name '*.v3i' -exec touch {} +
}

ardour_add_lv2() {
    cp -r "$@" "$HOME/.lv2/"
}

ardour_home() {
    local format=$1 bundle=$2
    case $format in
        vst3) plugin=Tevorin ;;
        lv2) plugin=https://morvane.com/plugins/tevorin ;;
        *) return 2 ;;
    esac

    ardour_fresh_home
    if [ "$format" = vst3 ]; then
        ardour_add_vst3 "$bundle"
    else
        ardour_add_lv2 "$bundle"
    fi
}

ardour_lua() {
    local seconds=$1 done=$2 script=$3 status=0
    shift 3
    timeout "$seconds" ardour7-lua "$script" "$@" >"$work/lua.log" 2>&1 || status=$?
    if [ $status -ne 0 ] || ! grep -qE "$done" "$work/lua.log"; then
        echo "ardour7-lua $(basename "$script") $* failed (exit $status); its output:" >&2
        cat "$work/lua.log" >&2
        return 1
    fi
}
