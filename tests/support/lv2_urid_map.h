#ifndef TEVORIN_LV2_URID_MAP_H
#define TEVORIN_LV2_URID_MAP_H

/* The URID map and unmap that our LV2 hosts and benchmarks hand a plug-in, in C and C++.
   Plug-ins may map from their own threads, so the table is shared under a lock. */
#include <lv2/urid/urid.h>

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static struct {
    char **uris;
    uint32_t count;
    pthread_mutex_t lock;
} urids = { NULL, 0, PTHREAD_MUTEX_INITIALIZER };

static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char *uri)
{
    (void)handle;
    pthread_mutex_lock(&urids.lock);
    LV2_URID found = 0;
    for (uint32_t i = 0; i < urids.count && !found; ++i)
        if (strcmp(urids.uris[i], uri) == 0)
            found = i + 1;
    if (!found) {
        char **grown = (char **)realloc(urids.uris, (urids.count + 1) * sizeof *grown);
        if (grown)
            urids.uris = grown;
        char *copy = grown ? (char *)malloc(strlen(uri) + 1) : NULL;
        if (copy) {
            urids.uris[urids.count++] = strcpy(copy, uri);
            found = urids.count;
        }
    }
    pthread_mutex_unlock(&urids.lock);
    return found;
}

static const char *unmap_urid(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    (void)handle;
    pthread_mutex_lock(&urids.lock);
    const char *uri = (urid > 0 && urid <= urids.count) ? urids.uris[urid - 1] : NULL;
    pthread_mutex_unlock(&urids.lock);
    return uri;
}

#endif
