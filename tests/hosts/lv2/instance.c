/* The helpers every group of the LV2 contract host's table shares (contract_host.h). */
#include "contract_host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <lv2_urid_map.h>

/* The bits of a quiet NaN with a payload of its own, written over the outputs before each run. A
   NaN is unequal even to itself, so it has to be compared as bits, which is what is_sentinel does. */
const uint32_t sentinel_bits = 0x7fc0dea1u;

/* ---------------------------------------------------------------------------------------- */
/* The URID map: the plug-in maps from its own threads too (lv2_urid_map.h). */

LV2_URID map(const char *uri) { return map_uri(NULL, uri); }

/* Uses the same map_uri and NULL handle as map(), so the numbers the plug-in gets equal the ones
   the host compares against. */
static LV2_URID_Map urid_map = { NULL, map_uri };
static LV2_URID_Unmap urid_unmap = { NULL, unmap_urid };

/* ---------------------------------------------------------------------------------------- */
/* What a row reports when it fails. */

char failure[1024];

/* Returns 1 so that a check can fail and leave its function in one statement. The text is cut to
   fit the buffer, and a later failure replaces an earlier one. */
int fail(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vsnprintf(failure, sizeof failure, fmt, args);
    va_end(args);
    return 1;
}

/* Seconds on the monotonic clock, which setting the system time does not move. The starting point
   is arbitrary, so only differences mean anything. */
double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

/* ---------------------------------------------------------------------------------------- */
/* The bundle as lilv reads it. */

LilvWorld *world;
const LilvPlugin *plugin;
const char *bundle_dir, *other_bundle_dir;
Layout layout;

/* Fills layout from the plug-in's description; world and plugin must be set first. n_in and n_out
   count up from the zeroed global, so this is to be run once. Audio ports beyond max_channels get
   no entry. */
void find_ports(void)
{
    LilvNode *input = lilv_new_uri(world, LV2_CORE__InputPort), *output = lilv_new_uri(world, LV2_CORE__OutputPort);
    LilvNode *audio = lilv_new_uri(world, LV2_CORE__AudioPort), *atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode *freewheel = lilv_new_uri(world, LV2_CORE__freeWheeling), *enabled = lilv_new_uri(world, LV2_CORE__enabled);
    layout.count = lilv_plugin_get_num_ports(plugin);
    /* Port 0 is a real index, so -1 stands for a port the plug-in does not have. connect_all_but
       compares as int64_t, where -1 equals no port number. */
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
    /* These two are found by designation and not by class, and either may be missing, which gives
       a NULL port and keeps the -1. */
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

static void add_option(Setup *s, const char *key, LV2_URID type, uint32_t size, const void *value)
{
    /* The list is closed again after each addition, so it can be handed over at any moment. The
       array therefore needs one place more than the options it holds. */
    s->options[s->count++] = (LV2_Options_Option){ LV2_OPTIONS_INSTANCE, 0, map(key), size, type, value };
    s->options[s->count] = (LV2_Options_Option){ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL };
}

static void add_int(Setup *s, const char *key, int32_t value)
{
    /* The option stores a pointer, so the number needs a home that lasts as long as the Setup. The
       slot is chosen before add_option raises the count. As the Setup points into itself, a plain
       copy of it would still refer to the original's numbers. */
    s->ints[s->count] = value;
    add_option(s, key, map(LV2_ATOM__Int), sizeof(int32_t), &s->ints[s->count]);
}

void usual_options(Setup *s, double rate, int32_t max)
{
    /* Clears the no_map, no_options and similar switches too, so a row must set those after this
       call. */
    memset(s, 0, sizeof *s);
    add_int(s, LV2_BUF_SIZE__minBlockLength, 1);
    add_int(s, LV2_BUF_SIZE__maxBlockLength, max);
    add_int(s, LV2_BUF_SIZE__nominalBlockLength, max);
    add_int(s, LV2_BUF_SIZE__sequenceSize, atom_capacity);
    s->floats[s->count] = (float)rate;
    add_option(s, LV2_PARAMETERS__sampleRate, map(LV2_ATOM__Float), sizeof(float), &s->floats[s->count]);
}

void remove_option(Setup *s, const char *key)
{
    const LV2_URID urid = map(key);
    for (int i = 0; i < s->count; ++i)
        if (s->options[i].key == urid) {
            /* Moves the closing entry along with the rest. With 5 options and i = 1 it shifts 4
               entries, numbers 2 to 5, where 5 is the terminator. The values stay in their slots,
               so the remaining pointers still hold. */
            memmove(&s->options[i], &s->options[i + 1], (size_t)(s->count - i) * sizeof *s->options);
            --s->count;
            return;
        }
}

/* The const is cast away so that a row can alter the option in place; NULL means the key is not in
   the list. */
LV2_Options_Option *find_option(Setup *s, const char *key)
{
    for (int i = 0; i < s->count; ++i)
        if (s->options[i].key == map(key))
            return (LV2_Options_Option *)&s->options[i];
    return NULL;
}

const LV2_Feature map_feature = { LV2_URID__map, &urid_map };
const LV2_Feature unmap_feature = { LV2_URID__unmap, &urid_unmap };
static const LV2_Feature bounded_feature = { LV2_BUF_SIZE__boundedBlockLength, NULL };

Instance *instantiate_with(double rate, Setup *s)
{
    /* Static, so the feature outlives this call, but each call points it at the options of its own
       Setup. */
    static LV2_Feature options_feature;
    options_feature = (LV2_Feature){ LV2_OPTIONS__options, s->options };
    /* At most four features and the closing NULL are written. */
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

    /* Zeroed memory matters here: raw stays NULL unless it is used, and an atom input of type 0
       tells run_raw that nothing has been queued. */
    Instance *inst = calloc(1, sizeof *inst);
    inst->rate = rate;
    inst->lilv = lilv_plugin_instantiate(plugin, rate, features);
    if (!inst->lilv)
        return free(inst), NULL;
    inst->d = lilv_instance_get_descriptor(inst->lilv);
    inst->h = lilv_instance_get_handle(inst->lilv);
    /* From here two plug-in instances exist side by side. h is turned to the raw one, so all later
       calls reach that, and cleanup() has to release both. */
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
    /* extension_data may be missing from an LV2 descriptor, so state can be NULL; save() reports
       that, while the restore helpers expect it to be there. */
    inst->state = inst->d->extension_data ? inst->d->extension_data(LV2_STATE__interface) : NULL;
    /* calloc left this at 0, which on an lv2:enabled port asks for bypass. */
    inst->enabled = 1.0f;
    return inst;
}

Instance *instantiate_at(double rate)
{
    Setup s;
    /* The Setup is on the stack, so its option values last only until this function returns. */
    usual_options(&s, rate, host_block);
    return instantiate_with(rate, &s);
}

void cleanup(Instance *inst)
{
    /* The raw instance goes first, while lilv's instance still holds the library its code is in. A
       NULL inst is allowed and does nothing. */
    if (inst && inst->raw)
        inst->d->cleanup(inst->raw);
    if (inst)
        lilv_instance_free(inst->lilv);
    free(inst);
}

/* Gives each port its buffer in inst, and NULL to a port with no role in layout. Skipping is not
   disconnecting: a port connected by an earlier call keeps the address it had. */
void connect_all_but(Instance *inst, const uint32_t *skip, int nskip)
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
        /* Notes the skipped audio ports as one bit per channel for check_audio. Leaving out the
           port of the second input, channel 1, sets in_unconnected to 2. */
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

void connect_all(Instance *inst) { connect_all_but(inst, NULL, 0); }

/* The test signal is computed from frame and channel alone, so check_audio can work out the
   expected sample again without keeping the input. */
float signal_at(uint64_t frame, uint32_t channel)
{
    uint64_t x = (frame + 1) * 0x9E3779B97F4A7C15ull ^ (uint64_t)(channel + 1) * 0xD1B54A32D192ED03ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    /* The low 32 bits are read as a signed number and scaled to between -1 and 1. The smallest
       step is about 4.7e-10, so the next line replaces just an exact zero, which could otherwise
       pass for silence. */
    const float v = (float)((int32_t)(uint32_t)x) / 2147483648.0f;
    return fabsf(v) < 1e-30f ? 0.5f : v;
}

void empty_sequence(LV2_Atom_Sequence *seq)
{
    /* An atom's size leaves out its own header, so an empty sequence has size 8, the unit and
       padding of its body. */
    seq->atom = (LV2_Atom){ sizeof(LV2_Atom_Sequence_Body), map(LV2_ATOM__Sequence) };
    seq->body = (LV2_Atom_Sequence_Body){ 0, 0 };
}

/* Writes a sequence with one patch:Set of the delay at frame 0, replacing whatever was queued. The
   type and size are the caller's, so a row can send values of the wrong kind. The next run_raw
   delivers it. */
void queue_delay(Instance *inst, LV2_URID value_type, const void *value, uint32_t size)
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
    /* Header and body are written separately because the type is open; the forge's write also pads
       the body to the 8 bytes atoms are aligned to. */
    lv2_atom_forge_atom(&forge, size, value_type);
    lv2_atom_forge_write(&forge, value, size);
    /* Frames close in reverse order, the object before the sequence around it. */
    lv2_atom_forge_pop(&forge, &obj);
    lv2_atom_forge_pop(&forge, &seq);
}

void queue_delay_float(Instance *inst, float ms)
{
    queue_delay(inst, map(LV2_ATOM__Float), &ms, sizeof ms);
}

PatchVocabulary patch;

/* To be called before queue_patches and read_notify, which take their numbers from here instead of
   looking the URIs up each time. */
void map_patch_vocabulary(void)
{
    lv2_atom_forge_init(&patch.forge, &urid_map);
    patch.sequence = map(LV2_ATOM__Sequence), patch.chunk = map(LV2_ATOM__Chunk);
    patch.object = map(LV2_ATOM__Object), patch.urid = map(LV2_ATOM__URID), patch.float_type = map(LV2_ATOM__Float);
    patch.set = map(LV2_PATCH__Set), patch.subject = map(LV2_PATCH__subject);
    patch.property = map(LV2_PATCH__property), patch.value = map(LV2_PATCH__value), patch.delay = map(DELAY_URI);
}

void queue_patches(Instance *inst, const Patch *patches, int n)
{
    /* A copy of the prepared forge, so the shared one never gets this instance's buffer. */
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
        /* Only a Set carries a value; for other types, such as get_all, the value field is
           ignored. */
        if (otype == patch.set) {
            lv2_atom_forge_key(&forge, patch.value);
            lv2_atom_forge_float(&forge, p->value);
        }
        lv2_atom_forge_pop(&forge, &obj);
    }
    lv2_atom_forge_pop(&forge, &seq);
}

/* With neither subject nor property, queue_patches writes a Get object that has no keys at all. */
const Patch get_all = { LV2_PATCH__Get, NULL, NULL, 0 };

/* Runs one block without judging it. The input goes on from frames_run, so successive blocks form
   one unbroken signal. The buffers hold buffer_frames, so n has to stay within that. */
void run_raw(Instance *inst, uint32_t n)
{
    for (uint32_t c = 0; c < layout.n_in; ++c)
        for (uint32_t f = 0; f < n && f < buffer_frames; ++f)
            inst->in[c][f] = signal_at(inst->frames_run + f, c);
    /* The whole buffer is marked, not just n frames, so that check_audio can spot a write past the
       block. */
    for (uint32_t c = 0; c < layout.n_out; ++c)
        for (uint32_t f = 0; f < buffer_frames; ++f)
            memcpy(&inst->out[c][f], &sentinel_bits, sizeof(float));
    if (inst->atom_in.seq.atom.type != map(LV2_ATOM__Sequence))
        empty_sequence(&inst->atom_in.seq);
    /* The LV2 convention for an atom output: before the run, size gives the room available and the
       type is Chunk. A plug-in that writes a sequence replaces both, which is how read_notify
       tells an answer from none. */
    inst->atom_out.seq.atom = (LV2_Atom){ sizeof inst->atom_out - sizeof(LV2_Atom), map(LV2_ATOM__Chunk) };
    inst->d->run(inst->h, n);
    inst->frames_run += n;
    /* Emptied after the run, so a queued message is delivered once and not again with the next
       block. */
    empty_sequence(&inst->atom_in.seq);
}

int is_sentinel(float v) { return memcmp(&v, &sentinel_bits, sizeof v) == 0; }

/* What came out of the last run: each connected output holds its input untouched; an output
 * whose input was left unconnected holds silence or was passed over; nothing past n. */
static int check_audio(Instance *inst, uint32_t n, uint64_t first_frame)
{
    for (uint32_t c = 0; c < layout.n_out; ++c) {
        if (inst->out_unconnected & (1u << c))
            continue;
        const float *out = inst->out[c];
        const int input_missing = c >= layout.n_in || (inst->in_unconnected & (1u << c));
        /* The first frame decides for the block: if it still holds the mark, all n must, otherwise
           all must be 0. A block written in part fails. */
        const int passed_over = n > 0 && is_sentinel(out[0]);
        for (uint32_t f = 0; f < n; ++f) {
            if (input_missing) {
                CHECK(passed_over ? is_sentinel(out[f]) : out[f] == 0.0f,
                      "output %u frame %u is %g where its unconnected input should give silence", c, f, out[f]);
            } else {
                const float want = signal_at(first_frame + f, c);
                /* Compared bit for bit, so even a rounding error in the last place fails. */
                CHECK(memcmp(&out[f], &want, sizeof want) == 0,
                      "output %u frame %u of %u is %.9g, input was %.9g", c, f, n, out[f], want);
            }
        }
        for (uint32_t f = n; f < buffer_frames; ++f)
            CHECK(is_sentinel(out[f]), "output %u written at frame %u, past the block of %u", c, f, n);
    }
    return 0;
}

int run_checked(Instance *inst, uint32_t n)
{
    /* Taken before the run, because run_raw moves frames_run on by n. */
    const uint64_t first = inst->frames_run;
    run_raw(inst, n);
    return check_audio(inst, n, first);
}

Notified read_notify(const Instance *inst)
{
    Notified said = { 0, NAN, 0 };
    const LV2_Atom_Sequence *seq = &inst->atom_out.seq;
    /* Without a sequence there is nothing to read, and a size beyond the buffer would lead the
       walk out of it. Both give no sets and a NaN delay. */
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
        /* Anything but a float becomes NaN, which fails each comparison below and so counts as
           strange. */
        const float v = value && value->type == patch.float_type && value->size == sizeof(float)
                            ? ((const LV2_Atom_Float *)value)->body
                            : NAN;
        /* A delay counts when it is whole milliseconds from 0 to 1000: 250 does, 250.5 is strange.
           With several Sets the last valid one stays in delay. */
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

LV2_State_Status store_value(LV2_State_Handle handle, uint32_t key, const void *value, size_t size, uint32_t type,
                             uint32_t flags)
{
    Stored *s = handle;
    /* Counted before the answer is given, so refused calls count too. An answer other than success
       lets a row play a host that cannot store. */
    ++s->calls;
    if (s->answer != LV2_STATE_SUCCESS)
        return s->answer;
    /* Frees what an earlier call kept, so a Stored must be zeroed before its first use. The copy
       gets its own end mark and does not rely on the plug-in sending one. */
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

/* A character's position is its value, so '.' is 0 and 'A' is 1. The dot is thus both the
   separator and a digit; decode_state takes the first as the separator. */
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
        /* Digits do not line up with bytes, so each bit is placed by itself. In "1.BA", B (2) sets
           bit 1 and A (1) sets bit 6, giving the byte 0x42. Bits of the last digit that fall past
           the size are dropped. */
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
    /* One byte of the block is held back, so the zero that ends the text below fits even after the
       largest state. */
    const size_t size = s->text && block ? decode_state(s->text, block, capacity - 1) : 0;
    long ms = -1;
    if (size >= 8) {
        block[size] = 0;
        const char *xml = (const char *)block + 8;
        /* The XML text starts after 8 bytes. The value is the first one that follows the
           parameter's name, and the 7 skipped characters are value=" itself. */
        const char *param = strstr(xml, "\"customDelayMS\"");
        const char *value = param ? strstr(param, "value=\"") : NULL;
        ms = value ? lrint(strtod(value + 7, NULL)) : -1;
    }
    free(block);
    return ms;
}

int save(Instance *inst, Stored *out)
{
    /* Zeroing leaves text NULL and answer at success, which store_value relies on. After a
       successful save the text belongs to the caller. */
    memset(out, 0, sizeof *out);
    CHECK(inst->state, "no state interface");
    const LV2_Feature *features[] = { &map_feature, &unmap_feature, NULL };
    const LV2_State_Status status = inst->state->save(inst->h, store_value, out, LV2_STATE_IS_POD, features);
    CHECK(status == LV2_STATE_SUCCESS && out->text, "save failed (status %d)", status);
    CHECK(out->key == map(STATE_URI) && out->type == map(LV2_ATOM__String),
          "saved under %s as %s", unmap_urid(NULL, out->key), unmap_urid(NULL, out->type));
    return 0;
}

/* Gives -1 both when the save fails and when its text holds no readable delay. */
long saved_delay(Instance *inst)
{
    Stored s;
    if (save(inst, &s))
        return -1;
    const long ms = delay_in_state(&s);
    free(s.text);
    return ms;
}

/* Like saved_delay but without any CHECK, so a failed save shows up only as -1. inst->state must
   not be NULL here. */
long delay_of_a_save(Instance *inst)
{
    Stored s;
    memset(&s, 0, sizeof s);
    const LV2_Feature *features[] = { &map_feature, &unmap_feature, NULL };
    const LV2_State_Status status = inst->state->save(inst->h, store_value, &s, LV2_STATE_IS_POD, features);
    const long ms = status == LV2_STATE_SUCCESS ? delay_in_state(&s) : -1;
    free(s.text);
    return ms;
}

/* Rounds down to whole samples: 15 ms at 44100 Hz is 661.5, so 661 is expected. */
long expected_latency(long ms, double rate) { return (long)floor((double)ms * rate / 1000.0); }

int check_latency(Instance *inst)
{
    long ms = -1, want = -1;
    /* The port may catch up with the saved delay some blocks later, so this tries up to 500 times
       with 10 ms between. The delay is read anew each time, in case it is still changing. */
    for (int tries = 0; tries < 500; ++tries) {
        ms = saved_delay(inst);
        CHECK(ms >= 0, "the saved state holds no delay: %s", failure);
        want = expected_latency(ms, inst->rate);
        /* An impossible latency, so a run that leaves the port unwritten cannot pass on an old
           value. */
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

static const void *retrieve_value(LV2_State_Handle handle, uint32_t key, size_t *size, uint32_t *type, uint32_t *flags)
{
    const Retrieved *r = handle;
    /* Answers by key from the row's list, and NULL for a key that is not there. An answer with no
       type is passed on as type 0. */
    for (int i = 0; i < r->count; ++i)
        if (map(r->answers[i].key) == key) {
            *size = r->answers[i].size;
            *type = r->answers[i].type ? map(r->answers[i].type) : 0;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return r->answers[i].value;
        }
    return NULL;
}

LV2_State_Status restore_with(Instance *inst, const Retrieved *r)
{
    const LV2_Feature *features[] = { &map_feature, &unmap_feature, NULL };
    return inst->state->restore(inst->h, retrieve_value, (void *)r, 0, features);
}

LV2_State_Status restore_text(Instance *inst, const char *text)
{
    /* The size counts the closing zero, as LV2 strings do. */
    Retrieved r = { { { STATE_URI, text, strlen(text) + 1, LV2_ATOM__String } }, 1 };
    return restore_with(inst, &r);
}

/* Makes a state by running a separate instance, so the one under test is left alone. The caller
   frees the text; NULL means no instance or a delay that did not arrive in 500 tries. */
char *state_holding(long ms)
{
    Instance *inst = instantiate_at(48000);
    if (!inst)
        return NULL;
    connect_all(inst);
    inst->d->activate(inst->h);
    char *text = NULL;
    queue_delay_float(inst, (float)ms);
    /* The message goes out with the first block; later blocks give the plug-in time to take it up
       before the next save. */
    for (int tries = 0; tries < 500 && !text; ++tries) {
        run_raw(inst, 64);
        Stored s;
        /* On a match the saved text passes to the caller, otherwise it is freed before the next
           try. */
        if (save(inst, &s) == 0 && delay_in_state(&s) == ms)
            text = s.text;
        else
            free(s.text), usleep(10000);
    }
    inst->d->deactivate(inst->h);
    cleanup(inst);
    return text;
}

/* Stops at the first block that fails. The instance must be active and connected, as check_latency
   goes on running it. */
int works(Instance *inst, const uint32_t *blocks, int nblocks)
{
    for (int i = 0; i < nblocks; ++i)
        if (run_checked(inst, blocks[i]))
            return 1;
    return check_latency(inst);
}

Instance *running_instance(void)
{
    Instance *inst = instantiate_at(48000);
    if (!inst)
        return NULL;
    connect_all(inst);
    inst->d->activate(inst->h);
    /* The result of this first block is not passed on: NULL means the instance was refused, and
       rows judge the audio with runs of their own. */
    run_checked(inst, 256);
    return inst;
}
