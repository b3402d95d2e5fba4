/*
 * What the groups of the LV2 contract host's table share: the bundle as lilv reads it, the
 * instances a host makes of it and the blocks it runs them with, the patch messages it sends
 * and reads, saved states, and the editor as a host loads it. contract_host.c runs the table.
 *
 * Every file of the host includes this first: the GNU functions it uses must be declared by
 * the C library's headers, whatever includes them.
 */
#ifndef TEVORIN_LV2_CONTRACT_HOST_H
#define TEVORIN_LV2_CONTRACT_HOST_H

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <XParentWindow.h>

#include <stddef.h>
#include <stdint.h>

#define PLUGIN_URI "https://morvane.com/plugins/tevorin"
#define DELAY_URI PLUGIN_URI ":customDelayMS"
#define STATE_URI PLUGIN_URI ":StateString"
#define PROGRAM_URI PLUGIN_URI ":Program"

#define ARRAY_LENGTH(array) (sizeof (array) / sizeof *(array))

enum {
    host_block = 4096,             /* the maximum block length this host promises by default */
    buffer_frames = 3 * host_block + 64,
    atom_capacity = 16384,
    max_channels = 8,
};
extern const uint32_t sentinel_bits; /* a NaN no plug-in writes by accident */

/* ---------------------------------------------------------------------------------------- */
/* The table: each group of rows is a file of groups/, ending with its rows and its group. */

typedef struct Case Case;
typedef int (*CaseFn)(const Case *row);
struct Case {
    const char *name;
    CaseFn fn;
    double arg;       /* a rate, a block length, a port, a value: what the row varies */
    const char *what; /* the host behaviour and the answer the plug-in owes it */
};

typedef struct {
    const char *name;
    const Case *cases;
    size_t count;
} Group;

/* ---------------------------------------------------------------------------------------- */
/* What a row reports when it fails. */

extern char failure[1024];
int fail(const char *fmt, ...);

#define CHECK(cond, ...)                                                                       \
    do {                                                                                       \
        if (!(cond))                                                                           \
            return fail(__VA_ARGS__);                                                          \
    } while (0)

double now(void);

/* ---------------------------------------------------------------------------------------- */
/* The bundle as lilv reads it, and the URID map the host hands it (its threads map too). */

LV2_URID map(const char *uri);
extern const LV2_Feature map_feature, unmap_feature;

extern LilvWorld *world;
extern const LilvPlugin *plugin;
extern const char *bundle_dir, *other_bundle_dir;

typedef struct {
    uint32_t count;
    uint32_t audio_in[max_channels], audio_out[max_channels], n_in, n_out;
    int64_t atom_in, atom_out, latency, freewheel, enabled;
} Layout;
extern Layout layout;

void find_ports(void);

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

/* The options of a host that promises blocks of at most `max` frames. */
void usual_options(Setup *s, double rate, int32_t max);
void remove_option(Setup *s, const char *key);
LV2_Options_Option *find_option(Setup *s, const char *key);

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

/* Instantiates with the setup's options and features; NULL when the plug-in refuses. */
Instance *instantiate_with(double rate, Setup *s);
Instance *instantiate_at(double rate);
void cleanup(Instance *inst);

/* Every port connected to the instance's own buffers, but those in `skip` (port indices). */
void connect_all_but(Instance *inst, const uint32_t *skip, int nskip);
void connect_all(Instance *inst);

Instance *running_instance(void);

/* ---------------------------------------------------------------------------------------- */
/* Blocks: the host's input, the outputs checked, and the patch messages going each way. */

/* A sample of a signal no plug-in makes by accident: noise at all scales, never a denormal. */
float signal_at(uint64_t frame, uint32_t channel);
void empty_sequence(LV2_Atom_Sequence *seq);

/* One patch:Set of the delay, in the host's next block. */
void queue_delay(Instance *inst, LV2_URID value_type, const void *value, uint32_t size);
void queue_delay_float(Instance *inst, float ms);

/* The patch vocabulary, mapped once before any row: the threads rows' audio thread writes and
 * reads it in every block, where the host's part must cost little beside the plug-in's. */
typedef struct {
    LV2_Atom_Forge forge; /* initialised; each message copies it */
    LV2_URID sequence, chunk, object, urid, float_type, set, subject, property, value, delay;
} PatchVocabulary;
extern PatchVocabulary patch;

void map_patch_vocabulary(void);

/* A patch message of the host's: a patch:Set of the delay, or a patch:Get. */
typedef struct {
    const char *otype;    /* LV2_PATCH__Set or LV2_PATCH__Get */
    const char *subject;  /* NULL: none, which is the plug-in */
    const char *property; /* NULL: none, which a Get means as every parameter */
    float value;          /* a Set's */
} Patch;

/* The patch messages in the host's next block, in this order. */
void queue_patches(Instance *inst, const Patch *patches, int n);
extern const Patch get_all;

/* One run of n frames, the host's part: inputs filled, outputs marked, atom ports readied.
 * The input sequence is emptied after the run, so a queued message goes in one block only. */
void run_raw(Instance *inst, uint32_t n);
int is_sentinel(float v);
int run_checked(Instance *inst, uint32_t n);

/* What the plug-in told the host on its notify port in the last block. */
typedef struct {
    int sets;      /* patch:Set messages of the delay, with a delay for a value */
    float delay;   /* the last one's value */
    int strange;   /* patch:Set messages of anything else, or with a value that is no delay */
} Notified;

Notified read_notify(const Instance *inst);

/* ---------------------------------------------------------------------------------------- */
/* Saved state: what the host's store function keeps of a save, and what its retrieve function
 * answers a restore with. */

typedef struct {
    char *text;
    size_t size;
    uint32_t key, type, flags;
    int calls;
    LV2_State_Status answer;
} Stored;

LV2_State_Status store_value(LV2_State_Handle handle, uint32_t key, const void *value, size_t size, uint32_t type,
                             uint32_t flags);
int save(Instance *inst, Stored *out);
long saved_delay(Instance *inst);
/* The delay a save holds, or -1; it leaves `failure` alone, for the threads rows' other threads. */
long delay_of_a_save(Instance *inst);

long expected_latency(long ms, double rate);
/* The saved delay and the latency port agree. A delay set in a block reaches the latency by
 * way of the plug-in's message thread, so blocks keep coming until they agree or time runs out. */
int check_latency(Instance *inst);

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

LV2_State_Status restore_with(Instance *inst, const Retrieved *r);
LV2_State_Status restore_text(Instance *inst, const char *text);
/* A saved state that holds `ms`, made by an instance of the plug-in itself. */
char *state_holding(long ms);

/* An instance that works from start to end: audio untouched in every block, latency agreeing. */
int works(Instance *inst, const uint32_t *blocks, int nblocks);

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

/* The host's window, opened once a process by the first row that needs it. */
extern XParentWindow host_window;
int open_display(void);

/* The UI binary of `bundle` (the plug-in's own bundle when NULL), loaded as a host loads it. */
int load_ui(Ui *ui, const char *bundle);

enum { UI_NO_INSTANCE = 1, UI_NO_PARENT = 2, UI_NO_MAP = 4, UI_NO_WIDGET = 8, UI_NULL_FEATURES = 16, UI_NO_OPTIONS = 32 };

void ui_instantiate(Ui *ui, Instance *inst, unsigned omit);
void ui_idle(Ui *ui, int times);
void ui_cleanup(Ui *ui);

#endif
