#!/usr/bin/env python3
"""Seed corpus of a format fuzz target, made from the module tests' fixtures.

Usage: format_seeds.py FORMAT OUT_DIR   (FORMAT: grib, grib_edit, shape, svg, xml, json)

Runs the fixture scripts of tests/lang/modules_<format> into a scratch
directory and copies their files of the format into OUT_DIR, one seed per
file. A shapefile seed packs its three files as the target reads them: a
4-byte little-endian length and the .shp, the same for the .shx, then the
.dbf. GRIB seeds also hold the damaged messages of the GRIB tests. The
grib_edit target reads edits instead of files: its seeds are a sample's
number followed by a few edits of three bytes (see fuzz_formats.cpp), made
the same way every time.
"""
import glob
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LANG = os.path.normpath(os.path.join(HERE, '..', 'lang'))
PY = '/usr/bin/python3'  # the fixture scripts use Debian's NumPy, PIL and pyshp

# Damaged GRIB copies of the GRIB tests (grib_damaged_test.sh).
GRIB_DAMAGED = ['760', '1009', '1097', '1118', '1472', '1558', '1975', '4772']


def fixtures(fmt, tmp):
    """Runs the fixture scripts of a format into tmp; the seeds' files."""
    d = os.path.join(LANG, 'modules_' + fmt, 'fixtures')
    run = lambda *cmd: subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    if fmt == 'grib':
        run('bash', os.path.join(d, 'make_fixtures.sh'), tmp)
        run(PY, os.path.join(d, 'mutate_grib.py'), tmp, *GRIB_DAMAGED)
        return sorted(glob.glob(os.path.join(tmp, '*.grib')))
    if fmt == 'shape':
        run(PY, os.path.join(d, 'shapes.py'), 'make', tmp)
        return sorted(glob.glob(os.path.join(tmp, '*.shp')))
    if fmt == 'svg':
        run(PY, os.path.join(d, 'svg_cases.py'), 'make', tmp)
        return sorted(glob.glob(os.path.join(tmp, '*.svg')))
    if fmt == 'xml':
        run(PY, os.path.join(d, 'make_docs.py'), tmp)
        return sorted(glob.glob(os.path.join(tmp, '*.xml')))
    if fmt == 'json':
        run(PY, os.path.join(d, 'make_cases.py'), tmp)
        return sorted(glob.glob(os.path.join(tmp, '*.json')))
    raise SystemExit('unknown format ' + fmt)


def seed_bytes(fmt, path):
    if fmt != 'shape':
        with open(path, 'rb') as f:
            return f.read()
    base = path[:-4]
    parts = []
    for ext in ('.shp', '.shx', '.dbf'):
        try:
            with open(base + ext, 'rb') as f:
                parts.append(f.read())
        except OSError:
            parts.append(b'')
    return (struct.pack('<I', len(parts[0])) + parts[0] + struct.pack('<I', len(parts[1])) + parts[1] +
            parts[2])


def grib_edit_seeds(out):
    rnd = random.Random(68)
    for i in range(256):
        edits = bytes(rnd.randrange(256) for _ in range(3 * rnd.randrange(4)))
        with open(os.path.join(out, 'grib_edit-%03d' % i), 'wb') as f:
            f.write(bytes([i]) + edits)


def main():
    fmt, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    if fmt == 'grib_edit':
        grib_edit_seeds(out)
        return
    tmp = tempfile.mkdtemp()
    try:
        for i, path in enumerate(fixtures(fmt, tmp)):
            with open(os.path.join(out, '%s-%03d' % (fmt, i)), 'wb') as f:
                f.write(seed_bytes(fmt, path))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    main()
