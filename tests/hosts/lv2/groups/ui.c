/* The editor: opened with and without what it requires, and used in every way a host might. */
#include "contract_host.h"

#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

/* Passes 0 as the set of things to leave out, so the editor gets all it can ask for. A missing
   handle, widget or idle interface ends the row: callers return 1 on any nonzero result. */
static int ui_opens(Ui *ui, Instance *inst)
{
    ui_instantiate(ui, inst, 0);
    CHECK(ui->h, "the editor refused a host that gives every feature");
    CHECK(ui->widget, "the editor gave no widget");
    CHECK(ui->idle, "no idle interface");
    ui_idle(ui, 20);
    return 0;
}

static int ui_rows(const Case *row)
{
    if (open_display())
        return 1;
    Instance *inst = running_instance();
    CHECK(inst, "refused a usual host");
    Ui ui;
    if (load_ui(&ui, NULL))
        return 1;
    /* For the check after the switch: a single block of 256 frames is enough to show that the
       instance still passes audio. */
    const uint32_t blocks[] = { 256 };
    /* row->arg is the number from the third column of ui_cases and picks the scenario. A case that
       breaks goes on to the shared check and clean-up below the switch; case 13 returns by itself,
       because its instance is already gone. */
    switch ((int)row->arg) {
    case 0: /* open, idle, close, three times over; audio keeps running between */
        for (int i = 0; i < 3; ++i) {
            if (ui_opens(&ui, inst))
                return 1;
            /* Runs while the editor is open, so each of the three rounds also compares the audio
               with its input. */
            if (run_checked(inst, 64))
                return 1;
            ui_cleanup(&ui);
            ui_idle(&ui, 2);
        }
        break;
    case 1: case 2: case 3: case 4: { /* a required feature or the widget left out: refused */
        const unsigned omit[] = { UI_NO_INSTANCE, UI_NO_PARENT, UI_NO_WIDGET, UI_NULL_FEATURES };
        /* The array starts at 0 and the cases at 1: arg 3, for example, takes omit[2], which is
           UI_NO_WIDGET. */
        ui_instantiate(&ui, inst, omit[(int)row->arg - 1]);
        CHECK(!ui.h, "the editor accepted a host without what it requires");
        break;
    }
    case 5: case 6: { /* no URID map, no options: still an editor, and its options work */
        ui_instantiate(&ui, inst, row->arg == 5 ? UI_NO_MAP : UI_NO_OPTIONS);
        /* A refusal passes too: with no handle the row goes straight to the check of the instance. */
        if (ui.h) {
            ui_idle(&ui, 5);
            if (ui.options) {
                float scale = 1.5f;
                /* Only the key is filled in, since size, type and value are for the editor to
                   answer. The all-zero entry ends the array, as LV2 options arrays have no count. */
                LV2_Options_Option get[] = { { LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 0, 0, NULL },
                                             { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL } };
                LV2_Options_Option set[] = { { LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 4,
                                               map(LV2_ATOM__Float), &scale },
                                             { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL } };
                ui.options->get(ui.h, get);
                ui.options->set(ui.h, set);
                ui_idle(&ui, 5);
            }
            ui_cleanup(&ui);
        }
        break;
    }
    case 7: { /* port_event with every index and format a host might send */
        if (ui_opens(&ui, inst))
            return 1;
        const float v = 300;
        const uint32_t indices[] = { 0, 4, 5, 6, 8, 9, 1000, UINT32_MAX };
        const uint32_t formats[] = { 0, 1, map(LV2_ATOM__eventTransfer), map(LV2_ATOM__atomTransfer), 77777 };
        for (int i = 0; i < 8; ++i)
            for (int f = 0; f < 5; ++f) {
                /* Each of the 8 indices meets each of the 5 formats twice, once with a real 4-byte
                   float and once with size 0 and no buffer: 80 calls. Nothing is returned to
                   check, so the row rests on the calls coming back and on the instance still
                   working afterwards. */
                ui.d->port_event(ui.h, indices[i], 4, formats[f], &v);
                ui.d->port_event(ui.h, indices[i], 0, formats[f], NULL);
            }
        ui_idle(&ui, 5);
        ui_cleanup(&ui);
        break;
    }
    case 8: { /* idle many times, and options read and set with odd values */
        if (ui_opens(&ui, inst))
            return 1;
        CHECK(ui.options, "no options interface");
        /* The loop below counts to 8, so its bound must change along with this list. The last
           scale is 1, which leaves the editor at an ordinary size before the odd options follow. */
        const float scales[] = { 2.0f, 0.0f, -1.0f, NAN, INFINITY, 1e30f, 1e-30f, 1.0f };
        for (int i = 0; i < 8; ++i) {
            LV2_Options_Option set[] = { { LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 4, map(LV2_ATOM__Float),
                                           &scales[i] },
                                         { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL } };
            ui.options->set(ui.h, set);
            ui_idle(&ui, 3);
        }
        const double wide = 2.0;
        /* Three misfits in one call: a double where the loop above gave floats, a float with no
           value, and an option addressed to port 3 instead of the instance. The zero entry still
           ends the list, so the editor can walk all of them. */
        LV2_Options_Option odd[] = { { LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 8, map(LV2_ATOM__Double), &wide },
                                     { LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 4, map(LV2_ATOM__Float), NULL },
                                     { LV2_OPTIONS_PORT, 3, map(LV2_UI__scaleFactor), 4, map(LV2_ATOM__Float), &wide },
                                     { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL } };
        ui.options->set(ui.h, odd);
        /* The second key is a bare number that did not come from map(). The array is passed twice,
           so the second call meets whatever the first one wrote into it. */
        LV2_Options_Option get[] = { { LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 0, 0, NULL },
                                     { LV2_OPTIONS_INSTANCE, 0, 12345, 0, 0, NULL },
                                     { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL } };
        ui.options->get(ui.h, get);
        ui.options->get(ui.h, get);
        ui_idle(&ui, 50);
        ui_cleanup(&ui);
        break;
    }
    case 9: { /* extension data the editor does not have */
        /* Needs just the descriptor that load_ui found, so no editor is opened here.
           LV2_STATE__interface is in the list because it belongs to the plug-in and not to its
           editor. */
        const char *uris[] = { "", "urn:nothing", LV2_UI__showInterface, LV2_UI__portMap, LV2_STATE__interface };
        for (int i = 0; i < 5; ++i)
            CHECK(ui.d->extension_data(uris[i]) == NULL, "the editor answered extension data for <%s>", uris[i]);
        break;
    }
    case 10: { /* a second editor for the same instance while the first is open */
        /* Copied before the first editor opens, so the copy shares the loaded library and
           descriptor but not the first editor's handle. The library is still closed once, through
           ui.lib. */
        Ui second = ui;
        if (ui_opens(&ui, inst))
            return 1;
        /* second.h is not checked, because refusing a second editor is allowed. If it did open, it
           must go on idling after the first one has closed. */
        ui_instantiate(&second, inst, 0);
        ui_idle(&ui, 10);
        ui_idle(&second, 10);
        ui_cleanup(&ui);
        ui_idle(&second, 10);
        ui_cleanup(&second);
        ui_idle(&ui, 2);
        break;
    }
    case 11: { /* an editor for each of two instances, closed crosswise */
        Instance *other = running_instance();
        CHECK(other, "refused a second instance");
        Ui second = ui;
        if (ui_opens(&ui, inst) || ui_opens(&second, other))
            return 1;
        /* The first editor closes while its instance lives on; then the other instance goes while
           its editor is still open. inst survives both and is checked after the switch. */
        ui_cleanup(&ui);
        ui_idle(&second, 10);
        cleanup(other);
        ui_idle(&second, 2);
        ui_cleanup(&second);
        break;
    }
    case 12: /* deactivated while the editor is open, then closed */
        if (ui_opens(&ui, inst))
            return 1;
        inst->d->deactivate(inst->h);
        ui_idle(&ui, 5);
        /* Activated again before the case ends, because the shared check runs audio and LV2 allows
           run() only on an active instance. */
        inst->d->activate(inst->h);
        ui_cleanup(&ui);
        break;
    case 14: { /* the delay set and a state restored while the editor is open */
        if (ui_opens(&ui, inst))
            return 1;
        /* The state holds 40 ms and comes from a separate instance. Setting 300 ms here first
           makes the restore a real change, so reading back 40 shows that it took effect. */
        char *text = state_holding(40);
        CHECK(text, "could not make a state");
        queue_delay_float(inst, 300);
        run_checked(inst, 64);
        ui_idle(&ui, 10);
        CHECK(restore_text(inst, text) == LV2_STATE_SUCCESS, "refused its own state under the editor");
        /* state_holding hands its text to the caller. It can go as soon as the restore has
           returned. */
        free(text);
        ui_idle(&ui, 10);
        CHECK(saved_delay(inst) == 40, "the restore under the editor saves %ld ms", saved_delay(inst));
        ui_cleanup(&ui);
        break;
    }
    case 13: /* the instance cleaned up before its editor */
        if (ui_opens(&ui, inst))
            return 1;
        /* From here inst is freed memory, so this case closes the library itself and returns
           before works() and the second cleanup() could touch it. */
        cleanup(inst);
        ui_idle(&ui, 5);
        ui_cleanup(&ui);
        dlclose(ui.lib);
        return 0;
    }
    /* A scenario passes only if the instance still gives exact audio and a latency matching its
       saved delay. */
    if (works(inst, blocks, 1))
        return 1;
    cleanup(inst);
    dlclose(ui.lib);
    return 0;
}

/* The number in each row must match a case label in ui_rows. The order of the rows is free: 14
   stands before 13 here. */
static const Case ui_cases[] = {
    { "open_close", ui_rows, 0, "editor opened, idled and closed three times, audio running" },
    { "no_instance_access", ui_rows, 1, "no instance-access: refused" },
    { "no_parent", ui_rows, 2, "no parent window: refused" },
    { "no_widget_pointer", ui_rows, 3, "no place to return the widget: refused" },
    { "null_features", ui_rows, 4, "a NULL feature array: refused" },
    { "no_urid_map", ui_rows, 5, "no urid:map: refused, or an editor whose options work" },
    { "no_options", ui_rows, 6, "no options: an editor whose options work" },
    { "port_event_any", ui_rows, 7, "port_event at every index and format, NULL buffers: ignored" },
    { "options_odd", ui_rows, 8, "scale factors 0, -1, NaN, inf, 1e30, wrong types: ignored or used" },
    { "extension_data_unknown", ui_rows, 9, "extension_data of unknown URIs: NULL" },
    { "second_editor", ui_rows, 10, "a second editor for one instance: refused or safe, closed in any order" },
    { "two_instances", ui_rows, 11, "editors of two instances closed crosswise" },
    { "deactivated_under_editor", ui_rows, 12, "instance deactivated while its editor is open" },
    { "changes_under_editor", ui_rows, 14, "delay set by the host and state restored while the editor is open" },
    { "instance_closed_first", ui_rows, 13, "instance cleaned up before its editor: the editor closes safely" },
};

const Group ui_group = { "ui", ui_cases, ARRAY_LENGTH(ui_cases) };
