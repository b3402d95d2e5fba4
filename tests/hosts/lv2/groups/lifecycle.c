/* Lifecycle: the orders a host may call an instance in, and instances side by side. */
#include "contract_host.h"

#include <string.h>

static int lifecycle_usual(const Case *row)
{
    (void)row;
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    connect_all(inst);
    inst->d->activate(inst->h);
    const uint32_t blocks[] = { 512, 4096, 17 };
    if (works(inst, blocks, 3))
        return 1;
    inst->d->deactivate(inst->h);
    cleanup(inst);
    return 0;
}

static int lifecycle_orders(const Case *row)
{
    Instance *inst = instantiate_at(44100);
    CHECK(inst, "refused a usual host");
    const LV2_Descriptor *d = inst->d;
    const uint32_t blocks[] = { 256, 1 };
    switch ((int)row->arg) {
    case 0: /* activate and deactivate twice */
        connect_all(inst), d->activate(inst->h), d->activate(inst->h);
        if (works(inst, blocks, 2))
            return 1;
        d->deactivate(inst->h), d->deactivate(inst->h);
        break;
    case 1: /* run without activate */
        connect_all(inst);
        if (works(inst, blocks, 2))
            return 1;
        break;
    case 2: /* run after deactivate */
        connect_all(inst), d->activate(inst->h), d->deactivate(inst->h);
        if (works(inst, blocks, 2))
            return 1;
        break;
    case 3: /* activate again after deactivate */
        connect_all(inst), d->activate(inst->h);
        if (works(inst, blocks, 2))
            return 1;
        d->deactivate(inst->h), d->activate(inst->h);
        if (works(inst, blocks, 2))
            return 1;
        d->deactivate(inst->h);
        break;
    case 4: /* connect after activate */
        d->activate(inst->h), connect_all(inst);
        if (works(inst, blocks, 2))
            return 1;
        break;
    case 5: /* deactivate before activate */
        d->deactivate(inst->h), connect_all(inst), d->activate(inst->h);
        if (works(inst, blocks, 2))
            return 1;
        break;
    case 6: /* cleanup while active, no deactivate */
        connect_all(inst), d->activate(inst->h);
        if (works(inst, blocks, 2))
            return 1;
        break;
    case 7: /* cleanup right after instantiate */
        break;
    case 8: /* run with no port connected at all */
        d->activate(inst->h);
        d->run(inst->h, 64);
        d->run(inst->h, 0);
        d->deactivate(inst->h);
        break;
    }
    cleanup(inst);
    return 0;
}

/* Several instances at once, closed in an order other than they were opened. */
static int lifecycle_many(const Case *row)
{
    (void)row;
    enum { n = 6 };
    Instance *inst[n];
    for (int i = 0; i < n; ++i) {
        inst[i] = instantiate_at(i % 2 ? 44100 : 48000);
        CHECK(inst[i], "instance %d refused", i);
        connect_all(inst[i]);
        inst[i]->d->activate(inst[i]->h);
    }
    for (int i = 0; i < n; ++i) {
        queue_delay_float(inst[i], (float)(i * 7));
        const uint32_t blocks[] = { 128 };
        if (works(inst[i], blocks, 1))
            return 1;
    }
    const int order[n] = { 2, 0, 5, 1, 4, 3 };
    for (int i = 0; i < n; ++i) {
        if (i == 3) /* one more while others are still open */
            CHECK(lifecycle_usual(row) == 0, "a new instance among closing ones: %s", failure);
        cleanup(inst[order[i]]);
    }
    return 0;
}

/* Instances made and closed one after another: the framework starts and stops each time. */
static int lifecycle_repeat(const Case *row)
{
    for (int i = 0; i < (int)row->arg; ++i)
        if (lifecycle_usual(row))
            return fail("round %d: %s", i, failure);
    return 0;
}

/* Buffers moved between blocks, and input and output sharing one buffer (in place). */
static int lifecycle_buffers(const Case *row)
{
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    connect_all(inst);
    inst->d->activate(inst->h);
    if (run_checked(inst, 300))
        return 1;
    if (row->arg == 0) {
        /* outputs moved to other buffers: the old ones must stay as they were */
        static float moved[max_channels][host_block];
        for (uint32_t c = 0; c < layout.n_out; ++c) {
            inst->d->connect_port(inst->h, layout.audio_out[c], moved[c]);
            memcpy(&inst->out[c][0], &sentinel_bits, 4);
        }
        const uint64_t first = inst->frames_run;
        run_raw(inst, 200);
        for (uint32_t c = 0; c < layout.n_out; ++c) {
            for (uint32_t f = 0; f < 200; ++f) {
                const float want = signal_at(first + f, c);
                CHECK(memcmp(&moved[c][f], &want, 4) == 0, "moved output %u frame %u differs", c, f);
            }
            CHECK(is_sentinel(inst->out[c][0]), "wrote to an output buffer after it was disconnected");
        }
    } else {
        /* in place: each output connected to its own input's buffer, then crossed */
        for (int crossed = 0; crossed < 2; ++crossed) {
            for (uint32_t c = 0; c < layout.n_in && c < layout.n_out; ++c) {
                const uint32_t src = crossed ? (c + 1) % layout.n_in : c;
                inst->d->connect_port(inst->h, layout.audio_out[c], inst->in[src]);
            }
            float want[max_channels][512];
            for (uint32_t c = 0; c < layout.n_in; ++c)
                for (uint32_t f = 0; f < 512; ++f)
                    want[c][f] = inst->in[c][f] = signal_at(inst->frames_run + f, c);
            inst->d->run(inst->h, 512);
            inst->frames_run += 512;
            /* an output written over its own input, or over the other channel's input */
            for (uint32_t c = 0; c < layout.n_in && c < layout.n_out; ++c) {
                const uint32_t dst = crossed ? (c + 1) % layout.n_in : c;
                CHECK(memcmp(inst->in[dst], want[c], sizeof want[c]) == 0,
                      "%s in place: output %u does not hold input %u", crossed ? "crossed" : "straight", c, c);
            }
        }
    }
    cleanup(inst);
    return 0;
}

static const Case lifecycle_cases[] = {
    { "usual", lifecycle_usual, 0, "instantiate, connect, activate, run, deactivate, cleanup: audio untouched" },
    { "activate_twice", lifecycle_orders, 0, "activate and deactivate twice each: no harm" },
    { "run_without_activate", lifecycle_orders, 1, "run before any activate: audio untouched" },
    { "run_after_deactivate", lifecycle_orders, 2, "run after deactivate: audio untouched" },
    { "reactivate", lifecycle_orders, 3, "deactivate then activate again: audio untouched" },
    { "connect_after_activate", lifecycle_orders, 4, "ports connected after activate: used" },
    { "deactivate_first", lifecycle_orders, 5, "deactivate before activate: ignored" },
    { "cleanup_while_active", lifecycle_orders, 6, "cleanup without deactivate: clean" },
    { "cleanup_at_once", lifecycle_orders, 7, "cleanup straight after instantiate: clean" },
    { "run_nothing_connected", lifecycle_orders, 8, "run with no port connected: nothing touched" },
    { "many_at_once", lifecycle_many, 0, "six instances, closed out of order, one made meanwhile" },
    { "one_after_another", lifecycle_repeat, 12, "twelve instances in turn: each starts and stops cleanly" },
    { "outputs_moved", lifecycle_buffers, 0, "outputs reconnected between blocks: the new buffers only" },
    { "in_place", lifecycle_buffers, 1, "outputs on the inputs' buffers, straight and crossed" },
};

const Group lifecycle_group = { "lifecycle", lifecycle_cases, ARRAY_LENGTH(lifecycle_cases) };
