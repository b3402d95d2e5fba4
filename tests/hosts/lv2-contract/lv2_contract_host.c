/*
 * tevorin-lv2-contract-host: drives an LV2 plug-in bundle the way any host might, straight
 * through the LV2 C API (lilv only finds the bundle), and checks that nothing crashes, hangs
 * or aborts whatever the host does.
 *
 * Each row of the table is one host behaviour and runs in a child process of its own, under
 * a watchdog and an address-space limit, so that a crash, an abort, a runaway allocation or a
 * hang fails that row alone. A row passes when its calls are refused (instantiate returning
 * NULL is LV2's refusal) or the audio comes out untouched; and wherever an instance has run,
 * the latency port says what the saved delay means at the instance's rate
 * (milliseconds x rate / 1000, truncated).
 *
 *   tevorin-lv2-contract-host --bundle DIR [--two-copies] [--group NAME] [--case NAME]
 *   tevorin-lv2-contract-host --bundle DIR --list
 *   tevorin-lv2-contract-host --bundle DIR --time N
 *
 * The process makes a HOME of its own and points LV2_PATH at the bundle's folder only, so
 * nothing installed can stand in for it; with --two-copies it installs a second copy of the
 * bundle in that HOME's .lv2 and searches both, as a user's machine with a package and an
 * install of their own does.
 * The editor rows need an X display (the tests run under Xvfb). --time prints what opening
 * and closing instances costs, for looking into teardown; it checks nothing.
 */
#define _GNU_SOURCE
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <XErrorHandler.h>
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <errno.h>
#include <float.h>
#include <ftw.h>
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <lv2_urid_map.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define THREAD_SANITIZER 1
#endif
#endif
#ifndef ADDRESS_SANITIZER
#define ADDRESS_SANITIZER 0
#endif
#ifndef THREAD_SANITIZER
#define THREAD_SANITIZER 0
#endif
#define ADDRESS_SPACE_LIMITED (!ADDRESS_SANITIZER && !THREAD_SANITIZER)

#if ADDRESS_SANITIZER
/* The same memory limit as the address-space limit of other builds: an allocation past it
   fails, and a row whose memory grows past it ends. The careless hosts of the table leave
   instances behind on purpose, so what they leave is no finding. */
const char* __asan_default_options(void);
const char* __asan_default_options(void)
{
    return "allocator_may_return_null=1:max_allocation_size_mb=3072:hard_rss_limit_mb=3072:detect_leaks=0";
}
#endif

#define PLUGIN_URI "https://morvane.com/plugins/tevorin"
#define DELAY_URI PLUGIN_URI ":customDelayMS"
#define STATE_URI PLUGIN_URI ":StateString"
#define PROGRAM_URI PLUGIN_URI ":Program"

enum {
    host_block = 4096,             /* the maximum block length this host promises by default */
    buffer_frames = 3 * host_block + 64,
    atom_capacity = 16384,
    max_channels = 8,
    case_seconds = 60,             /* watchdog per row; rows take well under a second */
};
#if ADDRESS_SPACE_LIMITED
static const rlim_t memory_limit = (rlim_t)3 << 30;
#endif
static const uint32_t sentinel_bits = 0x7fc0dea1u; /* a NaN no plug-in writes by accident */

/* ---------------------------------------------------------------------------------------- */
/* The URID map: the plug-in maps from its own threads too (lv2_urid_map.h). */

static LV2_URID map(const char *uri) { return map_uri(NULL, uri); }

static LV2_URID_Map urid_map = { NULL, map_uri };
static LV2_URID_Unmap urid_unmap = { NULL, unmap_urid };

/* ---------------------------------------------------------------------------------------- */
/* What a row reports when it fails. */

static char failure[1024];

static int fail(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vsnprintf(failure, sizeof failure, fmt, args);
    va_end(args);
    return 1;
}

#define CHECK(cond, ...)                                                                       \
    do {                                                                                       \
        if (!(cond))                                                                           \
            return fail(__VA_ARGS__);                                                          \
    } while (0)

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

/* ---------------------------------------------------------------------------------------- */
/* The bundle as lilv reads it. */

static LilvWorld *world;
static const LilvPlugin *plugin;
static const char *bundle_dir, *other_bundle_dir;

static struct {
    uint32_t count;
    uint32_t audio_in[max_channels], audio_out[max_channels], n_in, n_out;
    int64_t atom_in, atom_out, latency, freewheel, enabled;
} layout;

static void find_ports(void)
{
    LilvNode *input = lilv_new_uri(world, LV2_CORE__InputPort), *output = lilv_new_uri(world, LV2_CORE__OutputPort);
    LilvNode *audio = lilv_new_uri(world, LV2_CORE__AudioPort), *atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode *freewheel = lilv_new_uri(world, LV2_CORE__freeWheeling), *enabled = lilv_new_uri(world, LV2_CORE__enabled);
    layout.count = lilv_plugin_get_num_ports(plugin);
    layout.atom_in = layout.atom_out = layout.latency = layout.freewheel = layout.enabled = -1;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const LilvPort *port = lilv_plugin_get_port_by_index(plugin, i);
        const int in = lilv_port_is_a(plugin, port, input);
        if (lilv_port_is_a(plugin, port, audio)) {
            if (in && layout.n_in < max_channels)
                layout.audio_in[layout.n_in++] = i;
            else if (!in && layout.n_out < max_channels)
                layout.audio_out[layout.n_out++] = i;
        } else if (lilv_port_is_a(plugin, port, atom)) {
            *(in ? &layout.atom_in : &layout.atom_out) = i;
        }
    }
    if (lilv_plugin_has_latency(plugin))
        layout.latency = lilv_plugin_get_latency_port_index(plugin);
    const LilvPort *p = lilv_plugin_get_port_by_designation(plugin, input, freewheel);
    layout.freewheel = p ? (int64_t)lilv_port_get_index(plugin, p) : -1;
    p = lilv_plugin_get_port_by_designation(plugin, input, enabled);
    layout.enabled = p ? (int64_t)lilv_port_get_index(plugin, p) : -1;
    LilvNode *nodes[] = { input, output, audio, atom, freewheel, enabled };
    for (size_t i = 0; i < sizeof nodes / sizeof *nodes; ++i)
        lilv_node_free(nodes[i]);
}

/* ---------------------------------------------------------------------------------------- */
/* Instances: the options and features a host hands to instantiate. */

typedef struct {
    LV2_Options_Option options[12];
    int32_t ints[12];
    int64_t longs[12];
    float floats[12];
    double doubles[12];
    int count;
    int no_map, no_options, no_bounded, null_features;
} Setup;

static void add_option(Setup *s, const char *key, LV2_URID type, uint32_t size, const void *value)
{
    s->options[s->count++] = (LV2_Options_Option){ LV2_OPTIONS_INSTANCE, 0, map(key), size, type, value };
    s->options[s->count] = (LV2_Options_Option){ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL };
}

static void add_int(Setup *s, const char *key, int32_t value)
{
    s->ints[s->count] = value;
    add_option(s, key, map(LV2_ATOM__Int), sizeof(int32_t), &s->ints[s->count]);
}

/* The options of a host that promises blocks of at most `max` frames. */
static void usual_options(Setup *s, double rate, int32_t max)
{
    memset(s, 0, sizeof *s);
    add_int(s, LV2_BUF_SIZE__minBlockLength, 1);
    add_int(s, LV2_BUF_SIZE__maxBlockLength, max);
    add_int(s, LV2_BUF_SIZE__nominalBlockLength, max);
    add_int(s, LV2_BUF_SIZE__sequenceSize, atom_capacity);
    s->floats[s->count] = (float)rate;
    add_option(s, LV2_PARAMETERS__sampleRate, map(LV2_ATOM__Float), sizeof(float), &s->floats[s->count]);
}

static void remove_option(Setup *s, const char *key)
{
    const LV2_URID urid = map(key);
    for (int i = 0; i < s->count; ++i)
        if (s->options[i].key == urid) {
            memmove(&s->options[i], &s->options[i + 1], (size_t)(s->count - i) * sizeof *s->options);
            --s->count;
            return;
        }
}

static LV2_Options_Option *find_option(Setup *s, const char *key)
{
    for (int i = 0; i < s->count; ++i)
        if (s->options[i].key == map(key))
            return (LV2_Options_Option *)&s->options[i];
    return NULL;
}

typedef struct {
    LilvInstance *lilv;
    const LV2_Descriptor *d;
    LV2_Handle h;
    LV2_Handle raw; /* an instance made through the descriptor, beside lilv's */
    double rate;
    const LV2_State_Interface *state;
    float in[max_channels][buffer_frames], out[max_channels][buffer_frames];
    union {
        LV2_Atom_Sequence seq;
        uint8_t bytes[atom_capacity];
    } atom_in, atom_out;
    float latency, freewheel, enabled;
    uint64_t frames_run;
    unsigned in_unconnected, out_unconnected; /* bit per channel */
} Instance;

static const LV2_Feature map_feature = { LV2_URID__map, &urid_map };
static const LV2_Feature unmap_feature = { LV2_URID__unmap, &urid_unmap };
static const LV2_Feature bounded_feature = { LV2_BUF_SIZE__boundedBlockLength, NULL };

/* Instantiates with the setup's options and features; NULL when the plug-in refuses. */
static Instance *instantiate_with(double rate, Setup *s)
{
    static LV2_Feature options_feature;
    options_feature = (LV2_Feature){ LV2_OPTIONS__options, s->options };
    const LV2_Feature *features[6];
    int n = 0;
    if (!s->no_map)
        features[n++] = &map_feature;
    features[n++] = &unmap_feature;
    if (!s->no_options)
        features[n++] = &options_feature;
    if (!s->no_bounded)
        features[n++] = &bounded_feature;
    features[n] = NULL;

    Instance *inst = calloc(1, sizeof *inst);
    inst->rate = rate;
    inst->lilv = lilv_plugin_instantiate(plugin, rate, features);
    if (!inst->lilv)
        return free(inst), NULL;
    inst->d = lilv_instance_get_descriptor(inst->lilv);
    inst->h = lilv_instance_get_handle(inst->lilv);
    if (s->null_features) {
        /* lilv wants an array, so this goes to the descriptor directly; lilv's instance keeps
         * the library loaded. */
        char *dir = lilv_node_get_path(lilv_plugin_get_bundle_uri(plugin), NULL);
        inst->raw = inst->d->instantiate(inst->d, rate, dir, NULL);
        lilv_free(dir);
        if (!inst->raw) {
            lilv_instance_free(inst->lilv);
            return free(inst), NULL;
        }
        inst->h = inst->raw;
    }
    inst->state = inst->d->extension_data ? inst->d->extension_data(LV2_STATE__interface) : NULL;
    inst->enabled = 1.0f;
    return inst;
}

static Instance *instantiate_at(double rate)
{
    Setup s;
    usual_options(&s, rate, host_block);
    return instantiate_with(rate, &s);
}

static void cleanup(Instance *inst)
{
    if (inst && inst->raw)
        inst->d->cleanup(inst->raw);
    if (inst)
        lilv_instance_free(inst->lilv);
    free(inst);
}

/* Every port connected to the instance's own buffers, but those in `skip` (port indices). */
static void connect_all_but(Instance *inst, const uint32_t *skip, int nskip)
{
    inst->in_unconnected = inst->out_unconnected = 0;
    for (uint32_t port = 0; port < layout.count; ++port) {
        void *data = NULL;
        for (uint32_t c = 0; c < layout.n_in; ++c)
            if (layout.audio_in[c] == port)
                data = inst->in[c];
        for (uint32_t c = 0; c < layout.n_out; ++c)
            if (layout.audio_out[c] == port)
                data = inst->out[c];
        if ((int64_t)port == layout.atom_in)
            data = &inst->atom_in;
        if ((int64_t)port == layout.atom_out)
            data = &inst->atom_out;
        if ((int64_t)port == layout.latency)
            data = &inst->latency;
        if ((int64_t)port == layout.freewheel)
            data = &inst->freewheel;
        if ((int64_t)port == layout.enabled)
            data = &inst->enabled;
        int skipped = 0;
        for (int k = 0; k < nskip; ++k)
            skipped |= skip[k] == port;
        if (skipped) {
            for (uint32_t c = 0; c < layout.n_in; ++c)
                if (layout.audio_in[c] == port)
                    inst->in_unconnected |= 1u << c;
            for (uint32_t c = 0; c < layout.n_out; ++c)
                if (layout.audio_out[c] == port)
                    inst->out_unconnected |= 1u << c;
            continue;
        }
        inst->d->connect_port(inst->h, port, data);
    }
}

static void connect_all(Instance *inst) { connect_all_but(inst, NULL, 0); }

/* A sample of a signal no plug-in makes by accident: noise at all scales, never a denormal. */
static float signal_at(uint64_t frame, uint32_t channel)
{
    uint64_t x = (frame + 1) * 0x9E3779B97F4A7C15ull ^ (uint64_t)(channel + 1) * 0xD1B54A32D192ED03ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    const float v = (float)((int32_t)(uint32_t)x) / 2147483648.0f;
    return fabsf(v) < 1e-30f ? 0.5f : v;
}

static void empty_sequence(LV2_Atom_Sequence *seq)
{
    seq->atom = (LV2_Atom){ sizeof(LV2_Atom_Sequence_Body), map(LV2_ATOM__Sequence) };
    seq->body = (LV2_Atom_Sequence_Body){ 0, 0 };
}

/* One patch:Set of the delay, in the host's next block. */
static void queue_delay(Instance *inst, LV2_URID value_type, const void *value, uint32_t size)
{
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame seq, obj;
    lv2_atom_forge_init(&forge, &urid_map);
    lv2_atom_forge_set_buffer(&forge, inst->atom_in.bytes, sizeof inst->atom_in);
    lv2_atom_forge_sequence_head(&forge, &seq, 0);
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &obj, 0, map(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, map(DELAY_URI));
    lv2_atom_forge_key(&forge, map(LV2_PATCH__value));
    lv2_atom_forge_atom(&forge, size, value_type);
    lv2_atom_forge_write(&forge, value, size);
    lv2_atom_forge_pop(&forge, &obj);
    lv2_atom_forge_pop(&forge, &seq);
}

static void queue_delay_float(Instance *inst, float ms)
{
    queue_delay(inst, map(LV2_ATOM__Float), &ms, sizeof ms);
}

/* The patch vocabulary, mapped once before any row: the threads rows' audio thread writes and
 * reads it in every block, where the host's part must cost little beside the plug-in's. */
static struct {
    LV2_Atom_Forge forge; /* initialised; each message copies it */
    LV2_URID sequence, chunk, object, urid, float_type, set, subject, property, value, delay;
} patch;

static void map_patch_vocabulary(void)
{
    lv2_atom_forge_init(&patch.forge, &urid_map);
    patch.sequence = map(LV2_ATOM__Sequence), patch.chunk = map(LV2_ATOM__Chunk);
    patch.object = map(LV2_ATOM__Object), patch.urid = map(LV2_ATOM__URID), patch.float_type = map(LV2_ATOM__Float);
    patch.set = map(LV2_PATCH__Set), patch.subject = map(LV2_PATCH__subject);
    patch.property = map(LV2_PATCH__property), patch.value = map(LV2_PATCH__value), patch.delay = map(DELAY_URI);
}

/* A patch message of the host's: a patch:Set of the delay, or a patch:Get. */
typedef struct {
    const char *otype;    /* LV2_PATCH__Set or LV2_PATCH__Get */
    const char *subject;  /* NULL: none, which is the plug-in */
    const char *property; /* NULL: none, which a Get means as every parameter */
    float value;          /* a Set's */
} Patch;

/* The patch messages in the host's next block, in this order. */
static void queue_patches(Instance *inst, const Patch *patches, int n)
{
    LV2_Atom_Forge forge = patch.forge;
    LV2_Atom_Forge_Frame seq, obj;
    lv2_atom_forge_set_buffer(&forge, inst->atom_in.bytes, sizeof inst->atom_in);
    lv2_atom_forge_sequence_head(&forge, &seq, 0);
    for (int i = 0; i < n; ++i) {
        const Patch *p = &patches[i];
        const LV2_URID otype = map(p->otype);
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &obj, 0, otype);
        if (p->subject) {
            lv2_atom_forge_key(&forge, patch.subject);
            lv2_atom_forge_urid(&forge, map(p->subject));
        }
        if (p->property) {
            lv2_atom_forge_key(&forge, patch.property);
            lv2_atom_forge_urid(&forge, map(p->property));
        }
        if (otype == patch.set) {
            lv2_atom_forge_key(&forge, patch.value);
            lv2_atom_forge_float(&forge, p->value);
        }
        lv2_atom_forge_pop(&forge, &obj);
    }
    lv2_atom_forge_pop(&forge, &seq);
}

static const Patch get_all = { LV2_PATCH__Get, NULL, NULL, 0 };

/* One run of n frames, the host's part: inputs filled, outputs marked, atom ports readied.
 * The input sequence is emptied after the run, so a queued message goes in one block only. */
static void run_raw(Instance *inst, uint32_t n)
{
    for (uint32_t c = 0; c < layout.n_in; ++c)
        for (uint32_t f = 0; f < n && f < buffer_frames; ++f)
            inst->in[c][f] = signal_at(inst->frames_run + f, c);
    for (uint32_t c = 0; c < layout.n_out; ++c)
        for (uint32_t f = 0; f < buffer_frames; ++f)
            memcpy(&inst->out[c][f], &sentinel_bits, sizeof(float));
    if (inst->atom_in.seq.atom.type != map(LV2_ATOM__Sequence))
        empty_sequence(&inst->atom_in.seq);
    inst->atom_out.seq.atom = (LV2_Atom){ sizeof inst->atom_out - sizeof(LV2_Atom), map(LV2_ATOM__Chunk) };
    inst->d->run(inst->h, n);
    inst->frames_run += n;
    empty_sequence(&inst->atom_in.seq);
}

static int is_sentinel(float v) { return memcmp(&v, &sentinel_bits, sizeof v) == 0; }

/* What came out of the last run: each connected output holds its input untouched; an output
 * whose input was left unconnected holds silence or was passed over; nothing past n. */
static int check_audio(Instance *inst, uint32_t n, uint64_t first_frame)
{
    for (uint32_t c = 0; c < layout.n_out; ++c) {
        if (inst->out_unconnected & (1u << c))
            continue;
        const float *out = inst->out[c];
        const int input_missing = c >= layout.n_in || (inst->in_unconnected & (1u << c));
        const int passed_over = n > 0 && is_sentinel(out[0]);
        for (uint32_t f = 0; f < n; ++f) {
            if (input_missing) {
                CHECK(passed_over ? is_sentinel(out[f]) : out[f] == 0.0f,
                      "output %u frame %u is %g where its unconnected input should give silence", c, f, out[f]);
            } else {
                const float want = signal_at(first_frame + f, c);
                CHECK(memcmp(&out[f], &want, sizeof want) == 0,
                      "output %u frame %u of %u is %.9g, input was %.9g", c, f, n, out[f], want);
            }
        }
        for (uint32_t f = n; f < buffer_frames; ++f)
            CHECK(is_sentinel(out[f]), "output %u written at frame %u, past the block of %u", c, f, n);
    }
    return 0;
}

static int run_checked(Instance *inst, uint32_t n)
{
    const uint64_t first = inst->frames_run;
    run_raw(inst, n);
    return check_audio(inst, n, first);
}

/* What the plug-in told the host on its notify port in the last block. */
typedef struct {
    int sets;      /* patch:Set messages of the delay, with a delay for a value */
    float delay;   /* the last one's value */
    int strange;   /* patch:Set messages of anything else, or with a value that is no delay */
} Notified;

static Notified read_notify(const Instance *inst)
{
    Notified said = { 0, NAN, 0 };
    const LV2_Atom_Sequence *seq = &inst->atom_out.seq;
    if (seq->atom.type != patch.sequence || seq->atom.size > sizeof inst->atom_out - sizeof(LV2_Atom))
        return said;
    LV2_ATOM_SEQUENCE_FOREACH (seq, event) {
        if (event->body.type != patch.object)
            continue;
        const LV2_Atom_Object *object = (const LV2_Atom_Object *)&event->body;
        if (object->body.otype != patch.set)
            continue;
        const LV2_Atom *property = NULL, *value = NULL;
        lv2_atom_object_get(object, patch.property, &property, patch.value, &value, 0);
        const int of_delay = property && property->type == patch.urid &&
                             ((const LV2_Atom_URID *)property)->body == patch.delay;
        const float v = value && value->type == patch.float_type && value->size == sizeof(float)
                            ? ((const LV2_Atom_Float *)value)->body
                            : NAN;
        if (of_delay && v >= 0 && v <= 1000 && v == floorf(v))
            ++said.sets, said.delay = v;
        else
            ++said.strange;
    }
    return said;
}

/* ---------------------------------------------------------------------------------------- */
/* Saved state: the plug-in stores one string, the framework's own base-64 form of its state
 * block ("<size>.<digits>", six bits per character, low bits first). */

typedef struct {
    char *text;
    size_t size;
    uint32_t key, type, flags;
    int calls;
    LV2_State_Status answer;
} Stored;

static LV2_State_Status store_value(LV2_State_Handle handle, uint32_t key, const void *value, size_t size,
                                    uint32_t type, uint32_t flags)
{
    Stored *s = handle;
    ++s->calls;
    if (s->answer != LV2_STATE_SUCCESS)
        return s->answer;
    free(s->text);
    s->text = malloc(size + 1);
    memcpy(s->text, value, size);
    s->text[size] = '\0';
    s->size = size;
    s->key = key;
    s->type = type;
    s->flags = flags;
    return LV2_STATE_SUCCESS;
}

static const char base64_digits[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

static size_t decode_state(const char *text, uint8_t *out, size_t capacity)
{
    const char *dot = strchr(text, '.');
    if (!dot)
        return 0;
    const size_t size = strtoul(text, NULL, 10);
    if (size > capacity)
        return 0;
    memset(out, 0, size);
    size_t bit = 0;
    for (const char *p = dot + 1; *p; ++p, bit += 6) {
        const char *at = strchr(base64_digits, *p);
        if (!at)
            return 0;
        const unsigned v = (unsigned)(at - base64_digits);
        for (int b = 0; b < 6; ++b)
            if ((v >> b) & 1u && (bit + b) / 8 < size)
                out[(bit + b) / 8] |= (uint8_t)(1u << ((bit + b) % 8));
    }
    return size;
}

/* The delay in a saved state, or -1 when the state cannot be read. */
static long delay_in_state(const Stored *s)
{
    enum { capacity = 1 << 16 };
    uint8_t *block = malloc(capacity); /* the threads rows read states on two threads at once */
    const size_t size = s->text && block ? decode_state(s->text, block, capacity - 1) : 0;
    long ms = -1;
    if (size >= 8) {
        block[size] = 0;
        const char *xml = (const char *)block + 8;
        const char *param = strstr(xml, "\"customDelayMS\"");
        const char *value = param ? strstr(param, "value=\"") : NULL;
        ms = value ? lrint(strtod(value + 7, NULL)) : -1;
    }
    free(block);
    return ms;
}

static int save(Instance *inst, Stored *out)
{
    memset(out, 0, sizeof *out);
    CHECK(inst->state, "no state interface");
    const LV2_Feature *features[] = { &map_feature, &unmap_feature, NULL };
    const LV2_State_Status status = inst->state->save(inst->h, store_value, out, LV2_STATE_IS_POD, features);
    CHECK(status == LV2_STATE_SUCCESS && out->text, "save failed (status %d)", status);
    CHECK(out->key == map(STATE_URI) && out->type == map(LV2_ATOM__String),
          "saved under %s as %s", unmap_urid(NULL, out->key), unmap_urid(NULL, out->type));
    return 0;
}

static long saved_delay(Instance *inst)
{
    Stored s;
    if (save(inst, &s))
        return -1;
    const long ms = delay_in_state(&s);
    free(s.text);
    return ms;
}

/* The delay a save holds, or -1; it leaves `failure` alone, for the threads rows' other threads. */
static long delay_of_a_save(Instance *inst)
{
    Stored s;
    memset(&s, 0, sizeof s);
    const LV2_Feature *features[] = { &map_feature, &unmap_feature, NULL };
    const LV2_State_Status status = inst->state->save(inst->h, store_value, &s, LV2_STATE_IS_POD, features);
    const long ms = status == LV2_STATE_SUCCESS ? delay_in_state(&s) : -1;
    free(s.text);
    return ms;
}

static long expected_latency(long ms, double rate) { return (long)floor((double)ms * rate / 1000.0); }

/* The saved delay and the latency port agree. A delay set in a block reaches the latency by
 * way of the plug-in's message thread, so blocks keep coming until they agree or time runs out. */
static int check_latency(Instance *inst)
{
    long ms = -1, want = -1;
    for (int tries = 0; tries < 500; ++tries) {
        ms = saved_delay(inst);
        CHECK(ms >= 0, "the saved state holds no delay: %s", failure);
        want = expected_latency(ms, inst->rate);
        inst->latency = -12345.0f;
        if (run_checked(inst, 64))
            return 1;
        if (inst->latency == (float)want)
            return 0;
        usleep(10000);
    }
    return fail("latency port says %.0f, the saved delay of %ld ms at %g Hz means %ld", inst->latency, ms, inst->rate,
                want);
}

/* A retrieve function that answers each key from a small table. */
typedef struct {
    const char *key;
    const void *value;
    size_t size;
    const char *type;
} Answer;

typedef struct {
    Answer answers[4];
    int count;
} Retrieved;

static const void *retrieve_value(LV2_State_Handle handle, uint32_t key, size_t *size, uint32_t *type, uint32_t *flags)
{
    const Retrieved *r = handle;
    for (int i = 0; i < r->count; ++i)
        if (map(r->answers[i].key) == key) {
            *size = r->answers[i].size;
            *type = r->answers[i].type ? map(r->answers[i].type) : 0;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return r->answers[i].value;
        }
    return NULL;
}

static LV2_State_Status restore_with(Instance *inst, const Retrieved *r)
{
    const LV2_Feature *features[] = { &map_feature, &unmap_feature, NULL };
    return inst->state->restore(inst->h, retrieve_value, (void *)r, 0, features);
}

static LV2_State_Status restore_text(Instance *inst, const char *text)
{
    Retrieved r = { { { STATE_URI, text, strlen(text) + 1, LV2_ATOM__String } }, 1 };
    return restore_with(inst, &r);
}

/* A saved state that holds `ms`, made by an instance of the plug-in itself. */
static char *state_holding(long ms)
{
    Instance *inst = instantiate_at(48000);
    if (!inst)
        return NULL;
    connect_all(inst);
    inst->d->activate(inst->h);
    char *text = NULL;
    queue_delay_float(inst, (float)ms);
    for (int tries = 0; tries < 500 && !text; ++tries) {
        run_raw(inst, 64);
        Stored s;
        if (save(inst, &s) == 0 && delay_in_state(&s) == ms)
            text = s.text;
        else
            free(s.text), usleep(10000);
    }
    inst->d->deactivate(inst->h);
    cleanup(inst);
    return text;
}

/* ---------------------------------------------------------------------------------------- */
/* The table. */

typedef struct Row Row;
typedef int (*RowFn)(const Row *);
struct Row {
    const char *group, *name;
    RowFn fn;
    double arg;       /* a rate, a block length, a port, a value: what the row varies */
    const char *what; /* the host behaviour and the answer the plug-in owes it */
};

/* An instance that works from start to end: audio untouched in every block, latency agreeing. */
static int works(Instance *inst, const uint32_t *blocks, int nblocks)
{
    for (int i = 0; i < nblocks; ++i)
        if (run_checked(inst, blocks[i]))
            return 1;
    return check_latency(inst);
}

/* -- lifecycle -- */

static int lifecycle_usual(const Row *row)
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

static int lifecycle_orders(const Row *row)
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
static int lifecycle_many(const Row *row)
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
static int lifecycle_repeat(const Row *row)
{
    for (int i = 0; i < (int)row->arg; ++i)
        if (lifecycle_usual(row))
            return fail("round %d: %s", i, failure);
    return 0;
}

/* Buffers moved between blocks, and input and output sharing one buffer (in place). */
static int lifecycle_buffers(const Row *row)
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

/* -- block lengths -- */

static int blocks_run(const Row *row)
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
typedef struct {
    OptKind kind;
    double value;
    int refused;
} MaxBlock;

static const MaxBlock max_blocks[] = {
    { OPT_INT, 0, 1 },           { OPT_INT, -1, 1 },           { OPT_INT, INT32_MIN, 1 },
    { OPT_INT, INT32_MAX, 1 },   { OPT_INT, 1 << 24, 1 },      { OPT_LONG, 1ll << 40, 1 },
    { OPT_LONG, -4096, 1 },      { OPT_FLOAT, NAN, 1 },        { OPT_FLOAT, INFINITY, 1 },
    { OPT_FLOAT, 1e30, 1 },      { OPT_DOUBLE, -1e300, 1 },    { OPT_SHORT_INT, 512, 1 },
    { OPT_MISSING, 8192, 0 },       { OPT_STRING, 512, 1 },       { OPT_INT, 1, 0 },
    { OPT_INT, 4096, 0 },        { OPT_LONG, 1024, 0 },        { OPT_FLOAT, 512, 0 },
    { OPT_DOUBLE, 2048, 0 },     { OPT_INT, 65536, 0 },
};

static int blocks_max_option(const Row *row)
{
    const MaxBlock *m = &max_blocks[(int)row->arg];
    Setup s;
    usual_options(&s, 48000, host_block);
    LV2_Options_Option *o = find_option(&s, LV2_BUF_SIZE__maxBlockLength);
    static const char text[] = "512";
    switch (m->kind) {
    case OPT_INT: *(int32_t *)o->value = (int32_t)m->value; break;
    case OPT_LONG: s.longs[1] = (int64_t)m->value, o->value = &s.longs[1], o->size = 8, o->type = map(LV2_ATOM__Long); break;
    case OPT_FLOAT: s.floats[1] = (float)m->value, o->value = &s.floats[1], o->size = 4, o->type = map(LV2_ATOM__Float); break;
    case OPT_DOUBLE: s.doubles[1] = m->value, o->value = &s.doubles[1], o->size = 8, o->type = map(LV2_ATOM__Double); break;
    case OPT_SHORT_INT: o->size = 2; break;
    case OPT_STRING: o->value = text, o->size = sizeof text, o->type = map(LV2_ATOM__String); break;
    case OPT_MISSING: remove_option(&s, LV2_BUF_SIZE__maxBlockLength); break;
    }
    Instance *inst = instantiate_with(48000, &s);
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
    const uint32_t blocks[] = { FIT(max), 1, FIT(max + 1), FIT(3 * max + 7), 0 };
#undef FIT
    if (works(inst, blocks, 5))
        return 1;
    cleanup(inst);
    return 0;
}

/* Minimum and nominal lengths that contradict the maximum change nothing: only the
 * maximum bounds a block. */
static int blocks_other_options(const Row *row)
{
    Setup s;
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
    case 5: remove_option(&s, LV2_PARAMETERS__sampleRate); break;
    }
    Instance *inst = instantiate_with(48000, &s);
    CHECK(inst, "refused a host whose maximum block length is fine");
    connect_all(inst);
    inst->d->activate(inst->h);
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
static int features_missing(const Row *row)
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
    const uint32_t blocks[] = { 512, 1, buffer_frames };
    if (s.no_map || s.null_features) {
        for (size_t i = 0; i < sizeof blocks / sizeof *blocks; ++i)
            if (run_checked(inst, blocks[i]))
                return 1;
        const long want = expected_latency(1000, inst->rate);
        CHECK(inst->latency == (float)want, "latency port says %.0f, the default delay means %ld", inst->latency, want);
    } else if (works(inst, blocks, 3)) {
        return 1;
    }
    cleanup(inst);
    return 0;
}

/* -- ports -- */

static int ports_unconnected(const Row *row)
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
static int ports_out_of_range(const Row *row)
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
static int ports_control_values(const Row *row)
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
static int ports_atoms(const Row *row)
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

static int ports_patch_get(const Row *row)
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

/* -- sample rates -- */

static int rates(const Row *row)
{
    const double rate = row->arg;
    Instance *inst = instantiate_at(rate);
    const int usable = isfinite(rate) && rate > 0 && rate <= INT32_MAX;
    if (!usable) {
        CHECK(!inst, "accepted a sample rate of %g", rate);
        return 0;
    }
    CHECK(inst, "refused a sample rate of %g", rate);
    connect_all(inst);
    inst->d->activate(inst->h);
    queue_delay_float(inst, 999);
    const uint32_t blocks[] = { 256, 4096 };
    if (works(inst, blocks, 2))
        return 1;
    cleanup(inst);
    return 0;
}

/* -- state -- */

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
static int state_damaged(const Row *row)
{
    Instance *inst = NULL;
    if (instance_holding(&inst, 300))
        return 1;
    static const char not_terminated[4] = { '1', '2', '.', 'A' };
    static const char embedded_nul[] = "8.AAAA\0AAAAAA";
    static const int32_t program_index[] = { -1, INT32_MAX, 1 };
    static const int64_t long_index = 0;
    Retrieved r = { .count = 1 };
    switch ((int)row->arg) {
    case 0: r.count = 0; break; /* the key is missing */
    case 1: r.answers[0] = (Answer){ STATE_URI, "300", 4, LV2_ATOM__Int }; break;
    case 2: r.answers[0] = (Answer){ STATE_URI, "", 1, LV2_ATOM__String }; break;
    case 3: r.answers[0] = (Answer){ STATE_URI, "", 0, LV2_ATOM__String }; break;
    case 4: r.answers[0] = (Answer){ STATE_URI, not_terminated, sizeof not_terminated, LV2_ATOM__String }; break;
    case 5: r.answers[0] = (Answer){ STATE_URI, "99999999999.ABCD", 17, LV2_ATOM__String }; break;
    case 6: r.answers[0] = (Answer){ STATE_URI, "not a saved state at all", 25, LV2_ATOM__String }; break;
    case 7: r.answers[0] = (Answer){ STATE_URI, embedded_nul, sizeof embedded_nul, LV2_ATOM__String }; break;
    case 8: r.answers[0] = (Answer){ STATE_URI, "300", 4, NULL }; break;
    case 9: r.answers[0] = (Answer){ PROGRAM_URI, &program_index[0], 4, LV2_ATOM__Int }; break;
    case 10: r.answers[0] = (Answer){ PROGRAM_URI, &program_index[1], 4, LV2_ATOM__Int }; break;
    case 11: r.answers[0] = (Answer){ PROGRAM_URI, &program_index[2], 4, LV2_ATOM__Int }; break;
    case 12: r.answers[0] = (Answer){ PROGRAM_URI, &long_index, 8, LV2_ATOM__Long }; break;
    case 13: { /* the plug-in's own state cut short */
        char *text = state_holding(40);
        CHECK(text, "no state");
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
static int state_store_fails(const Row *row)
{
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    const LV2_State_Status answers[] = { LV2_STATE_ERR_UNKNOWN, LV2_STATE_ERR_NO_SPACE, LV2_STATE_ERR_BAD_TYPE };
    Stored s = { .answer = answers[(int)row->arg] };
    const LV2_Feature *features[] = { &map_feature, NULL };
    const LV2_State_Status status = inst->state->save(inst->h, store_value, &s, 0, features);
    CHECK(s.calls > 0, "never called the store function");
    CHECK(status != LV2_STATE_SUCCESS, "the store function failed (%d) but the save reported success", s.answer);
    free(s.text);
    connect_all(inst);
    const uint32_t blocks[] = { 64 };
    if (works(inst, blocks, 1))
        return 1;
    cleanup(inst);
    return 0;
}

/* Saves and restores at every point of the life of an instance, and between blocks. */
static int state_timing(const Row *row)
{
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
        CHECK(saved_delay(inst) == 1000 && saved_delay(inst) == 1000, "a new instance does not save its default");
        connect_all(inst), inst->d->activate(inst->h);
        break;
    }
    case 2: { /* restore between blocks, each time a different delay */
        connect_all(inst), inst->d->activate(inst->h);
        const long delays[] = { 120, 1000, 0, 40, 120 };
        for (int i = 0; i < 5; ++i) {
            char *t = i == 0 ? strdup(text) : state_holding(delays[i]);
            CHECK(t && restore_text(inst, t) == LV2_STATE_SUCCESS, "refused a state of %ld ms", delays[i]);
            free(t);
            CHECK(saved_delay(inst) == delays[i], "restored %ld ms, saves %ld", delays[i], saved_delay(inst));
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
static void *keep_running(void *arg)
{
    Instance *inst = arg;
    while (!stop_running)
        inst->d->run(inst->h, 64);
    return NULL;
}

static int state_during_run(const Row *row)
{
    (void)row;
    char *a = state_holding(300), *b = state_holding(40);
    CHECK(a && b, "could not make states");
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    connect_all(inst);
    inst->d->activate(inst->h);
    pthread_t runner;
    stop_running = 0;
    pthread_create(&runner, NULL, keep_running, inst);
    for (int i = 0; i < 200; ++i) {
        restore_text(inst, i % 2 ? a : b);
        Stored s;
        if (save(inst, &s) == 0)
            free(s.text);
    }
    stop_running = 1;
    pthread_join(runner, NULL);
    free(a), free(b);
    const uint32_t blocks[] = { 64 };
    if (works(inst, blocks, 1))
        return 1;
    cleanup(inst);
    return 0;
}

/* extension_data answers only what the plug-in has, for any other URI NULL. */
static int extension_data_unknown(const Row *row)
{
    (void)row;
    Instance *inst = instantiate_at(48000);
    CHECK(inst, "refused a usual host");
    const char *uris[] = { "", "urn:nothing", LV2_OPTIONS__interface, LV2_UI__idleInterface,
                           LV2_STATE__interface "x", "http://lv2plug.in/ns/ext/worker#interface" };
    for (int i = 0; i < 6; ++i)
        CHECK(inst->d->extension_data(uris[i]) == NULL, "answered extension data for <%s>", uris[i]);
    CHECK(inst->d->extension_data(LV2_STATE__interface) != NULL, "no state interface");

    /* the library's descriptor list ends after its one plug-in, however far a host asks */
    char *file = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), NULL);
    void *lib = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    lilv_free(file);
    CHECK(lib, "cannot open the library: %s", dlerror());
    LV2_Descriptor_Function descriptor = (LV2_Descriptor_Function)dlsym(lib, "lv2_descriptor");
    CHECK(descriptor && descriptor(0) == inst->d, "lv2_descriptor(0) is not the plug-in");
    const uint32_t past[] = { 1, 2, INT32_MAX, UINT32_MAX };
    for (int i = 0; i < 4; ++i)
        CHECK(descriptor(past[i]) == NULL, "lv2_descriptor(%u) is not NULL", past[i]);
    cleanup(inst);
    dlclose(lib);
    return 0;
}

/* ---------------------------------------------------------------------------------------- */
/* The editor: the UI binary as a host loads it, in a window of the host's under Xvfb. */

typedef struct {
    void *lib;
    const LV2UI_Descriptor *d;
    LV2UI_Handle h;
    LV2UI_Widget widget;
    const LV2UI_Idle_Interface *idle;
    const LV2_Options_Interface *options;
} Ui;

static Display *display;
static Window parent_window;

static int open_display(void)
{
    if (display)
        return 0;
    display = XOpenDisplay(NULL);
    CHECK(display, "no X display (the editor rows run under Xvfb)");
    parent_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 800, 0, 0, 0);
    XMapWindow(display, parent_window);
    XSync(display, False);
    return 0;
}

/* The UI binary of `bundle` (the plug-in's own bundle when NULL), loaded as a host loads it. */
static int load_ui(Ui *ui, const char *bundle)
{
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
    ui->lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    CHECK(ui->lib, "cannot load %s: %s", path, dlerror());
    LV2UI_DescriptorFunction fn = (LV2UI_DescriptorFunction)dlsym(ui->lib, "lv2ui_descriptor");
    CHECK(fn, "no lv2ui_descriptor in %s", path);
    ui->d = fn(0);
    CHECK(ui->d && fn(1) == NULL, "the UI descriptors are not one");
    return 0;
}

static void ui_write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void *buffer)
{
    (void)controller, (void)port, (void)size, (void)protocol, (void)buffer;
}

enum { UI_NO_INSTANCE = 1, UI_NO_PARENT = 2, UI_NO_MAP = 4, UI_NO_WIDGET = 8, UI_NULL_FEATURES = 16, UI_NO_OPTIONS = 32 };

static void ui_instantiate(Ui *ui, Instance *inst, unsigned omit)
{
    static float scale = 1.0f;
    static LV2_Options_Option options[3];
    options[0] = (LV2_Options_Option){ LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 4, map(LV2_ATOM__Float), &scale };
    options[1] = (LV2_Options_Option){ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL };
    LV2_Feature instance_feature = { LV2_INSTANCE_ACCESS_URI, inst ? inst->h : NULL };
    LV2_Feature parent_feature = { LV2_UI__parent, (void *)(uintptr_t)parent_window };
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
    ui->widget = NULL;
    ui->h = ui->d->instantiate(ui->d, PLUGIN_URI, bundle_dir, ui_write, ui, (omit & UI_NO_WIDGET) ? NULL : &ui->widget,
                               (omit & UI_NULL_FEATURES) ? NULL : features);
    ui->idle = ui->d->extension_data ? ui->d->extension_data(LV2_UI__idleInterface) : NULL;
    ui->options = ui->d->extension_data ? ui->d->extension_data(LV2_OPTIONS__interface) : NULL;
}

static void ui_idle(Ui *ui, int times)
{
    for (int i = 0; i < times; ++i) {
        if (ui->h && ui->idle)
            ui->idle->idle(ui->h);
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
        }
        usleep(2000);
    }
}

static void ui_cleanup(Ui *ui)
{
    if (ui->h)
        ui->d->cleanup(ui->h);
    ui->h = NULL;
}

static Instance *running_instance(void)
{
    Instance *inst = instantiate_at(48000);
    if (!inst)
        return NULL;
    connect_all(inst);
    inst->d->activate(inst->h);
    run_checked(inst, 256);
    return inst;
}

static int ui_opens(Ui *ui, Instance *inst)
{
    ui_instantiate(ui, inst, 0);
    CHECK(ui->h, "the editor refused a host that gives every feature");
    CHECK(ui->widget, "the editor gave no widget");
    CHECK(ui->idle, "no idle interface");
    ui_idle(ui, 20);
    return 0;
}

static int ui_rows(const Row *row)
{
    if (open_display())
        return 1;
    Instance *inst = running_instance();
    CHECK(inst, "refused a usual host");
    Ui ui;
    if (load_ui(&ui, NULL))
        return 1;
    const uint32_t blocks[] = { 256 };
    switch ((int)row->arg) {
    case 0: /* open, idle, close, three times over; audio keeps running between */
        for (int i = 0; i < 3; ++i) {
            if (ui_opens(&ui, inst))
                return 1;
            if (run_checked(inst, 64))
                return 1;
            ui_cleanup(&ui);
            ui_idle(&ui, 2);
        }
        break;
    case 1: case 2: case 3: case 4: { /* a required feature or the widget left out: refused */
        const unsigned omit[] = { UI_NO_INSTANCE, UI_NO_PARENT, UI_NO_WIDGET, UI_NULL_FEATURES };
        ui_instantiate(&ui, inst, omit[(int)row->arg - 1]);
        CHECK(!ui.h, "the editor accepted a host without what it requires");
        break;
    }
    case 5: case 6: { /* no URID map, no options: still an editor, and its options work */
        ui_instantiate(&ui, inst, row->arg == 5 ? UI_NO_MAP : UI_NO_OPTIONS);
        if (ui.h) {
            ui_idle(&ui, 5);
            if (ui.options) {
                float scale = 1.5f;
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
        const float scales[] = { 2.0f, 0.0f, -1.0f, NAN, INFINITY, 1e30f, 1e-30f, 1.0f };
        for (int i = 0; i < 8; ++i) {
            LV2_Options_Option set[] = { { LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 4, map(LV2_ATOM__Float),
                                           &scales[i] },
                                         { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL } };
            ui.options->set(ui.h, set);
            ui_idle(&ui, 3);
        }
        const double wide = 2.0;
        LV2_Options_Option odd[] = { { LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 8, map(LV2_ATOM__Double), &wide },
                                     { LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 4, map(LV2_ATOM__Float), NULL },
                                     { LV2_OPTIONS_PORT, 3, map(LV2_UI__scaleFactor), 4, map(LV2_ATOM__Float), &wide },
                                     { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL } };
        ui.options->set(ui.h, odd);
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
        const char *uris[] = { "", "urn:nothing", LV2_UI__showInterface, LV2_UI__portMap, LV2_STATE__interface };
        for (int i = 0; i < 5; ++i)
            CHECK(ui.d->extension_data(uris[i]) == NULL, "the editor answered extension data for <%s>", uris[i]);
        break;
    }
    case 10: { /* a second editor for the same instance while the first is open */
        Ui second = ui;
        if (ui_opens(&ui, inst))
            return 1;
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
        inst->d->activate(inst->h);
        ui_cleanup(&ui);
        break;
    case 14: { /* the delay set and a state restored while the editor is open */
        if (ui_opens(&ui, inst))
            return 1;
        char *text = state_holding(40);
        CHECK(text, "could not make a state");
        queue_delay_float(inst, 300);
        run_checked(inst, 64);
        ui_idle(&ui, 10);
        CHECK(restore_text(inst, text) == LV2_STATE_SUCCESS, "refused its own state under the editor");
        free(text);
        ui_idle(&ui, 10);
        CHECK(saved_delay(inst) == 40, "the restore under the editor saves %ld ms", saved_delay(inst));
        ui_cleanup(&ui);
        break;
    }
    case 13: /* the instance cleaned up before its editor */
        if (ui_opens(&ui, inst))
            return 1;
        cleanup(inst);
        ui_idle(&ui, 5);
        ui_cleanup(&ui);
        dlclose(ui.lib);
        return 0;
    }
    if (works(inst, blocks, 1))
        return 1;
    cleanup(inst);
    dlclose(ui.lib);
    return 0;
}

/* Two installed copies: the instance from one copy's binary, the editor from the other's.
 * The editor must refuse an instance its own binary did not make, and take one it did. */
static int two_copies(const Row *row)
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

/* -- threads: a host's audio, editor and state threads at once -- */

/* Three threads drive one instance in rounds, as a host does. In each round an audio thread
 * runs blocks, one of which sets a new delay (never 0 or 1000 ms), while a UI thread clicks an
 * end of the editor's slider (0 ms in odd rounds, 1000 ms in even ones, so the host can tell
 * those edits apart) and then rescales, resizes, or closes and reopens the view, and a
 * background thread restores a state of 40 or 300 ms, saves, and asks for the values. The
 * block that sets the delay starts at a point that moves from round to round over the span in
 * which the others' change came in the rounds before (the restore's duration, as that thread
 * tells it; the moment the latency port last showed the editor's end, less up to 150 us), so
 * over the rounds the host's write meets their changes at every point of them, and the later
 * write stays. (The rounds that only click are short, so there are many.) Once the others
 * are done, the audio thread runs blocks that send nothing, and the value the host was last
 * told (its own patch:Set, or the plug-in's on the notify port) must be the delay a save
 * holds: a change made while the audio thread was writing the host's value must not be lost. */
enum { WITH_EDITOR = 1, WITH_STATE = 2, threads_seconds = 2, stress_frames = 64 };

typedef struct {
    Instance *inst;
    int with, others;
    char *states[2];
    Ui ui;
    pthread_barrier_t start, quiet;
    atomic_int stop, busy, get_wanted;
    _Atomic double restore_time; /* seconds, the last restore's */
    /* each written by one thread while they run, read by the row once they are joined */
    int rounds, lost, unanswered, strange, editor_heard, clicks, opened;
    float host_view;
    char audio_failure[512], lost_case[256], ui_failure[256], state_failure[256];
} Stress;

/* One block of the audio thread: a patch:Set of `value` unless it is negative, a patch:Get when
 * the background thread has asked, and what the host learns from the block. Returns whether
 * the block carried a patch:Get. The same input every time, so that little but the plug-in's
 * own work stands between two of its writes. */
static int stress_block(Stress *s, float value)
{
    Patch block[2];
    int n = 0;
    if (value >= 0)
        block[n++] = (Patch){ LV2_PATCH__Set, NULL, DELAY_URI, value };
    const int asked = atomic_exchange(&s->get_wanted, 0);
    if (asked)
        block[n++] = get_all;
    Instance *inst = s->inst;
    queue_patches(inst, block, n);
    for (uint32_t c = 0; c < layout.n_out; ++c)
        for (uint32_t f = 0; f < stress_frames; ++f)
            memcpy(&inst->out[c][f], &sentinel_bits, sizeof(float));
    inst->atom_out.seq.atom = (LV2_Atom){ sizeof inst->atom_out - sizeof(LV2_Atom), patch.chunk };
    inst->d->run(inst->h, stress_frames);
    for (uint32_t c = 0; c < layout.n_out && c < layout.n_in; ++c)
        if (memcmp(inst->out[c], inst->in[c], stress_frames * sizeof(float)) && !s->audio_failure[0])
            snprintf(s->audio_failure, sizeof s->audio_failure, "output %u differs from its input", c);
    if (value >= 0)
        s->host_view = value;
    const Notified said = read_notify(s->inst);
    s->strange += said.strange;
    if (said.sets) {
        s->host_view = said.delay;
        s->editor_heard += !asked && (said.delay == 0 || said.delay == 1000);
    }
    s->unanswered += asked && !said.sets;
    return asked;
}

static void *stress_audio(void *arg)
{
    Stress *s = arg;
    const double end = now() + threads_seconds;
    double editor_seen = -1; /* seconds after a round's start */
    for (;; ++s->rounds) {
        const int stop = now() > end;
        atomic_store(&s->busy, s->others);
        atomic_store(&s->stop, stop);
        pthread_barrier_wait(&s->start);
        if (stop)
            break;
        const double start = now(), step = (double)((unsigned)s->rounds * 7919u % 1000u) / 1000.0;
        const int restores = (s->with & WITH_STATE) && (s->rounds % 2 || !(s->with & WITH_EDITOR));
        const double offset = restores ? atomic_load(&s->restore_time) * step
                              : editor_seen >= 0 ? fmax(0, editor_seen - 150e-6 * step)
                                                 : 2e-3 * step;
        const float value = (float)(1 + (unsigned)s->rounds * 37u % 999u);
        const float editors_latency = (float)expected_latency(s->rounds % 2 ? 0 : 1000, s->inst->rate);
        int asked = 0, set = 0, seen = 0;
        while (atomic_load(&s->busy) > 0 || !set) {
            const int now_set = !set && now() - start >= offset;
            asked |= stress_block(s, now_set ? value : -1.0f);
            set |= now_set;
            if (!seen && (s->with & WITH_EDITOR) && s->inst->latency == editors_latency)
                seen = 1, editor_seen = now() - start;
        }
        pthread_barrier_wait(&s->quiet);
        for (int i = 0; i < 2; ++i)
            asked |= stress_block(s, -1);
        /* a patch:Get tells the host the value whatever news was lost: only rounds without one
           show a lost edit */
        const long ms = delay_of_a_save(s->inst);
        if (!asked && lrintf(s->host_view) != ms && s->lost++ == 0)
            snprintf(s->lost_case, sizeof s->lost_case, "round %d: the host was last told %g ms, the plug-in saves %ld",
                     s->rounds, s->host_view, ms);
    }
    return NULL;
}

/* A click of the editor's window at (x, y) of its layout, as the X server delivers one: the press
 * and the release reach the editor together, so no display update of the host's values comes
 * between them. */
static void ui_click(Ui *ui, int x, int y, float scale)
{
    const Window target = (Window)(uintptr_t)ui->widget;
    const int wx = (int)lrintf((float)x * scale), wy = (int)lrintf((float)y * scale);
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(display, target, DefaultRootWindow(display), wx, wy, &root_x, &root_y, &child);
    for (int press = 1; press >= 0; --press) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xbutton = (XButtonEvent){ .type = press ? ButtonPress : ButtonRelease, .display = display, .window = target,
                                        .root = DefaultRootWindow(display), .x = wx, .y = wy, .x_root = root_x,
                                        .y_root = root_y, .button = Button1, .state = press ? 0 : Button1Mask,
                                        .same_screen = True, .time = CurrentTime };
        XSendEvent(display, target, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XSync(display, False);
    ui->idle->idle(ui->h);
}

static void stress_open_editor(Stress *s, float *scale)
{
    ui_instantiate(&s->ui, s->inst, 0);
    *scale = 1.0f;
    if (s->ui.h && s->ui.idle) {
        ++s->opened, ui_idle(&s->ui, 3);
        return;
    }
    ui_cleanup(&s->ui);
    if (!s->ui_failure[0])
        snprintf(s->ui_failure, sizeof s->ui_failure, "the editor did not open with an idle interface (time %d)",
                 s->opened + 1);
}

static void *stress_editor(void *arg)
{
    Stress *s = arg;
    float scale = 1.0f;
    for (int round = 0;; ++round) {
        pthread_barrier_wait(&s->start);
        if (atomic_load(&s->stop))
            break;
        if (!s->ui.h)
            stress_open_editor(s, &scale);
        if (s->ui.h) {
            /* the ends of the slider's track: 0 ms on the left, 1000 ms on the right */
            ui_click(&s->ui, round % 2 ? 172 : 428, 465, scale);
            ++s->clicks;
            switch (round % 8) {
            case 3: { /* the host's scale for the view */
                scale = scale == 1.0f ? 0.75f : 1.0f;
                LV2_Options_Option set[] = { { LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), 4, map(LV2_ATOM__Float),
                                               &scale },
                                             { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL } };
                if (s->ui.options)
                    s->ui.options->set(s->ui.h, set);
                break;
            }
            case 5: /* the host's window resized under the view, and back */
                XResizeWindow(display, (Window)(uintptr_t)s->ui.widget, 400, 300);
                ui_idle(&s->ui, 1);
                XResizeWindow(display, (Window)(uintptr_t)s->ui.widget, 600, 600);
                break;
            case 7: /* closed and opened again */
                ui_cleanup(&s->ui);
                stress_open_editor(s, &scale);
                break;
            }
            s->ui.idle->idle(s->ui.h);
        }
        atomic_fetch_sub(&s->busy, 1);
        pthread_barrier_wait(&s->quiet);
    }
    ui_cleanup(&s->ui);
    return NULL;
}

static void *stress_state(void *arg)
{
    Stress *s = arg;
    for (int round = 0;; ++round) {
        pthread_barrier_wait(&s->start);
        if (atomic_load(&s->stop))
            break;
        const double start = now();
        const LV2_State_Status restored = restore_text(s->inst, s->states[round % 2]);
        atomic_store(&s->restore_time, now() - start);
        if (restored != LV2_STATE_SUCCESS && !s->state_failure[0])
            snprintf(s->state_failure, sizeof s->state_failure, "round %d: the plug-in refused its own state", round);
        const long ms = delay_of_a_save(s->inst);
        if ((ms < 0 || ms > 1000) && !s->state_failure[0])
            snprintf(s->state_failure, sizeof s->state_failure, "round %d: a save holds no delay (%ld)", round, ms);
        if (round % 2)
            atomic_store(&s->get_wanted, 1);
        atomic_fetch_sub(&s->busy, 1);
        pthread_barrier_wait(&s->quiet);
    }
    return NULL;
}

static int threads_at_once(const Row *row)
{
    static Stress s;
    memset(&s, 0, sizeof s);
    s.with = (int)row->arg;
    s.others = !!(s.with & WITH_EDITOR) + !!(s.with & WITH_STATE);
    s.states[0] = state_holding(40), s.states[1] = state_holding(300);
    CHECK(s.states[0] && s.states[1], "could not make states");
    if (s.with & WITH_EDITOR) {
        if (open_display() || load_ui(&s.ui, NULL))
            return 1;
        handleXErrorsAsAHostDoes();
    }
    s.inst = running_instance();
    CHECK(s.inst, "refused a usual host");
    s.host_view = 1000;
    for (uint32_t c = 0; c < layout.n_in; ++c)
        for (uint32_t f = 0; f < stress_frames; ++f)
            s.inst->in[c][f] = signal_at(f, c);
    pthread_barrier_init(&s.start, NULL, (unsigned)(1 + s.others));
    pthread_barrier_init(&s.quiet, NULL, (unsigned)(1 + s.others));
    pthread_t audio, editor, state;
    pthread_create(&audio, NULL, stress_audio, &s);
    if (s.with & WITH_EDITOR)
        pthread_create(&editor, NULL, stress_editor, &s);
    if (s.with & WITH_STATE)
        pthread_create(&state, NULL, stress_state, &s);
    pthread_join(audio, NULL);
    if (s.with & WITH_EDITOR)
        pthread_join(editor, NULL);
    if (s.with & WITH_STATE)
        pthread_join(state, NULL);
    pthread_barrier_destroy(&s.start);
    pthread_barrier_destroy(&s.quiet);
    free(s.states[0]), free(s.states[1]);

    CHECK(!s.audio_failure[0], "audio thread: %s", s.audio_failure);
    CHECK(!s.ui_failure[0], "UI thread: %s", s.ui_failure);
    CHECK(!s.state_failure[0], "background thread: %s", s.state_failure);
    CHECK(s.rounds > 0, "no round ran in %d s", threads_seconds);
    CHECK(s.lost == 0, "an edit was lost in %d of %d rounds; first %s", s.lost, s.rounds, s.lost_case);
    CHECK(s.unanswered == 0, "%d patch:Get messages went unanswered in their block", s.unanswered);
    CHECK(s.strange == 0, "%d patch:Set messages of something other than a delay", s.strange);
    CHECK(!(s.with & WITH_EDITOR) || s.editor_heard > 0, "none of the editor's %d clicks (in %d views) reached the host",
          s.clicks, s.opened);

    /* Once the threads stop: the host hears the delay a save holds, and the latency agrees. */
    queue_patches(s.inst, &get_all, 1);
    if (run_checked(s.inst, 64))
        return 1;
    const Notified said = read_notify(s.inst);
    const long ms = saved_delay(s.inst);
    CHECK(said.sets == 1 && said.delay == (float)ms, "asked at the end, the plug-in says %g ms (%d times), and saves %ld",
          said.delay, said.sets, ms);
    const uint32_t blocks[] = { 256 };
    if (works(s.inst, blocks, 1))
        return 1;
    cleanup(s.inst);
    if (s.ui.lib)
        dlclose(s.ui.lib);
    return 0;
}

#define N(x) (double)(x)
static const Row rows[] = {
    { "lifecycle", "usual", lifecycle_usual, 0, "instantiate, connect, activate, run, deactivate, cleanup: audio untouched" },
    { "lifecycle", "activate_twice", lifecycle_orders, 0, "activate and deactivate twice each: no harm" },
    { "lifecycle", "run_without_activate", lifecycle_orders, 1, "run before any activate: audio untouched" },
    { "lifecycle", "run_after_deactivate", lifecycle_orders, 2, "run after deactivate: audio untouched" },
    { "lifecycle", "reactivate", lifecycle_orders, 3, "deactivate then activate again: audio untouched" },
    { "lifecycle", "connect_after_activate", lifecycle_orders, 4, "ports connected after activate: used" },
    { "lifecycle", "deactivate_first", lifecycle_orders, 5, "deactivate before activate: ignored" },
    { "lifecycle", "cleanup_while_active", lifecycle_orders, 6, "cleanup without deactivate: clean" },
    { "lifecycle", "cleanup_at_once", lifecycle_orders, 7, "cleanup straight after instantiate: clean" },
    { "lifecycle", "run_nothing_connected", lifecycle_orders, 8, "run with no port connected: nothing touched" },
    { "lifecycle", "many_at_once", lifecycle_many, 0, "six instances, closed out of order, one made meanwhile" },
    { "lifecycle", "one_after_another", lifecycle_repeat, 12, "twelve instances in turn: each starts and stops cleanly" },
    { "lifecycle", "outputs_moved", lifecycle_buffers, 0, "outputs reconnected between blocks: the new buffers only" },
    { "lifecycle", "in_place", lifecycle_buffers, 1, "outputs on the inputs' buffers, straight and crossed" },

    { "blocks", "run_0", blocks_run, 0, "run of 0 frames: nothing written" },
    { "blocks", "run_1", blocks_run, 1, "run of 1 frame" },
    { "blocks", "run_max", blocks_run, host_block, "run of the maximum" },
    { "blocks", "run_max_plus_1", blocks_run, host_block + 1, "one frame over the maximum: processed in pieces" },
    { "blocks", "run_3max_plus_7", blocks_run, 3 * host_block + 7, "three times the maximum: processed in pieces" },
    { "blocks", "max_0", blocks_max_option, 0, "maximum 0: refused" },
    { "blocks", "max_minus_1", blocks_max_option, 1, "maximum -1: refused" },
    { "blocks", "max_int_min", blocks_max_option, 2, "maximum INT_MIN: refused" },
    { "blocks", "max_int_max", blocks_max_option, 3, "maximum INT_MAX: refused, nothing allocated" },
    { "blocks", "max_2_24", blocks_max_option, 4, "maximum 2^24: refused as absurd" },
    { "blocks", "max_long_2_40", blocks_max_option, 5, "maximum 2^40 as a Long: refused" },
    { "blocks", "max_long_negative", blocks_max_option, 6, "maximum -4096 as a Long: refused" },
    { "blocks", "max_float_nan", blocks_max_option, 7, "maximum NaN as a Float: refused" },
    { "blocks", "max_float_inf", blocks_max_option, 8, "maximum infinity as a Float: refused" },
    { "blocks", "max_float_1e30", blocks_max_option, 9, "maximum 1e30 as a Float: refused" },
    { "blocks", "max_double_negative", blocks_max_option, 10, "maximum -1e300 as a Double: refused" },
    { "blocks", "max_wrong_size", blocks_max_option, 11, "maximum as an Int of 2 bytes: refused as missing" },
    { "blocks", "max_missing", blocks_max_option, 12, "no maximum at all: the default, longer blocks in pieces" },
    { "blocks", "max_string", blocks_max_option, 13, "maximum as a String: refused as missing" },
    { "blocks", "max_1", blocks_max_option, 14, "maximum 1: works, longer blocks in pieces" },
    { "blocks", "max_4096", blocks_max_option, 15, "maximum 4096 as an Int" },
    { "blocks", "max_long_1024", blocks_max_option, 16, "maximum 1024 as a Long" },
    { "blocks", "max_float_512", blocks_max_option, 17, "maximum 512 as a Float" },
    { "blocks", "max_double_2048", blocks_max_option, 18, "maximum 2048 as a Double" },
    { "blocks", "max_65536", blocks_max_option, 19, "maximum 65536: works" },
    { "blocks", "min_over_max", blocks_other_options, 0, "minimum 8192 over a maximum of 1024: ignored" },
    { "blocks", "min_nominal_negative", blocks_other_options, 1, "minimum -5, nominal INT_MIN: ignored" },
    { "blocks", "nominal_int_max", blocks_other_options, 2, "nominal INT_MAX: ignored" },
    { "blocks", "sequence_size_0", blocks_other_options, 3, "sequence size 0: ignored" },
    { "blocks", "only_max", blocks_other_options, 4, "no minimum or nominal length: fine" },
    { "blocks", "no_rate_option", blocks_other_options, 5, "no sample-rate option: the instantiate rate" },
    { "blocks", "no_urid_map", features_missing, 0, "no urid:map: works, with URIDs of its own" },
    { "blocks", "no_options", features_missing, 1, "no options feature: works, longer blocks in pieces" },
    { "blocks", "no_bounded_block_length", features_missing, 2, "no boundedBlockLength: works" },
    { "blocks", "null_features", features_missing, 3, "a NULL feature array: works as no features" },

    { "ports", "audio_in_1_unconnected", ports_unconnected, 0, "left input unconnected: silence there, right untouched" },
    { "ports", "audio_in_2_unconnected", ports_unconnected, 1, "right input unconnected: silence there, left untouched" },
    { "ports", "audio_out_1_unconnected", ports_unconnected, 2, "left output unconnected: right untouched" },
    { "ports", "audio_out_2_unconnected", ports_unconnected, 3, "right output unconnected: left untouched" },
    { "ports", "atom_in_unconnected", ports_unconnected, 4, "control input unconnected: audio untouched" },
    { "ports", "atom_out_unconnected", ports_unconnected, 5, "notify output unconnected: audio untouched" },
    { "ports", "latency_unconnected", ports_unconnected, 6, "latency output unconnected" },
    { "ports", "freewheel_unconnected", ports_unconnected, 7, "freewheel input unconnected" },
    { "ports", "enabled_unconnected", ports_unconnected, 8, "enabled input unconnected" },
    { "ports", "index_count", ports_out_of_range, 0, "connect_port at the port count: ignored" },
    { "ports", "index_1000", ports_out_of_range, 1000, "connect_port at 1000: ignored" },
    { "ports", "index_int_max", ports_out_of_range, N(INT32_MAX), "connect_port at INT_MAX: ignored" },
    { "ports", "index_uint_max", ports_out_of_range, -1, "connect_port at UINT32_MAX (-1): ignored" },
    { "ports", "freewheel_values", ports_control_values, 0, "freewheel at 0, 1, NaN, inf, -1, 1e30: audio untouched" },
    { "ports", "enabled_values", ports_control_values, 1, "enabled at 0, 1, NaN, inf, -1, 1e30: audio untouched" },
    { "ports", "delay_values", ports_atoms, 0, "patch:Set of the delay in and out of range, NaN, inf: clamped" },
    { "ports", "delay_types", ports_atoms, 1, "patch:Set of the delay as Int, Double, Long, String" },
    { "ports", "atom_in_not_sequence", ports_atoms, 2, "control input not a sequence, or empty" },
    { "ports", "atom_out_small", ports_atoms, 3, "notify output of 0 to 64 bytes: nothing written past it" },
    { "ports", "patch_get_alone", ports_patch_get, 0, "patch:Get of every parameter: the delay, in the same block" },
    { "ports", "patch_get_after_set", ports_patch_get, 1, "patch:Set, then patch:Get: the delay just set" },
    { "ports", "patch_get_before_set", ports_patch_get, 2, "patch:Get, then patch:Set: the delay the block leaves" },
    { "ports", "patch_get_between_sets", ports_patch_get, 3, "patch:Set, patch:Get, patch:Set: the last delay, once" },
    { "ports", "patch_get_delay", ports_patch_get, 4, "patch:Get of the delay's property, of the plug-in: the delay" },
    { "ports", "patch_get_unknown_property", ports_patch_get, 5, "patch:Get of a property it has not: no answer" },
    { "ports", "patch_get_other_subject", ports_patch_get, 6, "patch:Get for another subject: no answer" },
    { "ports", "patch_get_atom_out_small", ports_patch_get, -1,
      "patch:Get into a notify output of 0 to 64 bytes: nothing written past it, answered once there is room" },

    { "rates", "rate_0", rates, 0, "0 Hz: refused" },
    { "rates", "rate_negative", rates, -48000, "-48000 Hz: refused" },
    { "rates", "rate_nan", rates, NAN, "NaN: refused" },
    { "rates", "rate_inf", rates, INFINITY, "infinity: refused" },
    { "rates", "rate_minus_inf", rates, -INFINITY, "minus infinity: refused" },
    { "rates", "rate_dbl_max", rates, DBL_MAX, "DBL_MAX: refused" },
    { "rates", "rate_1e12", rates, 1e12, "1e12 Hz, past what a latency in samples can say: refused" },
    { "rates", "rate_denormal", rates, 4.9e-324, "the smallest double: latency 0" },
    { "rates", "rate_tiny", rates, 1e-3, "0.001 Hz: latency 0" },
    { "rates", "rate_1", rates, 1, "1 Hz" },
    { "rates", "rate_22050", rates, 22050, "22050 Hz" },
    { "rates", "rate_44100", rates, 44100, "44100 Hz" },
    { "rates", "rate_88200_5", rates, 88200.5, "88200.5 Hz: truncated" },
    { "rates", "rate_768000", rates, 768000, "768000 Hz" },
    { "rates", "rate_int_max", rates, N(INT32_MAX), "INT_MAX Hz" },

    { "state", "missing_key", state_damaged, 0, "restore with no state key: delay kept" },
    { "state", "wrong_type", state_damaged, 1, "state as an Int: delay kept" },
    { "state", "empty_string", state_damaged, 2, "state as an empty string: delay kept" },
    { "state", "size_0", state_damaged, 3, "state of 0 bytes: delay kept" },
    { "state", "not_terminated", state_damaged, 4, "state without a NUL: delay kept" },
    { "state", "count_too_large", state_damaged, 5, "state claiming 99999999999 bytes: delay kept" },
    { "state", "garbage", state_damaged, 6, "state of text: delay kept" },
    { "state", "embedded_nul", state_damaged, 7, "state with a NUL inside: delay kept" },
    { "state", "type_0", state_damaged, 8, "state of type 0: delay kept" },
    { "state", "program_minus_1", state_damaged, 9, "program -1: delay kept" },
    { "state", "program_int_max", state_damaged, 10, "program INT_MAX: delay kept" },
    { "state", "program_1", state_damaged, 11, "program 1 of one: delay kept" },
    { "state", "program_as_long", state_damaged, 12, "program as a Long: delay kept" },
    { "state", "cut_short", state_damaged, 13, "its own state cut short: delay kept" },
    { "state", "store_fails", state_store_fails, 0, "store answers ERR_UNKNOWN: save fails" },
    { "state", "store_no_space", state_store_fails, 1, "store answers ERR_NO_SPACE: save fails" },
    { "state", "store_bad_type", state_store_fails, 2, "store answers ERR_BAD_TYPE: save fails" },
    { "state", "restore_before_activate", state_timing, 0, "restore before connect and activate" },
    { "state", "save_new_instance", state_timing, 1, "save of a new instance, twice: the default" },
    { "state", "restore_between_blocks", state_timing, 2, "restores between blocks: latency follows each" },
    { "state", "restore_while_inactive", state_timing, 3, "restore after deactivate, then activate" },
    { "state", "restore_twice", state_timing, 4, "the same state twice with a save between" },
    { "state", "restore_during_run", state_during_run, 0, "restores and saves while another thread runs blocks" },
    { "state", "extension_data_unknown", extension_data_unknown, 0,
      "extension_data of unknown URIs, lv2_descriptor past the one plug-in: NULL" },

    { "ui", "open_close", ui_rows, 0, "editor opened, idled and closed three times, audio running" },
    { "ui", "no_instance_access", ui_rows, 1, "no instance-access: refused" },
    { "ui", "no_parent", ui_rows, 2, "no parent window: refused" },
    { "ui", "no_widget_pointer", ui_rows, 3, "no place to return the widget: refused" },
    { "ui", "null_features", ui_rows, 4, "a NULL feature array: refused" },
    { "ui", "no_urid_map", ui_rows, 5, "no urid:map: refused, or an editor whose options work" },
    { "ui", "no_options", ui_rows, 6, "no options: an editor whose options work" },
    { "ui", "port_event_any", ui_rows, 7, "port_event at every index and format, NULL buffers: ignored" },
    { "ui", "options_odd", ui_rows, 8, "scale factors 0, -1, NaN, inf, 1e30, wrong types: ignored or used" },
    { "ui", "extension_data_unknown", ui_rows, 9, "extension_data of unknown URIs: NULL" },
    { "ui", "second_editor", ui_rows, 10, "a second editor for one instance: refused or safe, closed in any order" },
    { "ui", "two_instances", ui_rows, 11, "editors of two instances closed crosswise" },
    { "ui", "deactivated_under_editor", ui_rows, 12, "instance deactivated while its editor is open" },
    { "ui", "changes_under_editor", ui_rows, 14, "delay set by the host and state restored while the editor is open" },
    { "ui", "instance_closed_first", ui_rows, 13, "instance cleaned up before its editor: the editor closes safely" },

    { "threads", "host_and_editor", threads_at_once, WITH_EDITOR,
      "blocks setting the delay while the editor is clicked, rescaled, resized, closed and reopened: "
      "no edit lost, the latency agrees with the saved delay" },
    { "threads", "host_and_state", threads_at_once, WITH_STATE,
      "blocks setting the delay while another thread restores, saves and asks with patch:Get: "
      "each answered in its block, the host told the saved delay, the latency agrees" },
    { "threads", "host_editor_and_state", threads_at_once, WITH_EDITOR | WITH_STATE,
      "audio, editor and state threads at once: no edit lost, no crash or hang, the latency agrees" },

    { "copies", "editor_of_other_copy", two_copies, 0, "instance from one copy, editor from the other: refused" },
    { "copies", "editor_of_same_copy", two_copies, 1, "instance and editor from the same copy: opens" },
};

/* ---------------------------------------------------------------------------------------- */

static int remove_entry(const char *path, const struct stat *st, int flag, struct FTW *ftw)
{
    (void)st, (void)flag, (void)ftw;
    return remove(path);
}

static char home[PATH_MAX];
static pid_t home_owner;

/* Only the process that made the HOME removes it: a row's child may exit through atexit. */
static void remove_home(void)
{
    if (getpid() == home_owner)
        nftw(home, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

/* A HOME of its own, and LV2_PATH naming only the bundles under test. */
static void isolate(int copies)
{
    snprintf(home, sizeof home, "%s/tevorin-lv2-host-XXXXXX", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    if (!mkdtemp(home)) {
        perror("mkdtemp");
        exit(2);
    }
    home_owner = getpid();
    atexit(remove_home);
    setenv("HOME", home, 1);
    char path[PATH_MAX + 16];
    snprintf(path, sizeof path, "%s/.config", home);
    setenv("XDG_CONFIG_HOME", path, 1);
    mkdir(path, 0700);
    char *a = realpath(bundle_dir, NULL);
    char lv2_path[3 * PATH_MAX];
    *strrchr(a, '/') = '\0';
    if (copies) {
        /* A second copy where a user's install puts it, searched first, as hosts do. */
        static char copy[PATH_MAX + 32];
        char command[4 * PATH_MAX];
        snprintf(copy, sizeof copy, "%s/.lv2/Tevorin.lv2", home);
        snprintf(command, sizeof command, "mkdir -p '%s/.lv2' && cp -R '%s' '%s'", home, bundle_dir, copy);
        if (system(command) != 0) {
            fprintf(stderr, "cannot copy the bundle into %s\n", copy);
            exit(2);
        }
        other_bundle_dir = copy;
        snprintf(lv2_path, sizeof lv2_path, "%s/.lv2:%s", home, a);
    } else {
        snprintf(lv2_path, sizeof lv2_path, "%s", a);
    }
    setenv("LV2_PATH", lv2_path, 1);
    free(a);
}

/* Runs a row in a child of its own: a limit on its memory, a watchdog on its time. */
static int run_row(const Row *row)
{
    fflush(stdout);
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return 1;
    const double start = now();
    const pid_t child = fork();
    if (child == 0) {
        close(pipefd[0]);
        /* The sanitizers reserve terabytes of address space for themselves: AddressSanitizer's
           own limits stand in there (__asan_default_options), and ThreadSanitizer's build
           runs only the threaded rows, which ask for no unbounded sizes. */
#if ADDRESS_SPACE_LIMITED
        const struct rlimit limit = { memory_limit, memory_limit };
        setrlimit(RLIMIT_AS, &limit);
#endif
        const int failed = row->fn(row);
        if (failed && write(pipefd[1], failure, strlen(failure)) < 0)
            _exit(3);
        _exit(failed ? 1 : 0);
    }
    close(pipefd[1]);
    int status = 0, done = 0;
    while (!done) {
        const pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child)
            done = 1;
        else if (now() - start > case_seconds) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            printf("FAIL %s.%s: hung (killed after %d s) -- %s\n", row->group, row->name, case_seconds, row->what);
            close(pipefd[0]);
            return 1;
        } else
            usleep(5000);
    }
    char message[sizeof failure + 1] = "";
    const ssize_t n = read(pipefd[0], message, sizeof message - 1);
    message[n > 0 ? n : 0] = '\0';
    close(pipefd[0]);
    if (WIFSIGNALED(status)) {
        printf("FAIL %s.%s: %s -- %s\n", row->group, row->name, strsignal(WTERMSIG(status)), row->what);
        return 1;
    }
    if (WEXITSTATUS(status) != 0) {
        printf("FAIL %s.%s: %s -- %s\n", row->group, row->name, message[0] ? message : "exit status", row->what);
        return 1;
    }
    printf("ok   %s.%s (%.2f s) -- %s\n", row->group, row->name, now() - start, row->what);
    return 0;
}

/* How long instances take to open and to close, one at a time and many at once. */
static void time_instances(int n)
{
    Instance **all = calloc((size_t)n, sizeof *all);
    double t0 = now();
    for (int i = 0; i < n; ++i)
        cleanup(instantiate_at(48000));
    const double serial = now() - t0;
    t0 = now();
    for (int i = 0; i < n; ++i)
        all[i] = instantiate_at(48000);
    const double opened = now() - t0;
    t0 = now();
    for (int i = 0; i < n - 1; ++i)
        cleanup(all[i]);
    const double closed = now() - t0;
    t0 = now();
    cleanup(all[n - 1]);
    const double last = now() - t0;
    printf("%d instances one after another: %.3f ms each (open and close)\n", n, 1000 * serial / n);
    printf("%d instances open at once: open %.3f ms each, close %.3f ms each, the last close %.3f ms\n", n,
           1000 * opened / n, 1000 * closed / (n - 1), 1000 * last);
    free(all);
}

int main(int argc, char **argv)
{
    const char *group = NULL, *only = NULL;
    int list = 0, timing = 0, copies = 0;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--bundle") && i + 1 < argc)
            bundle_dir = argv[++i];
        else if (!strcmp(argv[i], "--two-copies"))
            copies = 1;
        else if (!strcmp(argv[i], "--group") && i + 1 < argc)
            group = argv[++i];
        else if (!strcmp(argv[i], "--case") && i + 1 < argc)
            only = argv[++i];
        else if (!strcmp(argv[i], "--list"))
            list = 1;
        else if (!strcmp(argv[i], "--time") && i + 1 < argc)
            timing = atoi(argv[++i]);
        else {
            fprintf(stderr, "usage: %s --bundle DIR [--two-copies] [--group G] [--case C] [--list] [--time N]\n",
                    argv[0]);
            return 2;
        }
    }
    if (!bundle_dir || !realpath(bundle_dir, (char[PATH_MAX]){ 0 })) {
        fprintf(stderr, "--bundle must name the plug-in's bundle\n");
        return 2;
    }
    isolate(copies);
    world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode *uri = lilv_new_uri(world, PLUGIN_URI);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    if (!plugin) {
        fprintf(stderr, "<%s> not found in %s\n", PLUGIN_URI, getenv("LV2_PATH"));
        return 2;
    }
    find_ports();
    map_patch_vocabulary();
    if (layout.n_in == 0 || layout.n_out == 0 || layout.atom_in < 0 || layout.atom_out < 0 || layout.latency < 0) {
        fprintf(stderr, "the bundle's ports are not those of an effect with a latency port\n");
        return 2;
    }
    if (timing > 1) {
        time_instances(timing);
        return 0;
    }

    int ran = 0, failed = 0;
    for (size_t i = 0; i < sizeof rows / sizeof *rows; ++i) {
        const Row *row = &rows[i];
        if ((group && strcmp(group, row->group)) || (only && strcmp(only, row->name)))
            continue;
        if (list) {
            printf("%s.%s -- %s\n", row->group, row->name, row->what);
            continue;
        }
        ++ran;
        failed += run_row(row);
    }
    if (list)
        return 0;
    if (ran == 0) {
        fprintf(stderr, "no row matches\n");
        return 2;
    }
    printf("%d of %d rows failed\n", failed, ran);
    return failed ? 1 : 0;
}
