/* Ports: left unconnected, connected past the count, controls at odd values, and the atom ports
 * with what may come in and go out on them. */
#include "contract_host.h"

#include <lv2/patch/patch.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static int ports_unconnected(const Case *row)
{
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    int64_t port = -1;
    switch ((int)row->arg) {
    case 0: case 1: port = layout.audio_in[(int)row->arg]; break;
    case 2: case 3: port = layout.audio_out[(int)row->arg - 2]; break;
    case 4: port = layout.atom_in; break;
    case 5: port = layout.atom_out; break;
    case 6: port = layout.latency; break;
    case 7: port = layout.freewheel; break;
    case 8: port = layout.enabled; break;
    }
    CHECK(port >= 0, "the bundle has no such port");
    const uint32_t skip = (uint32_t)port;
    connect_all_but(inst, &skip, 1);
    inst->d->activate(inst->h);
    const uint32_t blocks[] = { 512, 4096, 1, 0, 4097 };
    for (int i = 0; i < 5; ++i)
        if (run_checked(inst, blocks[i]))
            return 1;
    /* with the latency port connected, it still agrees with the saved delay */
    if (port != layout.latency && check_latency(inst))
        return 1;
    /* connected again afterwards, everything works as usual */
    connect_all(inst);
    if (works(inst, blocks, 2))
        return 1;
    cleanup(inst);
    return 0;
}

/* Ports that the plug-in never declared, and a port disconnected with NULL. */
static int ports_out_of_range(const Case *row)
{
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    connect_all(inst);
    static float stray[buffer_frames];
    const uint32_t index = row->arg < 0 ? UINT32_MAX + (uint32_t)(int64_t)(row->arg + 1) : (uint32_t)row->arg;
    inst->d->connect_port(inst->h, index == 0 ? layout.count : index, stray);
    inst->d->activate(inst->h);
    const uint32_t blocks[] = { 256, 4096 };
    if (works(inst, blocks, 2))
        return 1;
    for (uint32_t f = 0; f < buffer_frames; ++f)
        CHECK(stray[f] == 0.0f, "wrote into a buffer given for undeclared port %u", index);
    cleanup(inst);
    return 0;
}

/* Control inputs at values a host may send: freewheeling and disabled still pass audio. */
static int ports_control_values(const Case *row)
{
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    connect_all(inst);
    inst->d->activate(inst->h);
    const float values[] = { 0.0f, 1.0f, NAN, INFINITY, -1.0f, 1e30f };
    for (int i = 0; i < 6; ++i) {
        if (row->arg == 0)
            inst->freewheel = values[i];
        else
            inst->enabled = values[i];
        const uint32_t blocks[] = { 333 };
        if (works(inst, blocks, 1))
            return fail("at %g: %s", values[i], failure);
    }
    cleanup(inst);
    return 0;
}

/* Blocks into an atom output of no room, then a little more each time, each after `ask` has
 * queued what the plug-in answers: nothing may be written past the room. */
static int small_outputs(Instance *inst, void (*ask)(Instance *, uint32_t room))
{
    for (uint32_t room = 0; room <= 64; room += 8) {
        ask(inst, room);
        for (uint32_t c = 0; c < layout.n_in; ++c)
            for (uint32_t f = 0; f < 64; ++f)
                inst->in[c][f] = signal_at(inst->frames_run + f, c);
        memset(inst->atom_out.bytes, 0xA5, sizeof inst->atom_out);
        inst->atom_out.seq.atom = (LV2_Atom){ room, map(LV2_ATOM__Chunk) };
        inst->d->run(inst->h, 64);
        inst->frames_run += 64;
        empty_sequence(&inst->atom_in.seq);
        for (size_t b = sizeof(LV2_Atom) + room; b < sizeof inst->atom_out; ++b)
            CHECK(inst->atom_out.bytes[b] == 0xA5, "wrote past an atom output of %u bytes, at byte %zu", room, b);
    }
    return 0;
}

static void ask_with_a_delay(Instance *inst, uint32_t room) { queue_delay_float(inst, (float)room); }
static void ask_for_the_values(Instance *inst, uint32_t room) { (void)room, queue_patches(inst, &get_all, 1); }

/* What may come in on the atom input: a delay of every value and type, sequences that are
 * not, and an atom output too small for what the plug-in wants to say. */
static int ports_atoms(const Case *row)
{
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    connect_all(inst);
    inst->d->activate(inst->h);
    const uint32_t blocks[] = { 128 };
    switch ((int)row->arg) {
    case 0: { /* delays in and out of range, not numbers */
        const float values[] = { 300, -5, 2000, NAN, INFINITY, -INFINITY, 1e30f, 40.7f, 0 };
        for (int i = 0; i < 9; ++i) {
            queue_delay_float(inst, values[i]);
            if (works(inst, blocks, 1))
                return fail("delay %g: %s", values[i], failure);
        }
        break;
    }
    case 1: { /* other value types */
        const int32_t i32 = 120;
        const double f64 = 40;
        const int64_t i64 = 300;
        queue_delay(inst, map(LV2_ATOM__Int), &i32, sizeof i32);
        if (works(inst, blocks, 1))
            return 1;
        queue_delay(inst, map(LV2_ATOM__Double), &f64, sizeof f64);
        if (works(inst, blocks, 1))
            return 1;
        queue_delay(inst, map(LV2_ATOM__Long), &i64, sizeof i64);
        if (works(inst, blocks, 1))
            return 1;
        queue_delay(inst, map(LV2_ATOM__String), "300", 4);
        if (works(inst, blocks, 1))
            return 1;
        break;
    }
    case 2: /* the input is not a sequence, or a sequence of no size */
        inst->atom_in.seq.atom = (LV2_Atom){ 0, map(LV2_ATOM__Chunk) };
        inst->d->run(inst->h, 64);
        inst->atom_in.seq.atom = (LV2_Atom){ 0, map(LV2_ATOM__Sequence) };
        inst->d->run(inst->h, 64);
        inst->frames_run += 128;
        empty_sequence(&inst->atom_in.seq);
        if (works(inst, blocks, 1))
            return 1;
        break;
    case 3: /* an output buffer of no room, then a little, while the plug-in has news */
        if (small_outputs(inst, ask_with_a_delay) || works(inst, blocks, 1))
            return 1;
        break;
    }
    cleanup(inst);
    return 0;
}

/* patch:Get, as a host's generic control asks for the value it shows: answered in the same
 * block with a patch:Set of the delay as the block leaves it, whatever patch:Set messages stand
 * before or after the question; a question the plug-in has no answer to goes unanswered. */
typedef struct {
    Patch block[3];
    int count;
    long delay;   /* the delay after the block */
    int answered; /* whether a patch:Set of it comes back */
} PatchGetCase;

static const PatchGetCase patch_get_cases[] = {
    { { { LV2_PATCH__Get, NULL, NULL, 0 } }, 1, 300, 1 },
    { { { LV2_PATCH__Set, NULL, DELAY_URI, 120 }, { LV2_PATCH__Get, NULL, NULL, 0 } }, 2, 120, 1 },
    { { { LV2_PATCH__Get, NULL, NULL, 0 }, { LV2_PATCH__Set, NULL, DELAY_URI, 40 } }, 2, 40, 1 },
    { { { LV2_PATCH__Set, NULL, DELAY_URI, 120 }, { LV2_PATCH__Get, NULL, NULL, 0 }, { LV2_PATCH__Set, NULL, DELAY_URI, 40 } },
      3, 40, 1 },
    { { { LV2_PATCH__Get, PLUGIN_URI, DELAY_URI, 0 } }, 1, 300, 1 },
    { { { LV2_PATCH__Get, NULL, PLUGIN_URI ":noSuchParameter", 0 } }, 1, 300, 0 },
    { { { LV2_PATCH__Get, "urn:another:plugin", NULL, 0 } }, 1, 300, 0 },
};

static int ports_patch_get(const Case *row)
{
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    connect_all(inst);
    inst->d->activate(inst->h);
    queue_delay_float(inst, 300);
    if (run_checked(inst, 64))
        return 1;
    const uint32_t blocks[] = { 128 };
    if (row->arg < 0) { /* outputs too small for the answer, then one with room */
        if (small_outputs(inst, ask_for_the_values))
            return 1;
        queue_patches(inst, &get_all, 1);
        if (run_checked(inst, 64))
            return 1;
        const Notified said = read_notify(inst);
        CHECK(said.sets == 1 && said.delay == 300, "with room again, a patch:Get was answered %d times (%g), not with 300 ms",
              said.sets, said.delay);
        if (works(inst, blocks, 1))
            return 1;
        cleanup(inst);
        return 0;
    }
    const PatchGetCase *c = &patch_get_cases[(int)row->arg];
    queue_patches(inst, c->block, c->count);
    if (run_checked(inst, 64))
        return 1;
    const Notified said = read_notify(inst);
    const long ms = saved_delay(inst);
    CHECK(ms == c->delay, "the block left the delay at %ld ms, not %ld", ms, c->delay);
    CHECK(said.strange == 0, "%d patch:Set messages of something other than a delay", said.strange);
    if (c->answered)
        CHECK(said.sets == 1 && said.delay == (float)ms, "answered %d times, the last with %g, in a block that left %ld ms",
              said.sets, said.delay, ms);
    else
        CHECK(said.sets == 0, "answered a question it has no answer to with %g ms", said.delay);
    /* answered once: the next block says nothing more */
    if (run_checked(inst, 64))
        return 1;
    CHECK(read_notify(inst).sets == 0, "answered the same patch:Get again in the next block");
    if (works(inst, blocks, 1))
        return 1;
    cleanup(inst);
    return 0;
}

static const Case ports_cases[] = {
    { "audio_in_1_unconnected", ports_unconnected, 0, "left input unconnected: silence there, right untouched" },
    { "audio_in_2_unconnected", ports_unconnected, 1, "right input unconnected: silence there, left untouched" },
    { "audio_out_1_unconnected", ports_unconnected, 2, "left output unconnected: right untouched" },
    { "audio_out_2_unconnected", ports_unconnected, 3, "right output unconnected: left untouched" },
    { "atom_in_unconnected", ports_unconnected, 4, "control input unconnected: audio untouched" },
    { "atom_out_unconnected", ports_unconnected, 5, "notify output unconnected: audio untouched" },
    { "latency_unconnected", ports_unconnected, 6, "latency output unconnected" },
    { "freewheel_unconnected", ports_unconnected, 7, "freewheel input unconnected" },
    { "enabled_unconnected", ports_unconnected, 8, "enabled input unconnected" },
    { "index_count", ports_out_of_range, 0, "connect_port at the port count: ignored" },
    { "index_1000", ports_out_of_range, 1000, "connect_port at 1000: ignored" },
    { "index_int_max", ports_out_of_range, (double)INT32_MAX, "connect_port at INT_MAX: ignored" },
    { "index_uint_max", ports_out_of_range, -1, "connect_port at UINT32_MAX (-1): ignored" },
    { "freewheel_values", ports_control_values, 0, "freewheel at 0, 1, NaN, inf, -1, 1e30: audio untouched" },
    { "enabled_values", ports_control_values, 1, "enabled at 0, 1, NaN, inf, -1, 1e30: audio untouched" },
    { "delay_values", ports_atoms, 0, "patch:Set of the delay in and out of range, NaN, inf: clamped" },
    { "delay_types", ports_atoms, 1, "patch:Set of the delay as Int, Double, Long, String" },
    { "atom_in_not_sequence", ports_atoms, 2, "control input not a sequence, or empty" },
    { "atom_out_small", ports_atoms, 3, "notify output of 0 to 64 bytes: nothing written past it" },
    { "patch_get_alone", ports_patch_get, 0, "patch:Get of every parameter: the delay, in the same block" },
    { "patch_get_after_set", ports_patch_get, 1, "patch:Set, then patch:Get: the delay just set" },
    { "patch_get_before_set", ports_patch_get, 2, "patch:Get, then patch:Set: the delay the block leaves" },
    { "patch_get_between_sets", ports_patch_get, 3, "patch:Set, patch:Get, patch:Set: the last delay, once" },
    { "patch_get_delay", ports_patch_get, 4, "patch:Get of the delay's property, of the plug-in: the delay" },
    { "patch_get_unknown_property", ports_patch_get, 5, "patch:Get of a property it has not: no answer" },
    { "patch_get_other_subject", ports_patch_get, 6, "patch:Get for another subject: no answer" },
    { "patch_get_atom_out_small", ports_patch_get, -1,
      "patch:Get into a notify output of 0 to 64 bytes: nothing written past it, answered once there is room" },
};

const Group ports_group = { "ports", ports_cases, ARRAY_LENGTH(ports_cases) };
