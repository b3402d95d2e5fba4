/* State: damaged restores, failed stores, saves and restores at every point of an instance's
 * life, and the extension data a host may ask for. */
#include "contract_host.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* The cases put an instance into a known state, disturb its saving or restoring, and compare the
   delay it saves afterwards with the one expected. The table at the end pairs each function with
   an arg that picks the variant. For the damaged restores, instance_holding prepares the instance:
   it activates it, restores a state made for ms, and needs a save to give ms back before it runs a
   block. It sets *out as soon as it has instantiated and frees the state text itself. The other
   cases build their own instances, and one restores while a second thread runs blocks. */
static int instance_holding(Instance **out, long ms)
{
    char *text = state_holding(ms);
    CHECK(text, "could not make a state holding %ld ms", ms);
    Instance *inst = *out = instantiate_at(44100);
    CHECK(inst, "refused a usual host");
    connect_all(inst);
    inst->d->activate(inst->h);
    CHECK(restore_text(inst, text) == LV2_STATE_SUCCESS, "refused its own state");
    free(text);
    CHECK(saved_delay(inst) == ms, "restored %ld ms as %ld", ms, saved_delay(inst));
    const uint32_t blocks[] = { 64 };
    return works(inst, blocks, 1);
}

/* A restore that cannot be used leaves the delay as it was, and says so. */
static int state_damaged(const Case *row)
{
    /* 300 ms is neither the default of 1000 ms nor the 40 ms of the cut state in case 13, so a
       restore that falls back to the default or takes half of its input shows up as a changed
       delay. */
    Instance *inst = NULL;
    if (instance_holding(&inst, 300))
        return 1;
    /* The size given with this array is 4 and no NUL follows, so a reader that relies on strlen
       instead of the size runs past its end. */
    static const char not_terminated[4] = { '1', '2', '.', 'A' };
    /* sizeof gives 14 bytes: six characters, the NUL inside, six more and the final NUL. The size
       and strlen, which stops at 6, therefore disagree. */
    static const char embedded_nul[] = "8.AAAA\0AAAAAA";
    /* The values are static because the answers hold pointers to them. With one program the valid
       index is 0, so 1 is the first past the end. */
    static const int32_t program_index[] = { -1, INT32_MAX, 1 };
    static const int64_t long_index = 0;
    Retrieved r = { .count = 1 };
    switch ((int)row->arg) {
    case 0: r.count = 0; break; /* the key is missing */
    /* Four bytes is also the right size for an Int, so the type alone tells that this is no state
       string. */
    case 1: r.answers[0] = (Answer){ STATE_URI, "300", 4, LV2_ATOM__Int }; break;
    /* The size of 1 counts just the NUL; the next case claims 0 bytes, though its pointer is still
       valid. */
    case 2: r.answers[0] = (Answer){ STATE_URI, "", 1, LV2_ATOM__String }; break;
    case 3: r.answers[0] = (Answer){ STATE_URI, "", 0, LV2_ATOM__String }; break;
    case 4: r.answers[0] = (Answer){ STATE_URI, not_terminated, sizeof not_terminated, LV2_ATOM__String }; break;
    /* The size of 17 is true: 16 characters and the NUL. Only the number in the text is out of
       proportion, and it does not fit in 32 bits. */
    case 5: r.answers[0] = (Answer){ STATE_URI, "99999999999.ABCD", 17, LV2_ATOM__String }; break;
    case 6: r.answers[0] = (Answer){ STATE_URI, "not a saved state at all", 25, LV2_ATOM__String }; break;
    case 7: r.answers[0] = (Answer){ STATE_URI, embedded_nul, sizeof embedded_nul, LV2_ATOM__String }; break;
    case 8: r.answers[0] = (Answer){ STATE_URI, "300", 4, NULL }; break;
    case 9: r.answers[0] = (Answer){ PROGRAM_URI, &program_index[0], 4, LV2_ATOM__Int }; break;
    case 10: r.answers[0] = (Answer){ PROGRAM_URI, &program_index[1], 4, LV2_ATOM__Int }; break;
    case 11: r.answers[0] = (Answer){ PROGRAM_URI, &program_index[2], 4, LV2_ATOM__Int }; break;
    /* Index 0 would be in range, so what sets this answer apart is its type and its size of 8. */
    case 12: r.answers[0] = (Answer){ PROGRAM_URI, &long_index, 8, LV2_ATOM__Long }; break;
    case 13: { /* the plug-in's own state cut short */
        char *text = state_holding(40);
        CHECK(text, "no state");
        /* Multiplying before dividing keeps about two thirds of the text: of 100 characters, 66
           stay. The text remains terminated, so this tests missing content and not a missing NUL. */
        text[strlen(text) * 2 / 3] = '\0';
        const LV2_State_Status st = restore_text(inst, text);
        free(text);
        CHECK(saved_delay(inst) == 300, "a cut state (status %d) changed the delay to %ld", st, saved_delay(inst));
        const uint32_t blocks[] = { 64 };
        return works(inst, blocks, 1);
    }
    }
    restore_with(inst, &r);
    CHECK(saved_delay(inst) == 300, "the delay went from 300 to %ld ms", saved_delay(inst));
    const uint32_t blocks[] = { 64 };
    if (works(inst, blocks, 1))
        return 1;
    cleanup(inst);
    return 0;
}

/* Saves: when the host's store function fails, the save says it failed. */
static int state_store_fails(const Case *row)
{
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    /* The row's arg indexes this array, so its order must match the store rows of the table. */
    const LV2_State_Status answers[] = { LV2_STATE_ERR_UNKNOWN, LV2_STATE_ERR_NO_SPACE, LV2_STATE_ERR_BAD_TYPE };
    Stored s = { .answer = answers[(int)row->arg] };
    const LV2_Feature *features[] = { &map_feature, NULL };
    const LV2_State_Status status = inst->state->save(inst->h, store_value, &s, 0, features);
    /* Without this, a save that failed early and stored nothing would pass the next check for the
       wrong reason. */
    CHECK(s.calls > 0, "never called the store function");
    CHECK(status != LV2_STATE_SUCCESS, "the store function failed (%d) but the save reported success", s.answer);
    free(s.text);
    /* The save above ran on an instance with no ports connected yet; from here on it has to work
       like any other. */
    connect_all(inst);
    const uint32_t blocks[] = { 64 };
    if (works(inst, blocks, 1))
        return 1;
    cleanup(inst);
    return 0;
}

/* Saves and restores at every point of the life of an instance, and between blocks. */
static int state_timing(const Case *row)
{
    /* The cases that restore this text expect 120 ms, and it stays allocated until the switch is
       done. */
    char *text = state_holding(120);
    CHECK(text, "could not make a state");
    Instance *inst = instantiate_at(96000);
    CHECK(inst, "refused a usual host");
    const uint32_t blocks[] = { 64 };
    switch ((int)row->arg) {
    case 0: /* restore before connect and activate */
        CHECK(restore_text(inst, text) == LV2_STATE_SUCCESS, "refused its own state before activate");
        connect_all(inst), inst->d->activate(inst->h);
        break;
    case 1: { /* saved before anything ran, twice: both say the default */
        /* The second save shows that the first one left the delay unchanged. */
        CHECK(saved_delay(inst) == 1000 && saved_delay(inst) == 1000, "a new instance does not save its default");
        connect_all(inst), inst->d->activate(inst->h);
        break;
    }
    case 2: { /* restore between blocks, each time a different delay */
        connect_all(inst), inst->d->activate(inst->h);
        /* The list covers both ends of the range, 0 and 1000, and returns to 120 at the end, so
           every step changes the delay. */
        const long delays[] = { 120, 1000, 0, 40, 120 };
        for (int i = 0; i < 5; ++i) {
            /* The first pass restores a copy, so that the loop can free t each time while text is
               left for the free after the switch. */
            char *t = i == 0 ? strdup(text) : state_holding(delays[i]);
            CHECK(t && restore_text(inst, t) == LV2_STATE_SUCCESS, "refused a state of %ld ms", delays[i]);
            free(t);
            CHECK(saved_delay(inst) == delays[i], "restored %ld ms, saves %ld", delays[i], saved_delay(inst));
            /* Blocks run after each restore and not just at the end, so a delay that is saved
               correctly but not taken up by the audio side is pinned to its step. */
            if (works(inst, blocks, 1))
                return fail("after restoring %ld ms: %s", delays[i], failure);
        }
        break;
    }
    case 3: /* restore after deactivate, then activate again */
        connect_all(inst), inst->d->activate(inst->h), inst->d->deactivate(inst->h);
        CHECK(restore_text(inst, text) == LV2_STATE_SUCCESS, "refused its own state while inactive");
        inst->d->activate(inst->h);
        break;
    case 4: /* the same state restored twice, and saved in the middle */
        connect_all(inst), inst->d->activate(inst->h);
        /* && fixes the order: restore, save, restore. The save in the middle must already give
           120. */
        CHECK(restore_text(inst, text) == LV2_STATE_SUCCESS && saved_delay(inst) == 120 &&
                  restore_text(inst, text) == LV2_STATE_SUCCESS,
              "a repeated restore failed");
        break;
    }
    free(text);
    if (works(inst, blocks, 1))
        return 1;
    cleanup(inst);
    return 0;
}

/* A host that restores on one thread while another runs blocks breaks LV2's threading rules,
 * but the plug-in survives it and ends agreeing. */
static volatile int stop_running;
/* Blocks follow each other without a pause, so the restores and saves of state_during_run can fall
   at any point of one. */
static void *keep_running(void *arg)
{
    Instance *inst = arg;
    while (!stop_running)
        inst->d->run(inst->h, 64);
    return NULL;
}

static int state_during_run(const Case *row)
{
    (void)row;
    char *a = state_holding(300), *b = state_holding(40);
    CHECK(a && b, "could not make states");
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    connect_all(inst);
    inst->d->activate(inst->h);
    pthread_t runner;
    /* The flag is cleared before the thread starts; left at 1 by an earlier run, it would end the
       loop before the first block. */
    stop_running = 0;
    pthread_create(&runner, NULL, keep_running, inst);
    for (int i = 0; i < 200; ++i) {
        /* Even passes restore 40 ms and odd ones 300 ms, so neighbouring restores differ. The last
           pass, 199, is odd and leaves 300 ms. */
        restore_text(inst, i % 2 ? a : b);
        Stored s;
        if (save(inst, &s) == 0)
            free(s.text);
    }
    stop_running = 1;
    /* The runner uses inst until it is joined, so works, which runs blocks itself, and cleanup
       have to come after this. */
    pthread_join(runner, NULL);
    free(a), free(b);
    const uint32_t blocks[] = { 64 };
    if (works(inst, blocks, 1))
        return 1;
    cleanup(inst);
    return 0;
}

/* extension_data answers only what the plug-in has, for any other URI NULL. */
static int extension_data_unknown(const Case *row)
{
    (void)row;
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    /* The state URI with an x added catches a comparison that looks only at the start of the
       string. The others include real LV2 interfaces that the plug-in does not offer here. */
    const char *uris[] = { "", "urn:nothing", LV2_OPTIONS__interface, LV2_UI__idleInterface,
                           LV2_STATE__interface "x", "http://lv2plug.in/ns/ext/worker#interface" };
    for (int i = 0; i < 6; ++i)
        CHECK(inst->d->extension_data(uris[i]) == NULL, "answered extension data for <%s>", uris[i]);
    CHECK(inst->d->extension_data(LV2_STATE__interface) != NULL, "no state interface");

    /* the library's descriptor list ends after its one plug-in, however far a host asks */
    char *file = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), NULL);
    /* Opening a library that is already loaded gives another reference to the same copy, which is
       why the descriptor's address can be compared with inst->d below. */
    void *lib = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    lilv_free(file);
    CHECK(lib, "cannot open the library: %s", dlerror());
    LV2_Descriptor_Function descriptor = (LV2_Descriptor_Function)dlsym(lib, "lv2_descriptor");
    CHECK(descriptor && descriptor(0) == inst->d, "lv2_descriptor(0) is not the plug-in");
    /* 1 is the first index past the end, and UINT32_MAX would become -1 if the index were handled
       as a signed int. */
    const uint32_t past[] = { 1, 2, INT32_MAX, UINT32_MAX };
    for (int i = 0; i < 4; ++i)
        CHECK(descriptor(past[i]) == NULL, "lv2_descriptor(%u) is not NULL", past[i]);
    /* The instance goes before the library reference, since its code lives in that library. */
    cleanup(inst);
    dlclose(lib);
    return 0;
}

/* The arg must stay in step with the code it selects: a switch case in state_damaged and
   state_timing, an array index in state_store_fails. In state_damaged a number without a case
   would test a zeroed answer. */
static const Case state_cases[] = {
    { "missing_key", state_damaged, 0, "restore with no state key: delay kept" },
    { "wrong_type", state_damaged, 1, "state as an Int: delay kept" },
    { "empty_string", state_damaged, 2, "state as an empty string: delay kept" },
    { "size_0", state_damaged, 3, "state of 0 bytes: delay kept" },
    { "not_terminated", state_damaged, 4, "state without a NUL: delay kept" },
    { "count_too_large", state_damaged, 5, "state claiming 99999999999 bytes: delay kept" },
    { "garbage", state_damaged, 6, "state of text: delay kept" },
    { "embedded_nul", state_damaged, 7, "state with a NUL inside: delay kept" },
    { "type_0", state_damaged, 8, "state of type 0: delay kept" },
    { "program_minus_1", state_damaged, 9, "program -1: delay kept" },
    { "program_int_max", state_damaged, 10, "program INT_MAX: delay kept" },
    { "program_1", state_damaged, 11, "program 1 of one: delay kept" },
    { "program_as_long", state_damaged, 12, "program as a Long: delay kept" },
    { "cut_short", state_damaged, 13, "its own state cut short: delay kept" },
    { "store_fails", state_store_fails, 0, "store answers ERR_UNKNOWN: save fails" },
    { "store_no_space", state_store_fails, 1, "store answers ERR_NO_SPACE: save fails" },
    { "store_bad_type", state_store_fails, 2, "store answers ERR_BAD_TYPE: save fails" },
    { "restore_before_activate", state_timing, 0, "restore before connect and activate" },
    { "save_new_instance", state_timing, 1, "save of a new instance, twice: the default" },
    { "restore_between_blocks", state_timing, 2, "restores between blocks: latency follows each" },
    { "restore_while_inactive", state_timing, 3, "restore after deactivate, then activate" },
    { "restore_twice", state_timing, 4, "the same state twice with a save between" },
    { "restore_during_run", state_during_run, 0, "restores and saves while another thread runs blocks" },
    { "extension_data_unknown", extension_data_unknown, 0,
      "extension_data of unknown URIs, lv2_descriptor past the one plug-in: NULL" },
};

const Group state_group = { "state", state_cases, ARRAY_LENGTH(state_cases) };
