#!/usr/bin/env python3
"""arctool against the peer archivers of this machine on one 64 MiB corpus
and on a ZIP of 100,000 small files.

Makes a reproducible mixed corpus (text, records, random data), packs it with
the peers, then times `arctool test`, `extract` and `add` per format and method
against every peer that does the same job, in the same run; then `list`,
`test` and `extract` of a ZIP of 100,000 small files in nested folders, where
the line also gives arctool's peak memory per entry above its peak on a
one-entry archive; and the program opening that ZIP until its entry list
shows (bench/open_archive_run, offscreen), with the same memory per entry
above the program's peak on the one-entry archive. Prints one line a
job: arctool's time and peak memory, the best peer's, and the ratio
arctool / best peer (below 1.0: arctool is faster). For `add` it also prints
the size ratio against the peer's archive.

    bench/peer_ratios.py --arctool build/tests/tools/arctool [--program build/Mofra] [--work DIR] [--runs N] [--only REGEX]

Peers missing from PATH are left out of their line; a job without any peer
is left out. Every command runs on one thread with its output discarded,
except the lines marked "all cores", where arctool and the peers decode on
every core of the machine, and ZIP `add`, where arctool packs files side by
side on every core (the "one core" line holds it and zip to one core);
times include starting the program
(/usr/bin/time adds the same to each). `--only` keeps the jobs whose
"format job" text matches the expression (e.g. `--only 'LHA|ARJ'`).

The start-up lines time runs that do almost nothing: `arctool list` and
`test` of a one-entry ZIP, and the program (`--program`, by default the Mofra of
arctool's build) extracting it through a job script, offscreen.

The ISO image jobs pack a ~512 MiB image of the corpus (eight copies under
different names) with xorriso, so the work folder needs about 1.2 GiB.
The rewrite jobs (delete one entry of a 1 GiB ZIP, add a 1 KiB file to it)
need 3 GiB more while they run and remove their archives at the end.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

CORPUS_BYTES = 64 << 20
ISO_COPIES = 8
CORES = os.cpu_count() or 1
WORDS = ("archive entry header block window stream folder record value table index "
         "the of and to in is that for on with as by at from be this an which or "
         "data file name size time date method level packed unpacked error check").split()


# ---- corpus ------------------------------------------------------------------

def text_file(rng, size):
    out, length = [], 0
    while length < size:
        line = " ".join(rng.choices(WORDS, k=rng.randint(6, 16))) + ".\n"
        out.append(line)
        length += len(line)
    return "".join(out).encode()[:size]


def records_file(rng, size):
    out, length, row = [], 0, 0
    while length < size:
        line = "%08d,%s,%04d-%02d-%02d,%d.%02d,%s\n" % (
            row, rng.choice(WORDS), 2000 + rng.randrange(25), 1 + rng.randrange(12), 1 + rng.randrange(28),
            rng.randrange(100000), rng.randrange(100), rng.choice(("open", "closed", "pending")))
        out.append(line)
        length += len(line)
        row += 1
    return "".join(out).encode()[:size]


def make_corpus(root):
    """32 MiB of text, 22 MiB of records and 10 MiB of random bytes in 2-5 MiB files."""
    rng = random.Random(20240601)
    plan = [("text", "txt", text_file, 32 << 20), ("records", "csv", records_file, 22 << 20),
            ("random", "bin", lambda r, n: r.randbytes(n), 10 << 20)]
    for folder, extension, make, total in plan:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        done, number = 0, 0
        while done < total:
            size = min(total - done, (2 << 20) + rng.randrange(3 << 20))
            with open(os.path.join(root, folder, "%s%02d.%s" % (folder, number, extension)), "wb") as f:
                f.write(make(rng, size))
            done += size
            number += 1


MANY_ENTRIES = 100000


def make_many_files(root):
    """100,000 files of 0-120 bytes in 20 x 50 nested folders."""
    rng = random.Random(20240602)
    for a in range(20):
        for b in range(50):
            folder = os.path.join(root, "dir%02d" % a, "sub%02d" % b)
            os.makedirs(folder, exist_ok=True)
            for c in range(MANY_ENTRIES // 1000):
                with open(os.path.join(folder, "file%03d.txt" % c), "wb") as f:
                    f.write(("entry %d %d %d\n" % (a, b, c)).encode() * rng.randint(0, 8))


def concatenate(root, target):
    with open(target, "wb") as out:
        for folder in sorted(os.listdir(root)):
            for name in sorted(os.listdir(os.path.join(root, folder))):
                with open(os.path.join(root, folder, name), "rb") as f:
                    shutil.copyfileobj(f, out)


# ---- running -------------------------------------------------------------------

def run(argv, cwd, stdin_path=None):
    """(seconds, peak KiB, exit status) of one run. The peak comes from
    /usr/bin/time -v: a child forked from this script would count the
    script's own memory as its peak."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + argv, cwd=cwd, stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        seconds = time.perf_counter() - start
        if stdin_path:
            stdin.close()
        peak = 0
        for line in report.read().splitlines():
            if "Maximum resident set size" in line:
                peak = int(line.rsplit(":", 1)[1])
    return seconds, peak, status


def best_of(argv, cwd, runs, before=None, stdin_path=None):
    """Fastest of `runs` runs; `before` runs ahead of each (clears output)."""
    results = []
    for _ in range(runs):
        if before:
            before()
        results.append(run(argv, cwd, stdin_path))
    seconds = min(r[0] for r in results)
    return seconds, max(r[1] for r in results), max(r[2] for r in results)


def tree_bytes(path):
    return sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(path) for name in names)


def have(tool):
    return shutil.which(tool) is not None


def fresh(path):
    def clear():
        shutil.rmtree(path, ignore_errors=True)
        if os.path.exists(path):
            os.remove(path)
    return clear


def fresh_dir(path):
    def clear():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    return clear


# ---- jobs ----------------------------------------------------------------------

def jobs(arctool, work):
    """(format, operation, arctool argv, before, [(peer name, argv, before, stdin)], arctool target, peer targets)."""
    c = os.path.join(work, "corpus")
    a = lambda *rest: [arctool] + list(rest)
    x = os.path.join(work, "x")
    out = []

    def read_jobs(label, archive, test_peers, extract_peers):
        # Extraction first: its output shows whether arctool did the work.
        out.append((label, "extract", a("extract", archive, "--dest", x, "--overwrite"), fresh_dir(x),
                    extract_peers, None))
        out.append((label, "test", a("test", archive), None, test_peers, None))

    z = os.path.join(work, "zip6.zip")
    read_jobs("ZIP deflate", z,
              [("7zz -mmt=1", ["7zz", "t", "-mmt=1", "-bd", z], None, None), ("unzip", ["unzip", "-tq", z], None, None)],
              [("7zz -mmt=1", ["7zz", "x", "-mmt=1", "-bd", "-y", "-o" + x, z], fresh_dir(x), None),
               ("unzip", ["unzip", "-qo", z, "-d", x], fresh_dir(x), None)])
    zb = os.path.join(work, "bzip2.zip")
    read_jobs("ZIP bzip2", zb,
              [("7zz -mmt=1", ["7zz", "t", "-mmt=1", "-bd", zb], None, None), ("unzip", ["unzip", "-tq", zb], None, None)],
              [("7zz -mmt=1", ["7zz", "x", "-mmt=1", "-bd", "-y", "-o" + x, zb], fresh_dir(x), None)])
    g = os.path.join(work, "corpus.bin.gz")
    read_jobs("GZIP", g,
              [("gzip", ["gzip", "-t", g], None, None), ("7zz -mmt=1", ["7zz", "t", "-mmt=1", "-bd", g], None, None)],
              [("gzip", ["gzip", "-dkf", "-S", ".gz", g], None, None),
               ("7zz -mmt=1", ["7zz", "x", "-mmt=1", "-bd", "-y", "-o" + x, g], fresh_dir(x), None)])
    t = os.path.join(work, "corpus.tgz")
    read_jobs("TAR+GZIP", t,
              [("bsdtar", ["bsdtar", "-xOf", t], None, None)],
              [("bsdtar", ["bsdtar", "-xf", t, "-C", x], fresh_dir(x), None)])
    b = os.path.join(work, "corpus.bin.bz2")
    read_jobs("BZIP2", b,
              [("bzip2", ["bzip2", "-t", b], None, None), ("7zz -mmt=1", ["7zz", "t", "-mmt=1", "-bd", b], None, None)],
              [("7zz -mmt=1", ["7zz", "x", "-mmt=1", "-bd", "-y", "-o" + x, b], fresh_dir(x), None)])
    tar = os.path.join(work, "corpus.tar")
    read_jobs("TAR", tar,
              [("bsdtar", ["bsdtar", "-xOf", tar], None, None)],
              [("bsdtar", ["bsdtar", "-xf", tar, "-C", x], fresh_dir(x), None)])
    cab = os.path.join(work, "corpus.cab")
    read_jobs("CAB MSZIP", cab,
              [("cabextract", ["cabextract", "-q", "-t", cab], None, None), ("7zz -mmt=1", ["7zz", "t", "-mmt=1", "-bd", cab], None, None)],
              [("cabextract", ["cabextract", "-q", "-d", x, cab], fresh_dir(x), None)])
    lzh = os.path.join(work, "corpus.lzh")
    read_jobs("LHA lh5", lzh,
              [("lhasa", ["lhasa", "-tq", lzh], None, None), ("7zz -mmt=1", ["7zz", "t", "-mmt=1", "-bd", lzh], None, None)],
              [("lhasa", ["lhasa", "-xqf", lzh], fresh_dir(x), None)])
    arj = os.path.join(work, "corpus.arj")
    read_jobs("ARJ", arj,
              [("arj", ["arj", "t", "-y", arj], None, None), ("7zz -mmt=1", ["7zz", "t", "-mmt=1", "-bd", arj], None, None)],
              [("arj", ["arj", "x", "-y", arj, x + "/"], fresh_dir(x), None)])

    # bzip2 decodes its blocks on every core: against the peers that do too
    # (arctool tests no .bz2 file: extraction only).
    mt = "-mmt=%d" % CORES
    out.append(("BZIP2 all cores", "extract", a("extract", b, "--dest", x, "--overwrite"), fresh_dir(x),
                [("7zz " + mt, ["7zz", "x", mt, "-bd", "-y", "-o" + x, b], fresh_dir(x), None),
                 ("lbzip2 -n%d" % CORES, ["lbzip2", "-dkf", "-n%d" % CORES, b], None, None)], None))
    read_jobs("ZIP bzip2 all cores", zb,
              [("7zz " + mt, ["7zz", "t", mt, "-bd", zb], None, None)],
              [("7zz " + mt, ["7zz", "x", mt, "-bd", "-y", "-o" + x, zb], fresh_dir(x), None)])

    # An image is listed and extracted (arctool tests no image).
    iso = os.path.join(work, "corpus.iso")
    out.append(("ISO image", "list", a("list", iso), None, [("7zz l", ["7zz", "l", iso], None, None)], None))
    out.append(("ISO image", "extract", a("extract", iso, "--dest", x, "--overwrite"), fresh_dir(x),
                [("7zz x", ["7zz", "x", "-bd", "-y", "-o" + x, iso], fresh_dir(x), None)], None))

    for level, label, peers in (
            (6, "normal", [("zip -6", ["zip", "-qr6", os.path.join(work, "peer.zip"), "."], fresh(os.path.join(work, "peer.zip")), None),
                           ("7zz -mx=5 -mmt=1", ["7zz", "a", "-tzip", "-mx=5", "-mmt=1", "-bd", os.path.join(work, "peer7.zip"), "."],
                            fresh(os.path.join(work, "peer7.zip")), None)]),
            (1, "fast", [("zip -1", ["zip", "-qr1", os.path.join(work, "peer1.zip"), "."], fresh(os.path.join(work, "peer1.zip")), None)]),
            (9, "extra", [("zip -9", ["zip", "-qr9", os.path.join(work, "peer9.zip"), "."], fresh(os.path.join(work, "peer9.zip")), None)])):
        target = os.path.join(work, "ours%d.zip" % level)
        peer_target = peers[0][1][2]
        out.append(("ZIP deflate " + label, "add", [arctool, "add", target, ".", "--level", str(level)],
                    fresh(target), peers, (target, peer_target)))
    many = os.path.join(work, "many.zip")
    label = "ZIP 100,000 entries"
    out.append((label, "list", a("list", many), None,
                [("unzip -l", ["unzip", "-l", many], None, None), ("7zz l", ["7zz", "l", many], None, None)], None))
    read_jobs(label, many,
              [("unzip", ["unzip", "-tq", many], None, None), ("7zz -mmt=1", ["7zz", "t", "-mmt=1", "-bd", many], None, None)],
              [("unzip", ["unzip", "-qo", many, "-d", x], fresh_dir(x), None),
               ("7zz -mmt=1", ["7zz", "x", "-mmt=1", "-bd", "-y", "-o" + x, many], fresh_dir(x), None)])
    # Adding the 100,000 small files themselves: both programs start in
    # their folder (env -C), so that the names are stored alike.
    tree = os.path.join(work, "many")
    target = os.path.join(work, "ours-many.zip")
    peer_target = os.path.join(work, "peer-many.zip")
    out.append((label, "add", ["env", "-C", tree, arctool, "add", target, "."], fresh(target),
                [("zip -6", ["env", "-C", tree, "zip", "-qr6", peer_target, "."], fresh(peer_target), None)],
                (target, peer_target)))
    target = os.path.join(work, "ours.tgz")
    out.append(("TAR+GZIP", "add", [arctool, "add", target, "."], fresh(target),
                [("bsdtar -z", ["bsdtar", "-czf", os.path.join(work, "peer.tgz"), "."], fresh(os.path.join(work, "peer.tgz")), None)],
                (target, os.path.join(work, "peer.tgz"))))
    return out


def one_core_zip_add_jobs(arctool, work):
    """ZIP add at the normal level with arctool and zip both held to one
    core (taskset): the machine that cannot pack files side by side."""
    pin = ["taskset", "-c", str(sorted(os.sched_getaffinity(0))[0])]
    target = os.path.join(work, "ours6-one-core.zip")
    peer_target = os.path.join(work, "peer-one-core.zip")
    return [("ZIP deflate one core", "add", pin + [arctool, "add", target, ".", "--level", "6"], fresh(target),
             [("zip -6", pin + ["zip", "-qr6", peer_target, "."], fresh(peer_target), None)], (target, peer_target))]


def startup_jobs(arctool, program, work):
    """Runs that do little more than start: arctool listing and testing a
    one-entry ZIP, and the program extracting it through a job script (offscreen, with its
    settings in the work folder): what loading the program and its libraries
    costs against peers that start at once."""
    one = os.path.join(work, "one.zip")
    x = os.path.join(work, "x")
    out = [("Start-up", "list", [arctool, "list", one], None,
            [("unzip -l", ["unzip", "-l", one], None, None), ("7zz l", ["7zz", "l", one], None, None)], None),
           ("Start-up", "test", [arctool, "test", one], None,
            [("unzip -tq", ["unzip", "-tq", one], None, None), ("7zz t", ["7zz", "t", one], None, None)], None)]
    if program and os.path.exists(program):
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
        os.environ["MOFRA_CONFIG_DIR"] = os.path.join(work, "config")
        script = os.path.join(work, "one.mfs")
        with open(script, "w", encoding="utf-8-sig", newline="\r\n") as f:
            f.write("Mode=Extract\nArchiveFile=%s\nExtract.Path=%s\n" % (one, x))
        out.append(("Start-up program", "extract", [program, script], fresh_dir(x),
                    [("unzip", ["unzip", "-qo", one, "-d", x], fresh_dir(x), None)], None))
    return out


def program_open_jobs(open_run, work):
    """Opening the ZIP of 100,000 entries in the program until its list shows
    (the folder view it opens with, and the view of all entries), against
    `7zz l`; open_run is bench/open_archive_run, run offscreen."""
    many = os.path.join(work, "many.zip")
    peers = [("7zz l", ["7zz", "l", many], None, None)]
    return [(PROGRAM_LABEL, "open", [open_run, many], None, peers, None),
            (PROGRAM_LABEL, "open all", [open_run, many, "all"], None, peers, None)]


PROGRAM_LABEL = "ZIP 100,000 in program"


def make_iso_tree(corpus, root):
    """ISO_COPIES copies of the corpus under different folder names (real
    copies: the image maker would store hard-linked files once)."""
    if os.path.isdir(root):
        return
    copy_corpus(corpus, root, ISO_COPIES, shutil.copyfile)


def copy_corpus(corpus, root, copies, place):
    """`copies` copies of the corpus under root/copyNN, each file put there by place(source, target)."""
    for copy in range(copies):
        for folder in sorted(os.listdir(corpus)):
            target = os.path.join(root, "copy%02d" % copy, folder)
            os.makedirs(target)
            for name in sorted(os.listdir(os.path.join(corpus, folder))):
                place(os.path.join(corpus, folder, name), os.path.join(target, name))


def prepare(work, arctool):
    corpus = os.path.join(work, "corpus")
    if not os.path.isdir(corpus):
        make_corpus(corpus)
    iso_tree = os.path.join(work, "isotree")
    make_iso_tree(corpus, iso_tree)
    binary = os.path.join(work, "corpus.bin")
    concatenate(corpus, binary)
    steps = [
        (["zip", "-qr6", os.path.join(work, "zip6.zip"), "."], corpus),
        (["7zz", "a", "-tzip", "-mm=BZip2", "-mmt=1", "-bd", os.path.join(work, "bzip2.zip"), "."], corpus),
        (["gzip", "-kf6", binary], work),
        (["bzip2", "-kf9", binary], work),
        (["bsdtar", "-czf", os.path.join(work, "corpus.tgz"), "."], corpus),
        (["bsdtar", "-cf", os.path.join(work, "corpus.tar"), "."], corpus),
        (["gcab", "-cz", os.path.join(work, "corpus.cab")] + sorted(
            os.path.join(f, n) for f in os.listdir(corpus) for n in os.listdir(os.path.join(corpus, f))), corpus),
        ([arctool, "add", os.path.join(work, "corpus.lzh"), ".", "--method", "lh5"], corpus),
        (["arj", "a", "-r", "-y", os.path.join(work, "corpus.arj"), "*"], corpus),
        (["xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", os.path.join(work, "corpus.iso"), iso_tree], work),
    ]
    many = os.path.join(work, "many")
    if not os.path.isdir(many):
        make_many_files(many)
    steps.append((["zip", "-qr", os.path.join(work, "many.zip"), "."], many))
    with open(os.path.join(work, "one.txt"), "w") as f:
        f.write("one entry\n")
    steps.append((["zip", "-q", os.path.join(work, "one.zip"), "one.txt"], work))
    for argv, cwd in steps:
        target = [p for p in argv if p.startswith(work) and p != binary]
        if target and os.path.exists(target[0]):
            os.remove(target[0])
        if have(argv[0]) or os.path.isabs(argv[0]):
            subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


# ---- rewriting a 1 GiB archive ------------------------------------------------

BIG_COPIES = 16
BIG_DELETED = "copy07/text/text03.txt"


def make_big_zip(work):
    """A stored ZIP of 16 copies of the corpus (1 GiB; the copies are hard
    links, so only the archive takes room) and a 1 KiB file to add to it."""
    tree = os.path.join(work, "bigtree")
    corpus = os.path.join(work, "corpus")
    if not os.path.isdir(tree):
        copy_corpus(corpus, tree, BIG_COPIES, os.link)
    os.makedirs(os.path.join(work, "tiny"), exist_ok=True)
    with open(os.path.join(work, "tiny", "one1k.txt"), "wb") as f:
        f.write(random.Random(7).randbytes(1024))
    big = os.path.join(work, "big.zip")
    if not os.path.exists(big):
        subprocess.run(["zip", "-qr0", big, "."], cwd=tree, check=True)
    return big


def run_rewrite_jobs(arctool, work, runs, only):
    """Deleting one entry of the 1 GiB ZIP and adding a 1 KiB file to it,
    each run on a fresh copy (made before the timing; the old archive is
    replaced only after the new one is complete, so a run needs another
    GiB for a moment). arctool's time includes making the new archive
    durable (fsync) before it replaces the old one; zip leaves that to the
    system. The archives are removed afterwards."""
    labels = [("ZIP 1 GiB", "delete"), ("ZIP 1 GiB", "add 1 KiB")]
    if only and not any(re.search(only, "%s %s" % label) for label in labels):
        return
    if not have("zip"):
        return
    big = make_big_zip(work)
    target = os.path.join(work, "bigwork.zip")
    tiny = os.path.join(work, "tiny")

    def fresh_copy():
        # On disk before the timing starts: the copy's writing must not
        # share the disk with the run that is timed.
        shutil.copyfile(big, target)
        os.sync()

    jobs = [
        (labels[0], [arctool, "delete", target, BIG_DELETED], ["zip", "-qd", target, BIG_DELETED]),
        (labels[1], [arctool, "add", target, "one1k.txt"], ["zip", "-q", target, "one1k.txt"]),
    ]
    try:
        for (label, operation), ours, peer in jobs:
            if only and not re.search(only, "%s %s" % (label, operation)):
                continue
            seconds, peak, status = best_of(ours, tiny, runs, fresh_copy)
            peer_seconds, peer_peak, peer_status = best_of(peer, tiny, runs, fresh_copy)
            if peer_status != 0:
                continue
            print("%-22s %-8s %8.3f %8.1f  %-18s %8.3f %8.1f  %6.2f %6s%s" % (
                label, operation, seconds, peak / 1024, peer[0] + " " + peer[1], peer_seconds, peer_peak / 1024,
                seconds / peer_seconds, "", "" if status == 0 else "  (arctool exit %d)" % status))
            sys.stdout.flush()
    finally:
        for path in (big, target):
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(os.path.join(work, "bigtree"), ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arctool", required=True)
    parser.add_argument("--program", help="the Mofra program for the start-up job; default: the one of arctool's build")
    parser.add_argument("--work", help="folder for the corpus and archives (kept); default: a temporary one")
    parser.add_argument("--open-run", help="bench/open_archive_run, for opening the archive of 100,000 entries "
                        "in the program (default: beside arctool's build folder)")
    parser.add_argument("--runs", type=int, default=2, help="runs per command; the fastest counts")
    parser.add_argument("--only", help="regular expression: time only the jobs whose 'format job' matches")
    args = parser.parse_args()
    arctool = os.path.abspath(args.arctool)
    program = os.path.abspath(args.program or os.path.join(os.path.dirname(arctool), "..", "..", "Mofra"))
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="mofra-bench-")
    os.makedirs(work, exist_ok=True)
    prepare(work, arctool)
    corpus = os.path.join(work, "corpus")

    print("%-22s %-8s %8s %8s  %-18s %8s %8s  %6s %6s" % (
        "format", "job", "ours s", "ours MiB", "best peer", "peer s", "peer MiB", "time", "size"))
    _, base_peak, _ = best_of([arctool, "list", os.path.join(work, "one.zip")], corpus, 1)
    all_jobs = jobs(arctool, work) + one_core_zip_add_jobs(arctool, work)
    open_run = os.path.abspath(args.open_run or os.path.join(os.path.dirname(arctool), "..", "..", "bench",
                                                             "open_archive_run"))
    program_base_peak = 0
    if os.path.exists(open_run) and (not args.only or re.search(args.only, PROGRAM_LABEL + " open")):
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
        _, program_base_peak, _ = best_of([open_run, os.path.join(work, "one.zip")], corpus, 1)
        all_jobs += program_open_jobs(open_run, work)
    no_work = set()
    for label, operation, ours, before, peers, targets in all_jobs + startup_jobs(arctool, program, work):
        if args.only and not re.search(args.only, "%s %s" % (label, operation)):
            continue
        # The file a job reads: after arctool's command, else the program's first argument.
        archive = ours[2] if ours[0] == arctool else ours[1]
        if operation != "add" and not os.path.exists(archive):
            continue
        peers = [p for p in peers if have(p[1][0])]
        if not peers:
            continue
        if label in no_work:
            print("%-22s %-8s arctool extracted nothing from this archive; not timed" % (label, operation))
            continue
        seconds, peak, status = best_of(ours, corpus, args.runs, before)
        if operation == "extract" and tree_bytes(os.path.join(work, "x")) == 0:
            no_work.add(label)
            print("%-22s %-8s arctool extracted nothing from this archive (exit %d); not timed" % (
                label, operation, status))
            continue
        timed = []
        for name, argv, peer_before, stdin in peers:
            peer_seconds, peer_peak, peer_status = best_of(argv, corpus, args.runs, peer_before, stdin)
            if peer_status == 0:
                timed.append((peer_seconds, peer_peak, name))
        if not timed:
            continue
        peer_seconds, peer_peak, name = min(timed)
        size = ""
        if label.endswith("entries"):
            size = "%dB/e" % ((peak - base_peak) * 1024 // MANY_ENTRIES)
        if label == PROGRAM_LABEL:
            size = "%dB/e" % ((peak - program_base_peak) * 1024 // MANY_ENTRIES)
        if targets and os.path.exists(targets[0]) and os.path.exists(targets[1]):
            size = "%.3f" % (os.path.getsize(targets[0]) / os.path.getsize(targets[1]))
        print("%-22s %-8s %8.3f %8.1f  %-18s %8.3f %8.1f  %6.2f %6s%s" % (
            label, operation, seconds, peak / 1024, name, peer_seconds, peer_peak / 1024,
            seconds / peer_seconds, size, "" if status == 0 else "  (arctool exit %d)" % status))
        sys.stdout.flush()
    run_rewrite_jobs(arctool, work, args.runs, args.only)


if __name__ == "__main__":
    main()
