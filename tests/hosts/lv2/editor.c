/* The editor as a host loads it: its UI binary, its instances in a window of the host's under
 * Xvfb, and the host's idle calls (contract_host.h). */
#include "contract_host.h"

#include <lv2/instance-access/instance-access.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* One window of the host's is shared by all editors opened here. open_display must have succeeded
   before ui_instantiate passes its id as the parent and before ui_idle drains its display, while
   load_ui needs neither. */
XParentWindow host_window;

int open_display(void)
{
    /* Later calls keep the first window, so each row can call this without opening another. */
    if (!host_window.display)
        host_window = openXParentWindow(800, 800);
    CHECK(host_window.display, "no X display (the editor rows run under Xvfb)");
    return 0;
}

int load_ui(Ui *ui, const char *bundle)
{
    /* A zeroed handle makes ui_idle and ui_cleanup skip the plug-in until ui_instantiate succeeds. */
    memset(ui, 0, sizeof *ui);
    char path[PATH_MAX];
    if (!bundle) {
        const LilvUIs *uis = lilv_plugin_get_uis(plugin);
        CHECK(uis && lilv_uis_size(uis) == 1, "the bundle should declare one UI");
        const LilvUI *found = lilv_uis_get(uis, lilv_uis_begin(uis));
        char *file = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(found)), NULL);
        snprintf(path, sizeof path, "%s", file);
        lilv_free(file);
    } else {
        snprintf(path, sizeof path, "%s/libTevorin.so", bundle);
    }
    /* RTLD_NOW makes an unresolved symbol fail here, not in the middle of a row. RTLD_LOCAL keeps
       the symbols of two loaded copies apart. */
    ui->lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    CHECK(ui->lib, "cannot load %s: %s", path, dlerror());
    LV2UI_DescriptorFunction fn = (LV2UI_DescriptorFunction)dlsym(ui->lib, "lv2ui_descriptor");
    CHECK(fn, "no lv2ui_descriptor in %s", path);
    ui->d = fn(0);
    /* A descriptor function returns NULL past its last index, so NULL at 1 proves there is just
       one. */
    CHECK(ui->d && fn(1) == NULL, "the UI descriptors are not one");
    return 0;
}

static void ui_write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void *buffer)
{
    (void)controller, (void)port, (void)size, (void)protocol, (void)buffer;
}

void ui_instantiate(Ui *ui, Instance *inst, unsigned omit)
{
    /* Static, as are the options, so pointers the editor may keep stay valid after this returns. */
    static float scale = 1.0f;
    static LV2_Options_Option options[3];
    options[0] = (LV2_Options_Option){ LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 4, map(LV2_ATOM__Float), &scale };
    options[1] = (LV2_Options_Option){ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL };
    LV2_Feature instance_feature = { LV2_INSTANCE_ACCESS_URI, inst ? inst->h : NULL };
    /* The X window id itself travels in the data pointer, not the address of one. */
    LV2_Feature parent_feature = { LV2_UI__parent, (void *)(uintptr_t)host_window.window };
    LV2_Feature options_feature = { LV2_OPTIONS__options, options };
    LV2_Feature idle_feature = { LV2_UI__idleInterface, NULL };
    const LV2_Feature *features[8];
    int n = 0;
    if (!(omit & UI_NO_INSTANCE))
        features[n++] = &instance_feature;
    if (!(omit & UI_NO_PARENT))
        features[n++] = &parent_feature;
    if (!(omit & UI_NO_MAP))
        features[n++] = &map_feature;
    if (!(omit & UI_NO_OPTIONS))
        features[n++] = &options_feature;
    features[n++] = &idle_feature;
    features[n] = NULL;
    /* Cleared so that a refused instantiate cannot leave the widget of an earlier round behind. */
    ui->widget = NULL;
    ui->h = ui->d->instantiate(ui->d, PLUGIN_URI, bundle_dir, ui_write, ui, (omit & UI_NO_WIDGET) ? NULL : &ui->widget,
                               (omit & UI_NULL_FEATURES) ? NULL : features);
    ui->idle = ui->d->extension_data ? ui->d->extension_data(LV2_UI__idleInterface) : NULL;
    ui->options = ui->d->extension_data ? ui->d->extension_data(LV2_OPTIONS__interface) : NULL;
}

void ui_idle(Ui *ui, int times)
{
    for (int i = 0; i < times; ++i) {
        if (ui->h && ui->idle)
            ui->idle->idle(ui->h);
        /* XNextEvent blocks on an empty queue, so XPending is asked first. */
        while (XPending(host_window.display)) {
            XEvent e;
            XNextEvent(host_window.display, &e);
        }
        usleep(2000);
    }
}

void ui_cleanup(Ui *ui)
{
    if (ui->h)
        ui->d->cleanup(ui->h);
    /* Makes a second cleanup harmless. The library stays loaded, so the same Ui can be
       instantiated again. */
    ui->h = NULL;
}
