/* Selection by location with GEOS's C API alone, as a C program of a GEOS user runs it, on the
 * geometries bench_selection writes (the same input as select_shapely.py):
 *     P <wkt>    a parcel (the candidates of proximity and the selected areas)
 *     W <wkt>    a well (the candidates of containment)
 *     S <index>  the index (0-based, among the parcels) of a selected parcel
 *     B <buffer> the proximity distance
 * Untimed: the geometries read and one STRtree of the parcels and one of the wells built (our
 * classes keep their R-tree in the project database). Timed, per selection, what GEOS must do:
 * for each selected parcel the query box, the tree query and the exact tests, each found
 * entity counted once:
 *   distance   parcels within the buffer: GEOSDistance_r <= buffer
 *   prepared   the same with the selected parcel prepared: GEOSPreparedDistanceWithin_r
 *   covers     wells in the selected parcel prepared: GEOSPreparedCovers_r (a well on the
 *              edge is inside, as in our selection)
 * Each case runs at least REPEATS times (argument 2, default 20) and at least half a second,
 * and reports the mean, as the benchmark reports ours (Google Benchmark's default run).
 * Output, one line: "<distance ms> <found> <prepared ms> <found> <covers ms> <found>".
 * Build: cc -O2 select_geos.c -lgeos_c (the build makes bench_peer_select_geos). */
#include <geos_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
    GEOSGeometry** items;
    size_t count, room;
} List;

static void Add(List* l, GEOSGeometry* g) {
    if (l->count == l->room) {
        l->room = l->room ? 2 * l->room : 1024;
        l->items = realloc(l->items, l->room * sizeof *l->items);
        if (!l->items) exit(3);
    }
    l->items[l->count++] = g;
}

typedef struct {
    size_t* items;
    size_t count, room;
} Found;

static void Collect(void* item, void* userdata) {
    Found* f = userdata;
    if (f->count == f->room) {
        f->room = f->room ? 2 * f->room : 64;
        f->items = realloc(f->items, f->room * sizeof *f->items);
        if (!f->items) exit(3);
    }
    f->items[f->count++] = *(size_t*)item;
}

enum { kDistance, kPrepared, kCovers };

static GEOSContextHandle_t H;
static List parcels, wells;
static size_t* selected;
static size_t selectedCount;
static double buffer;

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* One whole selection of the case; the count of distinct entities found. */
static int Select(int kind, GEOSSTRtree* tree, const List* candidates, char* taken, Found* found) {
    const double grow = kind == kCovers ? 0 : buffer;
    int count = 0;
    memset(taken, 0, candidates->count);
    for (size_t s = 0; s < selectedCount; ++s) {
        const GEOSGeometry* area = parcels.items[selected[s]];
        const GEOSPreparedGeometry* prepared = kind == kDistance ? NULL : GEOSPrepare_r(H, area);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        GEOSGeom_getXMin_r(H, area, &x0);
        GEOSGeom_getYMin_r(H, area, &y0);
        GEOSGeom_getXMax_r(H, area, &x1);
        GEOSGeom_getYMax_r(H, area, &y1);
        GEOSGeometry* box = GEOSGeom_createRectangle_r(H, x0 - grow, y0 - grow, x1 + grow, y1 + grow);
        found->count = 0;
        GEOSSTRtree_query_r(H, tree, box, Collect, found);
        GEOSGeom_destroy_r(H, box);
        for (size_t i = 0; i < found->count; ++i) {
            const size_t c = found->items[i];
            if (taken[c]) continue;
            int hit = 0;
            if (kind == kDistance) {
                double d = 0;
                hit = GEOSDistance_r(H, area, candidates->items[c], &d) == 1 && d <= buffer;
            } else if (kind == kPrepared) {
                hit = GEOSPreparedDistanceWithin_r(H, prepared, candidates->items[c], buffer) == 1;
            } else {
                hit = GEOSPreparedCovers_r(H, prepared, candidates->items[c]) == 1;
            }
            if (hit) {
                taken[c] = 1;
                ++count;
            }
        }
        if (prepared) GEOSPreparedGeom_destroy_r(H, prepared);
    }
    return count;
}

static GEOSSTRtree* Tree(const List* l, size_t* indexes) {
    GEOSSTRtree* tree = GEOSSTRtree_create_r(H, 10);
    for (size_t i = 0; i < l->count; ++i) {
        indexes[i] = i;
        GEOSSTRtree_insert_r(H, tree, l->items[i], &indexes[i]);
    }
    /* The tree is built on its first query: done here, untimed. */
    GEOSGeometry* probe = GEOSGeom_createRectangle_r(H, 0, 0, 1, 1);
    Found none = {0};
    GEOSSTRtree_query_r(H, tree, probe, Collect, &none);
    GEOSGeom_destroy_r(H, probe);
    free(none.items);
    return tree;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s INPUT [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 20;
    FILE* in = fopen(argv[1], "r");
    if (!in) {
        fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 2;
    }
    H = GEOS_init_r();
    GEOSWKTReader* reader = GEOSWKTReader_create_r(H);
    char line[4096];
    size_t selectedRoom = 0;
    while (fgets(line, sizeof line, in)) {
        line[strcspn(line, "\n")] = 0;
        const char* value = line + 2;
        if (line[0] == 'P' || line[0] == 'W') {
            GEOSGeometry* g = GEOSWKTReader_read_r(H, reader, value);
            if (!g) {
                fprintf(stderr, "%s: not a geometry: %s\n", argv[1], value);
                return 2;
            }
            Add(line[0] == 'P' ? &parcels : &wells, g);
        } else if (line[0] == 'S') {
            if (selectedCount == selectedRoom) {
                selectedRoom = selectedRoom ? 2 * selectedRoom : 1024;
                selected = realloc(selected, selectedRoom * sizeof *selected);
                if (!selected) return 3;
            }
            selected[selectedCount++] = (size_t)atol(value);
        } else if (line[0] == 'B') {
            buffer = atof(value);
        }
    }
    fclose(in);
    GEOSWKTReader_destroy_r(H, reader);

    size_t* parcelIndexes = malloc(parcels.count * sizeof *parcelIndexes);
    size_t* wellIndexes = malloc(wells.count * sizeof *wellIndexes);
    char* taken = malloc(parcels.count > wells.count ? parcels.count : wells.count);
    if (!parcelIndexes || !wellIndexes || !taken) return 3;
    GEOSSTRtree* parcelTree = Tree(&parcels, parcelIndexes);
    GEOSSTRtree* wellTree = Tree(&wells, wellIndexes);

    Found found = {0};
    for (int kind = kDistance; kind <= kCovers; ++kind) {
        GEOSSTRtree* tree = kind == kCovers ? wellTree : parcelTree;
        const List* candidates = kind == kCovers ? &wells : &parcels;
        int count = 0, runs = 0;
        const double start = Now();
        while (runs < repeats || Now() - start < 500) {
            count = Select(kind, tree, candidates, taken, &found);
            ++runs;
        }
        printf("%s%.4f %d", kind ? " " : "", (Now() - start) / runs, count);
    }
    printf("\n");

    free(found.items);
    GEOSSTRtree_destroy_r(H, parcelTree);
    GEOSSTRtree_destroy_r(H, wellTree);
    for (size_t i = 0; i < parcels.count; ++i) GEOSGeom_destroy_r(H, parcels.items[i]);
    for (size_t i = 0; i < wells.count; ++i) GEOSGeom_destroy_r(H, wells.items[i]);
    free(parcels.items);
    free(wells.items);
    free(selected);
    free(parcelIndexes);
    free(wellIndexes);
    free(taken);
    GEOS_finish_r(H);
    return 0;
}
