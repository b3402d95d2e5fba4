/*
 * liblv2-latency-probe: preloaded into a plain lilv-based LV2 host (lv2bench, lv2apply,
 * lv2file, lv2proc), none of which prints a plug-in's control outputs, so that a test can read
 * what the plug-in writes to its latency port in that host. It takes the first instance the
 * host makes through lilv_plugin_instantiate, notes the buffer the host connects to the port
 * with the symbol "latency", reads it after every run and, when the host exits, prints
 *   latency-probe: runs=N latency=V
 * on standard error (latency=none when the port was never connected or never run).
 */
#define _GNU_SOURCE
#include <lilv/lilv.h>

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static const LV2_Descriptor *original;
static LV2_Descriptor probe;
static uint32_t latency_port = UINT32_MAX;
static const float *latency;
static float last = -1.0f;
static long runs;

static void probe_connect_port(LV2_Handle handle, uint32_t port, void *data)
{
    if (port == latency_port)
        latency = data;
    original->connect_port(handle, port, data);
}

static void probe_run(LV2_Handle handle, uint32_t frames)
{
    original->run(handle, frames);
    ++runs;
    if (latency)
        last = *latency;
}

LilvInstance *lilv_plugin_instantiate(const LilvPlugin *plugin, double rate, const LV2_Feature *const *features)
{
    LilvInstance *(*const instantiate)(const LilvPlugin *, double, const LV2_Feature *const *) =
        (LilvInstance * (*)(const LilvPlugin *, double, const LV2_Feature *const *)) dlsym(RTLD_NEXT, "lilv_plugin_instantiate");
    LilvInstance *instance = instantiate(plugin, rate, features);
    if (!instance || original)
        return instance;

    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvNode *symbol = lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, i));
        if (symbol && strcmp(lilv_node_as_string(symbol), "latency") == 0)
            latency_port = i;
    }
    original = instance->lv2_descriptor;
    probe = *original;
    probe.connect_port = probe_connect_port;
    probe.run = probe_run;
    instance->lv2_descriptor = &probe;
    return instance;
}

__attribute__((destructor)) static void report(void)
{
    if (runs > 0 && latency_port != UINT32_MAX && last >= 0.0f)
        fprintf(stderr, "latency-probe: runs=%ld latency=%.0f\n", runs, last);
    else
        fprintf(stderr, "latency-probe: runs=%ld latency=none\n", runs);
}
