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
 *
 * The groups of the table are the files of groups/, listed in the order they run by the
 * build's contract_groups.h.
 */
#include "contract_host.h"

#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

enum { case_seconds = 60 }; /* watchdog per row; rows take well under a second */
#if ADDRESS_SPACE_LIMITED
static const rlim_t memory_limit = (rlim_t)3 << 30;
#endif

#define CONTRACT_GROUP(name) extern const Group name##_group;
#include "contract_groups.h"
#undef CONTRACT_GROUP

static const Group *const groups[] = {
#define CONTRACT_GROUP(name) &name##_group,
#include "contract_groups.h"
#undef CONTRACT_GROUP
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
static int run_row(const Group *group, const Case *row)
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
            printf("FAIL %s.%s: hung (killed after %d s) -- %s\n", group->name, row->name, case_seconds, row->what);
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
        printf("FAIL %s.%s: %s -- %s\n", group->name, row->name, strsignal(WTERMSIG(status)), row->what);
        return 1;
    }
    if (WEXITSTATUS(status) != 0) {
        printf("FAIL %s.%s: %s -- %s\n", group->name, row->name, message[0] ? message : "exit status", row->what);
        return 1;
    }
    printf("ok   %s.%s (%.2f s) -- %s\n", group->name, row->name, now() - start, row->what);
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
    const char *wanted = NULL, *only = NULL;
    int list = 0, timing = 0, copies = 0;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--bundle") && i + 1 < argc)
            bundle_dir = argv[++i];
        else if (!strcmp(argv[i], "--two-copies"))
            copies = 1;
        else if (!strcmp(argv[i], "--group") && i + 1 < argc)
            wanted = argv[++i];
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
    for (size_t g = 0; g < ARRAY_LENGTH(groups); ++g) {
        const Group *group = groups[g];
        for (size_t i = 0; i < group->count; ++i) {
            const Case *row = &group->cases[i];
            if ((wanted && strcmp(wanted, group->name)) || (only && strcmp(only, row->name)))
                continue;
            if (list) {
                printf("%s.%s -- %s\n", group->name, row->name, row->what);
                continue;
            }
            ++ran;
            failed += run_row(group, row);
        }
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
