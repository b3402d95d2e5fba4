/*
 * tevorin-lilv-host: runs one LV2 plug-in over a WAV file and reports its latency.
 *
 * lv2apply cannot host plug-ins that need urid:map, options and bounded block
 * lengths, or that have atom ports, so tests use this instead.
 * The latency printed is the latency port's value after the last block.
 * With --state KEY=TEXT it restores a saved string property through the plug-in's state
 * interface after activation, as a DAW does when it opens a project; --print-state saves the
 * state after the run and prints each string property as "state KEY=TEXT".
 */
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <lv2_urid_map.h>

/* Command-line arguments become one set of port buffers and one list of parameter messages, which
   then drive a single plug-in instance block by block. The port layout is built before the
   instance exists, because the instance receives pointers into it and the sequence size option
   comes from it. Control values go straight into the layout, while parameters wait in a list until
   the first block is processed. The same URI mapping serves the host code and the plug-in, so both
   use the same ids. An error ends the process on the spot, so later steps can assume the earlier
   ones worked. */
enum { default_block = 512, max_block = 1 << 16, min_atom_capacity = 8192, max_sets = 64 };

/* The kind decides which storage a port uses and how each block treats it. UNCONNECTED ports are
   connected to NULL and skipped during processing. */
typedef enum { AUDIO_IN, AUDIO_OUT, CONTROL_IN, CONTROL_OUT, ATOM_IN, ATOM_OUT, UNCONNECTED } PortKind;

/* At most one of audio and atom is set, and main connects to control when both are NULL. The
   plug-in keeps these addresses, so the port array must not move or be freed while the instance
   lives. */
typedef struct {
    PortKind kind;
    /* Read by the plug-in on control inputs and written by it on control outputs, which is how the
       latency gets back to main. */
    float control;
    float *audio;
    LV2_Atom_Sequence *atom;
    /* Size of the atom buffer in bytes, including the atom header. */
    uint32_t capacity;
} Port;

typedef struct {
    Port *ports;
    /* audio_in and audio_out are also the interleaving strides of the input and output files.
       sequence_size is the largest atom capacity, never below min_atom_capacity. */
    uint32_t count, audio_in, audio_out, sequence_size;
    int64_t patch_port; /* the atom input that takes patch:Set messages, or -1 */
} Layout;

typedef struct {
    LV2_URID property;
    float value;
} ParamSet;

/* main accepts at most max_sets --set arguments and each adds at most one item, so the array
   cannot overflow. */
typedef struct {
    ParamSet items[max_sets];
    int count;
} ParamSets;

/* Never returns, so callers use their results without a further check. Its exit code 1 differs
   from the 2 that usage gives for a malformed command line. */
static void die(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    fputs("tevorin-lilv-host: ", stderr);
    vfprintf(stderr, fmt, args);
    fputc('\n', stderr);
    va_end(args);
    exit(1);
}

/* A count of zero still allocates one element, because calloc may return NULL for an empty request
   and that would look like a failure. Callers rely on the zero fill: unused Port pointers start as
   NULL. */
static void *xcalloc(size_t count, size_t size)
{
    void *p = calloc(count ? count : 1, size);
    if (!p)
        die("out of memory");
    return p;
}


/* Uses the same function and NULL handle as the urid:map feature built in main, so ids made here
   mean the same to the plug-in. */
static LV2_URID map(const char *uri)
{
    return map_uri(NULL, uri);
}

/* errno is cleared first because strtol sets it only on failure. An empty string leaves end at
   text, and "512x" leaves it at the x, so both are refused. */
static long parse_long(const char *text, long lo, long hi, const char *what)
{
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi)
        die("%s must be an integer in %ld..%ld, got '%s'", what, lo, hi, text);
    return v;
}

/* The isfinite test is needed because strtod accepts "inf" and "nan" as valid input. */
static double parse_number(const char *text, const char *what)
{
    char *end;
    errno = 0;
    double v = strtod(text, &end);
    if (errno || end == text || *end || !isfinite(v))
        die("%s must be a number, got '%s'", what, text);
    return v;
}

/* Runs before instantiation so that a missing feature is reported by name. A feature added to this
   list also needs an entry in main's features array, unless it is only a promise about host
   behaviour, as inPlaceBroken is. */
static void check_features(const LilvPlugin *plugin)
{
    /* Input and output buffers are never shared, which is all inPlaceBroken asks. */
    static const char *const provided[] = {
        LV2_URID__map,           LV2_URID__unmap, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength,
        LV2_CORE__inPlaceBroken,
    };
    const size_t count = sizeof provided / sizeof *provided;
    LilvNodes *required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH (nodes, it, required) {
        const char *uri = lilv_node_as_uri(lilv_nodes_get(required, it));
        size_t i = 0;
        while (i < count && strcmp(provided[i], uri) != 0)
            ++i;
        /* The search ran off the end of the list, so no provided feature matched. */
        if (i == count)
            die("plug-in requires unsupported feature %s", uri);
    }
    lilv_nodes_free(required);
}

/* A name matches a patch:writable parameter by its full URI or by the part after its last ':', '#' or '/'. */
static LilvNode *find_parameter(LilvWorld *world, const LilvPlugin *plugin, const char *name)
{
    LilvNode *writable = lilv_new_uri(world, LV2_PATCH__writable);
    LilvNodes *params = lilv_world_find_nodes(world, lilv_plugin_get_uri(plugin), writable, NULL);
    LilvNode *match = NULL;
    const size_t nl = strlen(name);
    LILV_FOREACH (nodes, it, params) {
        const LilvNode *param = lilv_nodes_get(params, it);
        const char *uri = lilv_node_as_uri(param);
        const size_t ul = strlen(uri);
        /* For "urn:demo:gain" and the name "gain", ul is 13 and nl is 4, so the tail matches and
           the character at index 8 is ':'. The name "ain" fails because a 'g' precedes it.
           Requiring ul > nl keeps that index from going below zero. */
        if (strcmp(uri, name) == 0 ||
            (ul > nl && strcmp(uri + ul - nl, name) == 0 && strchr(":#/", uri[ul - nl - 1]))) {
            /* The node is copied because the collection that owns it is freed below. The caller
               must free the copy, and the first match wins if several parameters share a last
               part. */
            match = lilv_node_duplicate(param);
            break;
        }
    }
    lilv_nodes_free(params);
    lilv_node_free(writable);
    return match;
}

/* JUCE, like most plug-ins, declares its parameters as atom:Float. */
static void check_float_parameter(LilvWorld *world, const LilvNode *param)
{
    LilvNode *range_pred = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#range");
    LilvNode *range = lilv_world_get(world, param, range_pred, NULL);
    /* A parameter with no declared range is refused too, since forge_sets writes every value as a
       float atom. */
    if (!range || !lilv_node_is_uri(range) || strcmp(lilv_node_as_uri(range), LV2_ATOM__Float) != 0)
        die("parameter %s is not an atom:Float", lilv_node_as_uri(param));
    lilv_node_free(range);
    lilv_node_free(range_pred);
}

/* Builds the whole sequence in place, replacing the empty header that process wrote. Each message
   takes 72 bytes: 8 for the time, 16 for the object header, and 8 plus 16 for each of the two
   properties. With the 16-byte sequence header, 64 messages need 4624 bytes, which fits the
   minimum capacity of 8192. */
static void forge_sets(LV2_Atom_Sequence *seq, uint32_t capacity, LV2_URID_Map *urid_map, const ParamSet *sets,
                       int count)
{
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame seq_frame, obj_frame;
    lv2_atom_forge_init(&forge, urid_map);
    lv2_atom_forge_set_buffer(&forge, (uint8_t *)seq, capacity);
    lv2_atom_forge_sequence_head(&forge, &seq_frame, 0);
    for (int i = 0; i < count; ++i) {
        /* Every event is stamped at frame 0, so the messages take effect in command-line order at
           the start of the block. */
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &obj_frame, 0, map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, sets[i].property);
        lv2_atom_forge_key(&forge, map(LV2_PATCH__value));
        /* The float is the last write of a message, so checking it also catches a buffer that ran
           out earlier in the same message. */
        if (!lv2_atom_forge_float(&forge, sets[i].value))
            die("parameter messages do not fit the atom input buffer");
        lv2_atom_forge_pop(&forge, &obj_frame);
    }
    lv2_atom_forge_pop(&forge, &seq_frame);
}

/* One saved string property, handed to the plug-in's restore. */
typedef struct {
    LV2_URID key;
    /* Borrowed from the command line, not copied. */
    const char *text;
} StateValue;

/* The plug-in calls this from its restore, possibly for several keys. NULL tells it that nothing
   was saved under that key. The size counts the terminating zero, so "abc" is reported as 4 bytes. */
static const void *retrieve_state_value(LV2_State_Handle handle, uint32_t key, size_t *size, uint32_t *type,
                                        uint32_t *flags)
{
    const StateValue *value = handle;
    if (key != value->key)
        return NULL;
    *size = strlen(value->text) + 1;
    *type = map(LV2_ATOM__String);
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return value->text;
}

/* Called by the plug-in's save for each property it stores. Values of other types are skipped but
   still reported as stored, so the save carries on. */
static LV2_State_Status print_state_value(LV2_State_Handle handle, uint32_t key, const void *value, size_t size,
                                          uint32_t type, uint32_t flags)
{
    (void)handle;
    (void)flags;
    /* strnlen stops at the given size, so the value need not end in a zero byte. */
    if (type == map(LV2_ATOM__String))
        printf("state %s=%.*s\n", unmap_urid(NULL, key), (int)strnlen(value, size), (const char *)value);
    return LV2_STATE_SUCCESS;
}

static const LV2_State_Interface *state_interface(LilvInstance *instance)
{
    const LV2_State_Interface *state = lilv_instance_get_extension_data(instance, LV2_STATE__interface);
    if (!state)
        die("plug-in has no state interface");
    return state;
}

static void usage(void)
{
    fputs("usage: tevorin-lilv-host <plugin-uri> <in.wav> <out.wav> [--block N] [--set symbol=value ...]\n"
          "                         [--state KEY=TEXT] [--print-state]\n"
          "  --set names a control input port symbol or a patch:writable parameter (URI or its last part)\n",
          stderr);
    exit(2);
}

/* Gives every port its kind, storage and starting value. Audio buffers hold exactly one block, so
   process must never run more than block frames. The caller owns the port array and its buffers. */
static Layout lay_out_ports(LilvWorld *world, const LilvPlugin *plugin, long block)
{
    LilvNode *input = lilv_new_uri(world, LV2_CORE__InputPort), *output = lilv_new_uri(world, LV2_CORE__OutputPort);
    LilvNode *audio = lilv_new_uri(world, LV2_CORE__AudioPort), *control = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode *atom = lilv_new_uri(world, LV2_ATOM__AtomPort), *optional = lilv_new_uri(world, LV2_CORE__connectionOptional);
    LilvNode *min_size = lilv_new_uri(world, LV2_RESIZE_PORT__minimumSize);
    LilvNode *control_designation = lilv_new_uri(world, LV2_CORE__control);

    Layout l = { .count = lilv_plugin_get_num_ports(plugin), .sequence_size = min_atom_capacity, .patch_port = -1 };
    l.ports = xcalloc(l.count, sizeof *l.ports);
    float *mins = xcalloc(l.count, sizeof *mins), *defaults = xcalloc(l.count, sizeof *defaults);
    /* lilv stores NaN for a port that declares no such value, which the control branch tests for. */
    lilv_plugin_get_port_ranges_float(plugin, mins, NULL, defaults);
    for (uint32_t i = 0; i < l.count; ++i) {
        const LilvPort *port = lilv_plugin_get_port_by_index(plugin, i);
        const int is_in = lilv_port_is_a(plugin, port, input), is_out = lilv_port_is_a(plugin, port, output);
        Port *p = &l.ports[i];
        if (lilv_port_is_a(plugin, port, audio) && (is_in || is_out)) {
            p->kind = is_in ? AUDIO_IN : AUDIO_OUT;
            p->audio = xcalloc((size_t)block, sizeof(float));
            is_in ? ++l.audio_in : ++l.audio_out;
        } else if (lilv_port_is_a(plugin, port, control) && (is_in || is_out)) {
            p->kind = is_in ? CONTROL_IN : CONTROL_OUT;
            /* Prefers the default, then the minimum, then zero. A port with no default and a
               minimum of -60 starts at -60. */
            p->control = !isnan(defaults[i]) ? defaults[i] : !isnan(mins[i]) ? mins[i] : 0.0f;
        } else if (lilv_port_is_a(plugin, port, atom) && (is_in || is_out)) {
            p->kind = is_in ? ATOM_IN : ATOM_OUT;
            LilvNodes *sizes = lilv_port_get_value(plugin, port, min_size);
            const int wanted = sizes ? lilv_node_as_int(lilv_nodes_get_first(sizes)) : 0;
            lilv_nodes_free(sizes);
            /* A requested 4096 is raised to 8192, while 32768 is kept. */
            p->capacity = wanted > min_atom_capacity ? (uint32_t)wanted : min_atom_capacity;
            p->atom = xcalloc(1, p->capacity);
            if (p->capacity > l.sequence_size)
                l.sequence_size = p->capacity;
            /* The first atom input is only a fallback; a port designated as control replaces it
               after the loop. */
            if (is_in && l.patch_port < 0)
                l.patch_port = i;
        } else if (lilv_port_has_property(plugin, port, optional)) {
            /* Only ports that matched no supported type get here, so an optional audio, control or
               atom port still receives real storage. */
            p->kind = UNCONNECTED;
        } else {
            die("port %s has a type this host does not support", lilv_node_as_string(lilv_port_get_symbol(plugin, port)));
        }
    }
    const LilvPort *designated = lilv_plugin_get_port_by_designation(plugin, input, control_designation);
    /* The designation may name a port of another kind, which could not hold a message sequence. */
    if (designated && l.ports[lilv_port_get_index(plugin, designated)].kind == ATOM_IN)
        l.patch_port = lilv_port_get_index(plugin, designated);

    free(mins);
    free(defaults);
    LilvNode *nodes[] = { input, output, audio, control, atom, optional, min_size, control_designation };
    for (size_t i = 0; i < sizeof nodes / sizeof *nodes; ++i)
        lilv_node_free(nodes[i]);
    return l;
}

/* Parameters have no port of their own, so they reach the plug-in as patch:Set in the first block. */
static void apply_sets(LilvWorld *world, const LilvPlugin *plugin, Layout *l, char **args, int count, ParamSets *sets)
{
    /* A repeated control port keeps its last value, whereas a repeated parameter is sent once per
       argument, in order. */
    for (int s = 0; s < count; ++s) {
        char *eq = strchr(args[s], '=');
        /* The second test refuses an empty name, as in "=3". */
        if (!eq || eq == args[s])
            die("--set wants symbol=value, got '%s'", args[s]);
        *eq = '\0';
        const double value = parse_number(eq + 1, args[s]);
        LilvNode *symbol = lilv_new_string(world, args[s]);
        const LilvPort *port = lilv_plugin_get_port_by_symbol(plugin, symbol);
        lilv_node_free(symbol);
        /* A control port takes precedence over a parameter with the same name. */
        if (port) {
            Port *p = &l->ports[lilv_port_get_index(plugin, port)];
            if (p->kind != CONTROL_IN)
                die("port '%s' is not a control input", args[s]);
            p->control = (float)value;
            continue;
        }
        LilvNode *param = find_parameter(world, plugin, args[s]);
        if (!param)
            die("plug-in has no control input or writable parameter named '%s'", args[s]);
        if (l->patch_port < 0)
            die("plug-in has no atom input to receive parameter '%s'", args[s]);
        check_float_parameter(world, param);
        sets->items[sets->count++] = (ParamSet){ map(lilv_node_as_uri(param)), (float)value };
        lilv_node_free(param);
    }
}

/* Reads up to block frames at a time, so the last run may be shorter: 1200 frames with a block of
   512 run as 512, 512 and 176. Output has as many frames as the input, with no shift for latency. */
static void process(LilvInstance *instance, const Layout *l, const ParamSets *sets, LV2_URID_Map *urid_map,
                    SNDFILE *in, SNDFILE *out, long block)
{
    float *in_frames = xcalloc((size_t)block * l->audio_in, sizeof(float));
    float *out_frames = xcalloc((size_t)block * l->audio_out, sizeof(float));
    const LV2_URID sequence = map(LV2_ATOM__Sequence), chunk = map(LV2_ATOM__Chunk);
    sf_count_t got;
    for (int first = 1; (got = sf_readf_float(in, in_frames, block)) > 0; first = 0) {
        for (uint32_t i = 0, ch = 0; i < l->count; ++i) {
            Port *p = &l->ports[i];
            if (p->kind == AUDIO_IN) {
                /* Files hold interleaved samples and ports hold one channel each. In stereo, frame
                   3 of channel 1 comes from index 3 * 2 + 1 = 7. Channels go to audio inputs in
                   port index order. */
                for (sf_count_t f = 0; f < got; ++f)
                    p->audio[f] = in_frames[f * l->audio_in + ch];
                ++ch;
            } else if (p->kind == ATOM_IN) {
                /* A size covering only the body means a sequence with no events. Resetting it
                   before each run keeps the first block's messages from being delivered again. */
                p->atom->atom = (LV2_Atom){ sizeof(LV2_Atom_Sequence_Body), sequence };
                p->atom->body = (LV2_Atom_Sequence_Body){ 0, 0 };
                if (first && (int64_t)i == l->patch_port && sets->count)
                    forge_sets(p->atom, p->capacity, urid_map, sets->items, sets->count);
            } else if (p->kind == ATOM_OUT) {
                /* The plug-in reads the available space from this header and then overwrites it
                   with its own output, so it must be restored before every run. A capacity of 8192
                   is announced as 8184, without the 8-byte atom header. */
                p->atom->atom = (LV2_Atom){ p->capacity - (uint32_t)sizeof(LV2_Atom), chunk };
            }
        }
        lilv_instance_run(instance, (uint32_t)got);
        for (uint32_t i = 0, ch = 0; i < l->count; ++i)
            if (l->ports[i].kind == AUDIO_OUT) {
                for (sf_count_t f = 0; f < got; ++f)
                    out_frames[f * l->audio_out + ch] = l->ports[i].audio[f];
                ++ch;
            }
        if (sf_writef_float(out, out_frames, got) != got)
            die("cannot write the output: %s", sf_strerror(out));
    }
    /* A read error can end the loop just like the end of the file, so sf_error is needed to tell
       them apart. */
    if (got < 0 || sf_error(in))
        die("cannot read the input: %s", sf_strerror(in));
    free(in_frames);
    free(out_frames);
}

int main(int argc, char **argv)
{
    if (argc < 4)
        usage();
    const char *plugin_uri = argv[1], *in_path = argv[2], *out_path = argv[3];
    long block = default_block;
    char *set_args[max_sets];
    int set_count = 0, print_state = 0;
    char *state_arg = NULL;
    for (int i = 4; i < argc; ++i) {
        if (strcmp(argv[i], "--block") == 0 && i + 1 < argc)
            block = parse_long(argv[++i], 1, max_block, "--block");
        else if (strcmp(argv[i], "--set") == 0 && i + 1 < argc && set_count < max_sets)
            set_args[set_count++] = argv[++i];
        else if (strcmp(argv[i], "--state") == 0 && i + 1 < argc && strchr(argv[i + 1], '='))
            state_arg = argv[++i];
        else if (strcmp(argv[i], "--print-state") == 0)
            print_state = 1;
        else
            usage();
    }

    LilvWorld *world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode *uri_node = lilv_new_uri(world, plugin_uri);
    const LilvPlugin *plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri_node);
    if (!plugin)
        die("plug-in <%s> not found (LV2_PATH=%s)", plugin_uri, getenv("LV2_PATH") ? getenv("LV2_PATH") : "");
    check_features(plugin);

    /* libsndfile expects the format field to be zero when opening an ordinary file for reading. */
    SF_INFO in_info = { 0 };
    SNDFILE *in = sf_open(in_path, SFM_READ, &in_info);
    if (!in)
        die("cannot read %s: %s", in_path, sf_strerror(NULL));
    if (in_info.frames <= 0)
        die("%s has no audio frames", in_path);

    Layout layout = lay_out_ports(world, plugin, block);
    /* process uses audio_in as the stride through the file's frames, so the two counts must be
       equal. */
    if ((uint32_t)in_info.channels != layout.audio_in)
        die("%s has %d channel(s) but the plug-in has %u audio input(s)", in_path, in_info.channels, layout.audio_in);
    if (layout.audio_out == 0)
        die("plug-in has no audio outputs");
    ParamSets sets = { .count = 0 };
    apply_sets(world, plugin, &layout, set_args, set_count, &sets);

    LV2_URID_Map urid_map = { NULL, map_uri };
    LV2_URID_Unmap urid_unmap = { NULL, unmap_urid };
    /* The options hold pointers to these locals, so they must stay alive as long as the options
       are in use. The minimum is 1 because the final block can be any length. */
    const int32_t min_len = 1, max_len = (int32_t)block, seq_size = (int32_t)layout.sequence_size;
    const float rate = (float)in_info.samplerate;
    const LV2_URID atom_int = map(LV2_ATOM__Int);
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__minBlockLength), sizeof min_len, atom_int, &min_len },
        { LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof max_len, atom_int, &max_len },
        { LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__nominalBlockLength), sizeof max_len, atom_int, &max_len },
        { LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__sequenceSize), sizeof seq_size, atom_int, &seq_size },
        { LV2_OPTIONS_INSTANCE, 0, map(LV2_PARAMETERS__sampleRate), sizeof rate, map(LV2_ATOM__Float), &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL },
    };
    const LV2_Feature map_feature = { LV2_URID__map, &urid_map };
    const LV2_Feature unmap_feature = { LV2_URID__unmap, &urid_unmap };
    const LV2_Feature options_feature = { LV2_OPTIONS__options, (void *)options };
    const LV2_Feature bounded_feature = { LV2_BUF_SIZE__boundedBlockLength, NULL };
    const LV2_Feature *features[] = { &map_feature, &unmap_feature, &options_feature, &bounded_feature, NULL };

    LilvInstance *instance = lilv_plugin_instantiate(plugin, in_info.samplerate, features);
    if (!instance)
        die("cannot instantiate <%s>", plugin_uri);
    for (uint32_t i = 0; i < layout.count; ++i) {
        Port *p = &layout.ports[i];
        /* Picks the one storage the port has. The ports array is complete by now, so the addresses
           stay valid. */
        void *data = p->audio ? (void *)p->audio : p->atom ? (void *)p->atom : (void *)&p->control;
        lilv_instance_connect_port(instance, i, p->kind == UNCONNECTED ? NULL : data);
    }

    /* Float samples keep the plug-in's output free of integer rounding and clipping. */
    SF_INFO out_info = { .samplerate = in_info.samplerate,
                         .channels = (int)layout.audio_out,
                         .format = SF_FORMAT_WAV | SF_FORMAT_FLOAT };
    SNDFILE *out = sf_open(out_path, SFM_WRITE, &out_info);
    if (!out)
        die("cannot write %s: %s", out_path, sf_strerror(NULL));

    lilv_instance_activate(instance);
    if (state_arg) {
        char *eq = strchr(state_arg, '=');
        *eq = '\0';
        /* Only the first '=' separates key from text, so "a=b=c" restores "b=c" under the key a. */
        StateValue value = { map(state_arg), eq + 1 };
        const LV2_State_Status status = state_interface(instance)->restore(
            lilv_instance_get_handle(instance), retrieve_state_value, &value, 0, features);
        /* A refused restore is only reported; the run goes on and can still exit with 0. */
        printf("restore=%s\n", status == LV2_STATE_SUCCESS ? "ok" : "refused");
    }
    process(instance, &layout, &sets, &urid_map, in, out, block);
    lilv_instance_deactivate(instance);
    /* Closing completes the file, so a failure here means the output may be incomplete. */
    if (sf_close(out) != 0)
        die("cannot finish %s", out_path);
    sf_close(in);

    const float latency =
        lilv_plugin_has_latency(plugin) ? layout.ports[lilv_plugin_get_latency_port_index(plugin)].control : 0.0f;
    /* The port holds a float, so it is rounded to the nearest whole number: 63.9996 prints as 64. */
    printf("latency=%ld\n", lrintf(latency));
    if (print_state)
        state_interface(instance)->save(lilv_instance_get_handle(instance), print_state_value, NULL, 0, features);

    /* The instance goes first because it holds pointers to the port buffers. The world goes last
       because the plug-in description belongs to it. */
    lilv_instance_free(instance);
    for (uint32_t i = 0; i < layout.count; ++i) {
        free(layout.ports[i].audio);
        free(layout.ports[i].atom);
    }
    free(layout.ports);
    lilv_node_free(uri_node);
    lilv_world_free(world);
    return 0;
}
