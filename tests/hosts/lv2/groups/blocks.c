/* Block lengths: runs of any length, and the maximum, other lengths and features as a host
 * states them. */
#include "contract_host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>

#include <math.h>
#include <stdint.h>

/* Drives fresh instances through lists of block lengths, after changing what the host states about
   those lengths. The rows for options and features first alter a Setup and instantiate with it,
   while this one uses the usual host and takes its length straight from row->arg. A row that
   expects an instance then connects the ports, activates it and passes the lengths to works, or to
   run_checked where the saved state cannot be read. The first failure ends the row with 1, and
   success ends in cleanup and 0. Elsewhere row->arg picks a table entry or a switch case. */
static int blocks_run(const Case *row)
{
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    connect_all(inst);
    inst->d->activate(inst->h);
    const uint32_t n = (uint32_t)row->arg;
    const uint32_t blocks[] = { n, 7, n, n };
    if (works(inst, blocks, 4))
        return 1;
    cleanup(inst);
    return 0;
}

/* The maximum block length as a host states it: refused when it is no length at all or
 * absurd, and otherwise held to, blocks over it included. A host that states none gets the
 * default of 8192 frames. */
typedef enum { OPT_INT, OPT_LONG, OPT_FLOAT, OPT_DOUBLE, OPT_SHORT_INT, OPT_MISSING, OPT_STRING } OptKind;
/* One stated maximum and its outcome. The value is a double so that one field can hold NaN,
   infinity and 2^40 exactly. For OPT_MISSING it is not stated to the plug-in but is the default
   that the test blocks are sized around. */
typedef struct {
    OptKind kind;
    double value;
    int refused;
} MaxBlock;

/* Rows in blocks_cases pick entries by position, so an entry inserted in the middle shifts the
   meaning of every later index. Add new ones at the end, or renumber the rows. */
static const MaxBlock max_blocks[] = {
    { OPT_INT, 0, 1 },           { OPT_INT, -1, 1 },           { OPT_INT, INT32_MIN, 1 },
    { OPT_INT, INT32_MAX, 1 },   { OPT_INT, 1 << 24, 1 },      { OPT_LONG, 1ll << 40, 1 },
    { OPT_LONG, -4096, 1 },      { OPT_FLOAT, NAN, 1 },        { OPT_FLOAT, INFINITY, 1 },
    { OPT_FLOAT, 1e30, 1 },      { OPT_DOUBLE, -1e300, 1 },    { OPT_SHORT_INT, 512, 1 },
    { OPT_MISSING, 8192, 0 },       { OPT_STRING, 512, 1 },       { OPT_INT, 1, 0 },
    { OPT_INT, 4096, 0 },        { OPT_LONG, 1024, 0 },        { OPT_FLOAT, 512, 0 },
    { OPT_DOUBLE, 2048, 0 },     { OPT_INT, 65536, 0 },
};

static int blocks_max_option(const Case *row)
{
    const MaxBlock *m = &max_blocks[(int)row->arg];
    Setup s;
    usual_options(&s, 48000, host_block);
    /* The option is changed in place, so the rest of the usual options stay valid and a refusal
       can only be down to the maximum. */
    LV2_Options_Option *o = find_option(&s, LV2_BUF_SIZE__maxBlockLength);
    static const char text[] = "512";
    switch (m->kind) {
    case OPT_INT: *(int32_t *)o->value = (int32_t)m->value; break;
    /* Size and type change together with the value pointer, because the option must describe the 8
       bytes it now points at. The Float, Double and String cases do the same for their own types. */
    case OPT_LONG: s.longs[1] = (int64_t)m->value, o->value = &s.longs[1], o->size = 8, o->type = map(LV2_ATOM__Long); break;
    case OPT_FLOAT: s.floats[1] = (float)m->value, o->value = &s.floats[1], o->size = 4, o->type = map(LV2_ATOM__Float); break;
    case OPT_DOUBLE: s.doubles[1] = m->value, o->value = &s.doubles[1], o->size = 8, o->type = map(LV2_ATOM__Double); break;
    /* Only the size is made wrong. The type and the stored number stay as usual_options left them,
       so the 512 in the table is never written. */
    case OPT_SHORT_INT: o->size = 2; break;
    case OPT_STRING: o->value = text, o->size = sizeof text, o->type = map(LV2_ATOM__String); break;
    case OPT_MISSING: remove_option(&s, LV2_BUF_SIZE__maxBlockLength); break;
    }
    Instance *inst = instantiate_with(48000, &s);
    /* A refusal has to show up as no instance at all, so these rows end before anything is
       connected or run. */
    if (m->refused) {
        CHECK(!inst, "accepted a maximum block length it cannot hold to");
        return 0;
    }
    CHECK(inst, "refused a maximum block length of %g", m->value);
    connect_all(inst);
    inst->d->activate(inst->h);
    /* blocks up to what this host's buffers hold */
    const uint64_t max = (uint64_t)m->value;
#define FIT(n) (uint32_t)((n) < buffer_frames ? (n) : buffer_frames)
    /* Blocks at the maximum, of one frame, just over it, several times over it, and empty. A
       maximum of 1 gives 1, 1, 2, 10 and 0. For 65536 the fourth would be 196615, and FIT cuts any
       length that exceeds buffer_frames down to it. */
    const uint32_t blocks[] = { FIT(max), 1, FIT(max + 1), FIT(3 * max + 7), 0 };
#undef FIT
    if (works(inst, blocks, 5))
        return 1;
    cleanup(inst);
    return 0;
}

/* Minimum and nominal lengths that contradict the maximum change nothing: only the
 * maximum bounds a block. */
static int blocks_other_options(const Case *row)
{
    Setup s;
    /* The maximum stays at 1024 in every case below, so each one spoils or removes only some other
       option. */
    usual_options(&s, 48000, 1024);
    LV2_Options_Option *min = find_option(&s, LV2_BUF_SIZE__minBlockLength);
    LV2_Options_Option *nominal = find_option(&s, LV2_BUF_SIZE__nominalBlockLength);
    LV2_Options_Option *seq = find_option(&s, LV2_BUF_SIZE__sequenceSize);
    switch ((int)row->arg) {
    case 0: *(int32_t *)min->value = 8192; break;
    case 1: *(int32_t *)min->value = -5, *(int32_t *)nominal->value = INT32_MIN; break;
    case 2: *(int32_t *)nominal->value = INT32_MAX; break;
    case 3: *(int32_t *)seq->value = 0; break;
    case 4: remove_option(&s, LV2_BUF_SIZE__minBlockLength), remove_option(&s, LV2_BUF_SIZE__nominalBlockLength); break;
    /* The rate is still given as the argument of instantiate, so the plug-in can do without the
       option. */
    case 5: remove_option(&s, LV2_PARAMETERS__sampleRate); break;
    }
    Instance *inst = instantiate_with(48000, &s);
    CHECK(inst, "refused a host whose maximum block length is fine");
    connect_all(inst);
    inst->d->activate(inst->h);
    /* 3000 is over the maximum of 1024, so it takes at least three pieces, such as 1024, 1024 and
       952. A plug-in that took the minimum of 8192 as its bound would not be held to 1024. */
    const uint32_t blocks[] = { 1024, 1, 3000 };
    if (works(inst, blocks, 3))
        return 1;
    cleanup(inst);
    return 0;
}

/* Features left out, as plain hosts do: none is required, and blocks past the maximum (the
 * default of 8192 frames where the host states none) come out bit for bit. Without the host's
 * urid:map the saved state is keyed by URIDs it cannot read, so the latency port is held to
 * the default delay instead. */
static int features_missing(const Case *row)
{
    Setup s;
    usual_options(&s, 48000, host_block);
    switch ((int)row->arg) {
    case 0: s.no_map = 1; break;
    case 1: s.no_options = 1; break;
    case 2: s.no_bounded = 1; break;
    case 3: s.null_features = 1; break;
    }
    Instance *inst = instantiate_with(48000, &s);
    CHECK(inst, "refused a host without a feature it can do without");
    connect_all(inst);
    inst->d->activate(inst->h);
    /* The last block fills the host's buffers, to go past the maximum in force. */
    const uint32_t blocks[] = { 512, 1, buffer_frames };
    /* A NULL feature array takes urid:map away too, so both cases avoid works and check the audio
       with run_checked alone. */
    if (s.no_map || s.null_features) {
        for (size_t i = 0; i < sizeof blocks / sizeof *blocks; ++i)
            if (run_checked(inst, blocks[i]))
                return 1;
        /* 1000 is the default delay in milliseconds, turned into frames at the instance's own
           rate. No delay has been queued, so the port must still report that default. */
        const long want = expected_latency(1000, inst->rate);
        CHECK(inst->latency == (float)want, "latency port says %.0f, the default delay means %ld", inst->latency, want);
    } else if (works(inst, blocks, 3)) {
        return 1;
    }
    cleanup(inst);
    return 0;
}

/* The third field means something different for each function: a length in frames for blocks_run,
   an index into max_blocks for blocks_max_option, and a switch case for the other two. For
   example, 14 with blocks_max_option picks the entry { OPT_INT, 1, 0 }, a maximum of 1 that must
   be accepted. */
static const Case blocks_cases[] = {
    { "run_0", blocks_run, 0, "run of 0 frames: nothing written" },
    { "run_1", blocks_run, 1, "run of 1 frame" },
    { "run_max", blocks_run, host_block, "run of the maximum" },
    { "run_max_plus_1", blocks_run, host_block + 1, "one frame over the maximum: processed in pieces" },
    { "run_3max_plus_7", blocks_run, 3 * host_block + 7, "three times the maximum: processed in pieces" },
    { "max_0", blocks_max_option, 0, "maximum 0: refused" },
    { "max_minus_1", blocks_max_option, 1, "maximum -1: refused" },
    { "max_int_min", blocks_max_option, 2, "maximum INT_MIN: refused" },
    { "max_int_max", blocks_max_option, 3, "maximum INT_MAX: refused, nothing allocated" },
    { "max_2_24", blocks_max_option, 4, "maximum 2^24: refused as absurd" },
    { "max_long_2_40", blocks_max_option, 5, "maximum 2^40 as a Long: refused" },
    { "max_long_negative", blocks_max_option, 6, "maximum -4096 as a Long: refused" },
    { "max_float_nan", blocks_max_option, 7, "maximum NaN as a Float: refused" },
    { "max_float_inf", blocks_max_option, 8, "maximum infinity as a Float: refused" },
    { "max_float_1e30", blocks_max_option, 9, "maximum 1e30 as a Float: refused" },
    { "max_double_negative", blocks_max_option, 10, "maximum -1e300 as a Double: refused" },
    { "max_wrong_size", blocks_max_option, 11, "maximum as an Int of 2 bytes: refused as missing" },
    { "max_missing", blocks_max_option, 12, "no maximum at all: the default, longer blocks in pieces" },
    { "max_string", blocks_max_option, 13, "maximum as a String: refused as missing" },
    { "max_1", blocks_max_option, 14, "maximum 1: works, longer blocks in pieces" },
    { "max_4096", blocks_max_option, 15, "maximum 4096 as an Int" },
    { "max_long_1024", blocks_max_option, 16, "maximum 1024 as a Long" },
    { "max_float_512", blocks_max_option, 17, "maximum 512 as a Float" },
    { "max_double_2048", blocks_max_option, 18, "maximum 2048 as a Double" },
    { "max_65536", blocks_max_option, 19, "maximum 65536: works" },
    { "min_over_max", blocks_other_options, 0, "minimum 8192 over a maximum of 1024: ignored" },
    { "min_nominal_negative", blocks_other_options, 1, "minimum -5, nominal INT_MIN: ignored" },
    { "nominal_int_max", blocks_other_options, 2, "nominal INT_MAX: ignored" },
    { "sequence_size_0", blocks_other_options, 3, "sequence size 0: ignored" },
    { "only_max", blocks_other_options, 4, "no minimum or nominal length: fine" },
    { "no_rate_option", blocks_other_options, 5, "no sample-rate option: the instantiate rate" },
    { "no_urid_map", features_missing, 0, "no urid:map: works, with URIDs of its own" },
    { "no_options", features_missing, 1, "no options feature: works, longer blocks in pieces" },
    { "no_bounded_block_length", features_missing, 2, "no boundedBlockLength: works" },
    { "null_features", features_missing, 3, "a NULL feature array: works as no features" },
};

/* The count comes from the array itself, so a row added above is included without further change. */
const Group blocks_group = { "blocks", blocks_cases, ARRAY_LENGTH(blocks_cases) };
