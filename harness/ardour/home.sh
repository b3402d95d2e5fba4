# Sourced by the headless Ardour checks and benchmarks: gives Ardour a fresh temporary HOME
# with its configuration, and installs bundles there the way Ardour then finds them.
#   ardour_fresh_home               sets work (removed on exit) and Ardour's HOME in it
#   ardour_add_vst3 <bundle>...     installs VST3 bundles and has Ardour scan them
#   ardour_add_lv2 <bundle>...      installs LV2 bundles under $HOME/.lv2 (LV2_PATH is the caller's)
#   ardour_home <vst3|lv2> <path to Tevorin.vst3 or Tevorin.lv2>
#                                   all of it for one bundle under test; sets plugin (the
#                                   identifier Ardour loads it by)
ardour_fresh_home() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
    mkdir -p "$XDG_CONFIG_HOME/ardour7" "$XDG_CACHE_HOME" "$HOME/.vst3" "$HOME/.lv2"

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
        export LV2_PATH=$HOME/.lv2:/usr/lib/lv2
    fi
}
