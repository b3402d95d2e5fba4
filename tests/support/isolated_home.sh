# Sourced by every check that loads a bundle: a fresh temporary HOME of its own, so that
# nothing a user has installed (~/.lv2, ~/.vst3, LV2_PATH, settings) can stand in for the
# bundle under test, and the plug-in's per-user settings file stays out of the user's.
#   isolated_home    sets work (a temporary folder, removed on exit) and HOME, the XDG
#                    folders inside it; unsets LV2_PATH, so that each check names the
#                    folders its LV2 host may search
isolated_home() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export HOME=$work/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
    unset LV2_PATH
}
