# Sourced by the headless Ardour checks: gives Ardour a fresh temporary HOME with its
# configuration and the bundle under test installed, the way Ardour then finds it.
#   ardour_home <vst3|lv2> <path to Tevorin.vst3 or Tevorin.lv2>
# Sets work (removed on exit) and plugin (the identifier Ardour loads the plug-in by).
ardour_home() {
    local format=$1 bundle=$2
    case $format in
        vst3) plugin=Tevorin ;;
        lv2) plugin=https://morvane.com/plugins/tevorin ;;
        *) return 2 ;;
    esac

    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
    mkdir -p "$XDG_CONFIG_HOME/ardour7" "$XDG_CACHE_HOME"

    # Release builds of Ardour hide the dummy backend unless the configuration shows it.
    cat >"$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML

    if [ "$format" = vst3 ]; then
        mkdir -p "$HOME/.vst3"
        cp -r "$bundle" "$HOME/.vst3/"
        # Headless Ardour only loads VST3 plug-ins from its scan cache, and only trusts a
        # cache file strictly newer than the plug-in, while the scanner dates it the same.
        find "$HOME/.vst3" -exec touch -d '-60 seconds' {} +
        LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -q -f \
            "$HOME/.vst3/$(basename "$bundle")"
        find "$XDG_CACHE_HOME/ardour7/vst" -name '*.v3i' -exec touch {} +
    else
        mkdir -p "$HOME/.lv2"
        cp -r "$bundle" "$HOME/.lv2/"
        export LV2_PATH=$HOME/.lv2:/usr/lib/lv2
    fi
}
