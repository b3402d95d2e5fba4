/* Threads: a host's audio, editor and state threads at once. */
#include "contract_host.h"

#include <lv2/patch/patch.h>

#include <XErrorHandler.h>

#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
    Display *display = host_window.display;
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
                XResizeWindow(host_window.display, (Window)(uintptr_t)s->ui.widget, 400, 300);
                ui_idle(&s->ui, 1);
                XResizeWindow(host_window.display, (Window)(uintptr_t)s->ui.widget, 600, 600);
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

static int threads_at_once(const Case *row)
{
    static Stress s;
    memset(&s, 0, sizeof s);
    s.with = (int)row->arg;
    s.others = !!(s.with & WITH_EDITOR) + !!(s.with & WITH_STATE);
    /* The host's display is open before any instance starts the plug-in's message thread,
       which opens a connection of its own: Xlib opens two connections at once from two
       threads unsafely, and the host's then failed now and again. */
    if ((s.with & WITH_EDITOR) && open_display())
        return 1;
    s.states[0] = state_holding(40), s.states[1] = state_holding(300);
    CHECK(s.states[0] && s.states[1], "could not make states");
    if (s.with & WITH_EDITOR) {
        if (load_ui(&s.ui, NULL))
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

static const Case threads_cases[] = {
    { "host_and_editor", threads_at_once, WITH_EDITOR,
      "blocks setting the delay while the editor is clicked, rescaled, resized, closed and reopened: "
      "no edit lost, the latency agrees with the saved delay" },
    { "host_and_state", threads_at_once, WITH_STATE,
      "blocks setting the delay while another thread restores, saves and asks with patch:Get: "
      "each answered in its block, the host told the saved delay, the latency agrees" },
    { "host_editor_and_state", threads_at_once, WITH_EDITOR | WITH_STATE,
      "audio, editor and state threads at once: no edit lost, no crash or hang, the latency agrees" },
};

const Group threads_group = { "threads", threads_cases, ARRAY_LENGTH(threads_cases) };
