#!/usr/bin/python3
"""Interleaved rounds of ours and a peer, each side a process of its own: the method of every
row of "Speed beside other programs" (docs/architecture.md).

    bench/compare/rounds.py [--rounds N] [--build DIR] [--work DIR] [--busy-disk] [--list] ROW...

ROW names a row below (or a prefix: "import" runs every import row). Each round runs every side
of the row once, one after another, the side that starts moving by one each round, so that a
change of the machine's load reaches all sides alike; the load average (1 minute) is read before
each round. Every side runs as a process of its own, started from the small helper
bench_peak_memory_of, so that its peak resident memory is its own alone. A side's time is:
  - for a benchmark program (Google Benchmark): the time that benchmark reports, the median of
    its repetitions where it repeats, read from its JSON output (the process also makes or opens
    its data set, untimed);
  - for a whole process (an import): the wall time of the process, from its start to its exit,
    its output written into a new folder on disk (under --work), as a user's import is.
With --busy-disk another process keeps the disk of --work busy through every round: dd writes
512 MB files there with conv=fsync, one after another, as a backup or a copy does beside the
program; each side's syncs then wait for what that writer queued before them (the disk is
then not synced before a whole-process side, which would empty that queue).
Printed per row and peer: the rounds, the load range, each side's median time, the median of the
rounds' ratios ours/peer and their range, each side's peak MB, and the results each side reports
(found entities, features) so that the same work is seen done. Results are also appended as
JSON lines to --work/rounds.jsonl; the import rows keep their data sets in --work/data for the
next run (remove the folder when done).

Build first (optimised, as scripts/bench does):
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_UNITY=ON
    cmake --build build -j3 --target bench_core_json bench_formats_import bench_selection \\
        bench_peer_select_geos bench_gui_draw_view bench_features_iterate ...
The peers come from scripts/install-deps --bench.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load():
    with open("/proc/loadavg", encoding="ascii") as f:
        return float(f.read().split()[0])


class Side:
    """One side of a row: a name and how to run it once."""

    def __init__(self, name, run):
        self.name = name
        self.run = run  # (context) -> (ms, peak MB, {result: value})


def peak_helper(ctx):
    return os.path.join(ctx.build, "bench", "bench_peak_memory_of")


def spawn(ctx, argv, env=None, cwd=None, stdout=subprocess.DEVNULL):
    """Runs argv through the peak helper; (wall ms, peak MB, stdout bytes or None)."""
    fd, report = tempfile.mkstemp(prefix="rounds-peak-", dir=ctx.work)
    os.close(fd)
    full_env = dict(os.environ)
    full_env.update(env or {})
    start = time.monotonic()
    done = subprocess.run([peak_helper(ctx), report] + argv, env=full_env, cwd=cwd, stdout=stdout,
                          stderr=subprocess.PIPE, check=False)
    took = (time.monotonic() - start) * 1000
    with open(report, encoding="ascii") as f:
        text = f.read().strip()
    os.remove(report)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), done.returncode,
                                                   done.stderr.decode(errors="replace")[-2000:]))
    return took, int(text) / 1024.0, done.stdout


UNITS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}
RESULTS = ("found", "features", "ink_px", "main_px", "rows_read")


def benchmark_side(name, program, pattern, env=None, counter=None, peak_counter="peak_MB"):
    """A side read from one benchmark of a Google Benchmark program, run alone in its process:
    its median aggregate where it repeats, else its one row; counter names a counter (ms) to
    read instead of the time. The peak memory is the benchmark's own counter (peak_counter)
    where it reports one (the peer's process, or a child that did the work alone), else the
    process's."""

    def run(ctx):
        fd, out = tempfile.mkstemp(prefix="rounds-", suffix=".json", dir=ctx.work)
        os.close(fd)
        argv = [os.path.join(ctx.build, "bench", program), "--benchmark_filter=" + pattern,
                "--benchmark_out_format=json", "--benchmark_out=" + out]
        _, peak, _ = spawn(ctx, argv, env=env)
        with open(out, encoding="utf-8") as f:
            rows = json.load(f)["benchmarks"]
        os.remove(out)
        if not rows:
            raise RuntimeError("%s: no benchmark matches %s" % (program, pattern))
        if any(r.get("error_occurred") for r in rows):
            raise RuntimeError("%s %s: %s" % (program, pattern, rows[0].get("error_message")))
        medians = [r for r in rows if r.get("aggregate_name") == "median"]
        row = medians[0] if medians else rows[0]
        ms = row[counter] if counter else row["real_time"] * UNITS[row["time_unit"]]
        results = {k: row[k] for k in RESULTS if k in row}
        if row.get(peak_counter, 0) > 0:
            peak = row[peak_counter]
        return ms, peak, results

    return Side(name, run)


def process_side(name, argv, env=None):
    """A whole process, timed from its start to its exit; its output folder is new and on disk.
    {out} in an argument is that folder."""

    def run(ctx):
        folder = os.path.join(ctx.work, "out-" + name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        # What an earlier side left is not this side's to write; on a busy disk the sync would
        # also flush the other writer's queue and leave the disk idle for the side.
        if not ctx.busy_disk:
            subprocess.run(["sync"], check=False)
        args = [a.replace("{out}", folder).replace("{build}", ctx.build).replace("{data}", ctx.data)
                for a in argv]
        ms, peak, _ = spawn(ctx, args, env=env)
        return ms, peak, {}

    return Side(name, run)


def import_row(program, data_env, file_name, extra_env=None):
    """Ours: the benchmark program started with --import FILE FOLDER, the import as the program
    makes it from a new project to the saved project; peer: ogr2ogr writing a new GeoPackage."""
    path = "{data}/" + data_env + "/" + file_name
    return [process_side("ours", ["{build}/bench/" + program, "--import", path, "{out}"], env=extra_env),
            process_side("ogr2ogr", ["/usr/bin/ogr2ogr", "-q", "-f", "GPKG", "{out}/peer.gpkg", path])]


def prepare_import(program, data_env, filters, env=None):
    """Makes the data sets of an import benchmark once, in a folder kept under --work."""

    def run(ctx):
        folder = os.path.join(ctx.data, data_env)
        os.makedirs(folder, exist_ok=True)
        e = dict(os.environ)
        e.update(env or {})
        e[data_env] = folder
        e["TARVIK_BENCH_ROUNDS"] = "1"
        subprocess.run([os.path.join(ctx.build, "bench", program), "--benchmark_filter=" + filters], env=e,
                       check=True, stdout=subprocess.DEVNULL)

    return run


OFFSCREEN = {"QT_QPA_PLATFORM": "offscreen"}
JSON_ROWS = {
    "json-parse": ("BM_ParseTarvik", [("rapidjson", "BM_ParseRapidJSON")]),
    "json-view": ("BM_ParseViewTarvik", [("rapidjson", "BM_ParseWalkRapidJSON"),
                                         ("rapidjson-full", "BM_ParseWalkRapidJSONFullPrecision")]),
    "json-nodes": ("BM_ParseWalkTarvik", [("rapidjson", "BM_ParseWalkRapidJSON")]),
}
ROWS = {}
PREPARE = {}
for key, (ours, peers) in JSON_ROWS.items():
    ROWS[key] = [benchmark_side("ours", "bench_core_json", "^%s(/|$)" % ours)] + [
        benchmark_side(n, "bench_core_json", "^%s(/|$)" % p) for n, p in peers]
for kind in ("countries", "tiles", "borders", "points"):
    ROWS["import-" + kind] = import_row("bench_formats_import", "TARVIK_BENCH_IMPORT_DIR", kind + ".shp")
    PREPARE["import-" + kind] = prepare_import("bench_formats_import", "TARVIK_BENCH_IMPORT_DIR",
                                               "BM_Import/" + kind + "/")
ROWS["import-osm"] = [
    process_side("ours", ["{build}/bench/bench_formats_osm", "--import", "{data}/TARVIK_BENCH_OSM_DIR/extract.osm",
                          "{out}"]),
    process_side("ogr2ogr", ["/usr/bin/ogr2ogr", "-q", "-f", "SQLite", "{out}/peer.sqlite",
                             "{data}/TARVIK_BENCH_OSM_DIR/extract.osm"])]
PREPARE["import-osm"] = prepare_import("bench_formats_osm", "TARVIK_BENCH_OSM_DIR", "BM_Osm/read_osmium_cat")
# The table copy times both sides in one benchmark, each a process of its own (ours forked, the
# sqlite3 shell spawned), one after the other: each side is read from a run of its own.
ROWS["copy-table"] = [benchmark_side("ours", "bench_dbmanager_movedata", "^BM_CopyTable(/|$)"),
                      benchmark_side("sqlite3", "bench_dbmanager_movedata", "^BM_CopyTable(/|$)", counter="peer_ms",
                                     peak_counter="peer_peak_MB")]
# Every one of 200k polygons selected and drawn over the map, beside QGIS drawing them as a layer.
SELECTION_DRAW = {"TARVIK_BENCH_DRAW_POINTS": "1", "TARVIK_BENCH_DRAW_LINES": "1",
                  "TARVIK_BENCH_DRAW_LINE_VERTICES": "2", "TARVIK_BENCH_DRAW_POLYGONS": "200000"}
SELECTION_DRAW.update(OFFSCREEN)
ROWS["draw-selection"] = [benchmark_side("ours", "bench_gui_draw_view", "^Selection(/|$)", SELECTION_DRAW),
                          benchmark_side("qgis", "bench_gui_draw_view", "^QGIS/2(/|$)", SELECTION_DRAW)]
ROWS["import-mif"] = import_row("bench_formats_mif", "TARVIK_BENCH_MIF_DIR", "objects.mif")
PREPARE["import-mif"] = prepare_import("bench_formats_mif", "TARVIK_BENCH_MIF_DIR", "BM_MifImport")
for index, kind in enumerate(("points", "lines", "polygons", "countries")):
    ROWS["draw-" + kind] = [benchmark_side("ours", "bench_gui_draw_view", "^Ours/%d/" % index, OFFSCREEN),
                            benchmark_side("qgis", "bench_gui_draw_view", "^QGIS/%d(/|$)" % index, OFFSCREEN)]
ROWS["select-proximity"] = [
    benchmark_side("ours", "bench_selection", "^BM_ProximitySelect(/|$)"),
    benchmark_side("geos-prepared", "bench_selection", "^BM_GEOSAloneProximityPrepared(/|$)"),
    benchmark_side("geos-distance", "bench_selection", "^BM_GEOSAloneProximityDistance(/|$)"),
    benchmark_side("shapely", "bench_selection", "^BM_ShapelyProximity(/|$)")]
ROWS["select-containment"] = [
    benchmark_side("ours", "bench_selection", "^BM_ContainmentSelect(/|$)"),
    benchmark_side("geos-covers", "bench_selection", "^BM_GEOSAloneContainment(/|$)"),
    benchmark_side("shapely", "bench_selection", "^BM_ShapelyContainment(/|$)")]
# GEOS in the benchmark's own process, for comparison with GEOS alone.
ROWS["select-inprocess"] = [
    benchmark_side("ours", "bench_selection", "^BM_ContainmentSelect(/|$)"),
    benchmark_side("geos-covers-inprocess", "bench_selection", "^BM_GEOSContainment(/|$)"),
    benchmark_side("geos-covers", "bench_selection", "^BM_GEOSAloneContainment(/|$)")]
for count in (300000, 1000000):
    env = {"TARVIK_BENCH_FEATURES": str(count)}
    ROWS["walk-%dk" % (count // 1000)] = [
        benchmark_side("ours", "bench_features_iterate", "^BM_OursIterateWithBounds(/|$)", env),
        benchmark_side("sqlite-scan", "bench_features_iterate", "^BM_SQLiteIterateWithBounds(/|$)", env)]
for method in ("Albers", "Polyconic", "Robinson"):
    for way in ("Forward", "Inverse"):
        ROWS["proj-%s-%s" % (method.lower(), way.lower())] = [
            benchmark_side("ours", "bench_projections", "^%s[^/]*/%s$" % (method, way)),
            benchmark_side("proj", "bench_projections", "^%s[^/]*/%s/PROJ$" % (method, way))]
for method, row in (("TransverseMercator", "tmerc"), ("TransverseMercatorWide", "tmerc-wide"), ("UTM", "utm")):
    for way in ("Forward", "Inverse"):
        ROWS["proj-%s-%s" % (row, way.lower())] = [
            benchmark_side("ours", "bench_projections", "^%s/%s$" % (method, way)),
            benchmark_side("proj", "bench_projections", "^%s/%s/PROJ$" % (method, way))]
for task in ("Save/NewFile", "ReopenReadAll/CachedFile"):
    ROWS["stored-" + task.split("/")[0].lower()] = [
        benchmark_side("ours", "bench_stored_objects", "^%s/Ours(/|$)" % task),
        benchmark_side("sqlite", "bench_stored_objects", "^%s/SQLite(/|$)" % task)]
ROWS["print-demo-300"] = [benchmark_side("ours", "bench_gui_print_page", "^Ours/0/300/", OFFSCREEN),
                          benchmark_side("qgis", "bench_gui_print_page", "^QGIS/0/300(/|$)", OFFSCREEN),
                          benchmark_side("qgis-labelled", "bench_gui_print_page", "^QGISLabelled/0/300(/|$)", OFFSCREEN)]
ROWS["print-demo-600"] = [benchmark_side("ours", "bench_gui_print_page", "^Ours/0/600/", OFFSCREEN),
                          benchmark_side("qgis", "bench_gui_print_page", "^QGIS/0/600(/|$)", OFFSCREEN),
                          benchmark_side("qgis-labelled", "bench_gui_print_page", "^QGISLabelled/0/600(/|$)", OFFSCREEN)]


class Context:
    pass


class BusyDisk:
    """Another process writing to the disk of Folder while it lives: 512 MB files written by dd
    with conv=fsync, one after another, each removed before the next."""

    def __init__(self, folder):
        self.file = os.path.join(folder, "busy-disk.bin")
        self.process = subprocess.Popen(
            ["/bin/sh", "-c", 'while :; do dd if=/dev/zero of="$0" bs=1M count=512 conv=fsync status=none; '
                              'rm -f "$0"; done', self.file], start_new_session=True)

    def stop(self):
        os.killpg(self.process.pid, 15)
        self.process.wait()
        if os.path.exists(self.file):
            os.remove(self.file)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--work", default="/var/tmp/tarvik-rounds", help="a folder on disk")
    parser.add_argument("--busy-disk", action="store_true",
                        help="another process writes 512 MB files with a sync to --work through the rounds")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("rows", nargs="*")
    args = parser.parse_args()
    if args.list or not args.rows:
        print("\n".join(sorted(ROWS)))
        return 0
    ctx = Context()
    ctx.build = os.path.abspath(args.build)
    ctx.work = os.path.abspath(args.work)
    ctx.busy_disk = args.busy_disk
    ctx.data = os.path.join(ctx.work, "data")
    os.makedirs(ctx.data, exist_ok=True)
    chosen = [r for r in sorted(ROWS) if any(r.startswith(a) for a in args.rows)]
    if not chosen:
        sys.exit("no row named " + " ".join(args.rows))
    for row in chosen:
        if row in PREPARE:
            PREPARE[row](ctx)
        sides = ROWS[row]
        times = {s.name: [] for s in sides}
        peaks = {s.name: 0.0 for s in sides}
        results = {s.name: {} for s in sides}
        loads = []
        ratios = {s.name: [] for s in sides[1:]}
        busy = BusyDisk(ctx.work) if args.busy_disk else None
        if busy:
            time.sleep(2)  # the writer's first file is under way before the first round
        for r in range(args.rounds):
            loads.append(load())
            got = {}
            for turn in range(len(sides)):
                side = sides[(r + turn) % len(sides)]
                ms, peak, res = side.run(ctx)
                got[side.name] = ms
                times[side.name].append(ms)
                peaks[side.name] = max(peaks[side.name], peak)
                results[side.name] = res
            for s in sides[1:]:
                ratios[s.name].append(got[sides[0].name] / got[s.name])
            print("%s round %d (load %.1f): %s" % (row, r + 1, loads[-1],
                                                   ", ".join("%s %.1f ms" % (n, got[n]) for n in got)), flush=True)
        if busy:
            busy.stop()
        ours = sides[0].name
        for s in sides[1:]:
            line = {"row": row, "peer": s.name, "rounds": args.rounds, "load_min": min(loads), "load_max": max(loads),
                    "ours_ms": statistics.median(times[ours]), "peer_ms": statistics.median(times[s.name]),
                    "ratio_median": statistics.median(ratios[s.name]), "ratio_min": min(ratios[s.name]),
                    "ratio_max": max(ratios[s.name]), "ours_peak_MB": round(peaks[ours]),
                    "peer_peak_MB": round(peaks[s.name]), "ours_results": results[ours],
                    "peer_results": results[s.name], "busy_disk": args.busy_disk,
                    "when": time.strftime("%Y-%m-%d %H:%M")}
            print("== %(row)s vs %(peer)s" % line + (" (busy disk)" if args.busy_disk else "") +
                  ": %(rounds)d rounds, load %(load_min).1f-%(load_max).1f: ours %(ours_ms).1f ms, "
                  "peer %(peer_ms).1f ms, ratio %(ratio_median).2f (%(ratio_min).2f-%(ratio_max).2f), peak MB "
                  "%(ours_peak_MB)d / %(peer_peak_MB)d, results %(ours_results)s / %(peer_results)s" % line, flush=True)
            with open(os.path.join(ctx.work, "rounds.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(line) + "\n")
        for s in sides:
            shutil.rmtree(os.path.join(ctx.work, "out-" + s.name), ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
