/* Two installed copies of the bundle, each with its own binary (--two-copies). */
#include "contract_host.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

/* Two installed copies: the instance from one copy's binary, the editor from the other's.
 * The editor must refuse an instance its own binary did not make, and take one it did. */
static int two_copies(const Case *row)
{
    CHECK(other_bundle_dir, "two-copies rows need --two-copies");
    if (open_display())
        return 1;
    Instance *inst = running_instance();
    CHECK(inst, "refused a usual host");
    char *dsp_file = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), NULL);
    char *dsp_dir = realpath(dsp_file, NULL);
    *strrchr(dsp_dir, '/') = '\0';
    char *a = realpath(bundle_dir, NULL), *b = realpath(other_bundle_dir, NULL);
    const char *other = strcmp(dsp_dir, a) == 0 ? b : a;
    const char *ui_bundle = row->arg == 0 ? other : dsp_dir;
    Ui ui;
    if (load_ui(&ui, ui_bundle))
        return 1;
    for (int round = 0; round < 3; ++round) {
        ui_instantiate(&ui, inst, 0);
        if (row->arg == 0) {
            CHECK(!ui.h, "the editor of %s took an instance made by %s", ui_bundle, dsp_dir);
        } else {
            CHECK(ui.h && ui.widget, "the editor refused an instance of its own binary");
            ui_idle(&ui, 10);
        }
        if (run_checked(inst, 64))
            return 1;
        ui_cleanup(&ui);
    }
    const uint32_t blocks[] = { 256 };
    if (works(inst, blocks, 1))
        return 1;
    cleanup(inst);
    dlclose(ui.lib);
    lilv_free(dsp_file), free(dsp_dir), free(a), free(b);
    return 0;
}

static const Case copies_cases[] = {
    { "editor_of_other_copy", two_copies, 0, "instance from one copy, editor from the other: refused" },
    { "editor_of_same_copy", two_copies, 1, "instance and editor from the same copy: opens" },
};

const Group copies_group = { "copies", copies_cases, ARRAY_LENGTH(copies_cases) };
