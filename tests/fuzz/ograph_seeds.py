#!/usr/bin/env python3
"""Seed corpus of the object-graphics fuzz target (fuzz_ograph.cpp).

Usage: ograph_seeds.py KWO OUT_DIR

Builds each scene below with the console KWO in a scratch directory, saves
it, and writes one seed per scene and statement set: a 4-byte little-endian
length, the statements (run on the restored scene) and the save file.
"""
import concurrent.futures
import os
import struct
import subprocess
import sys
import tempfile

VIEW = ("v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1, -1, 2, 2]) & m = OBJ_NEW('KWOgrModel') & v->Add, m")
SCENES = {
    'plot': "o = OBJ_NEW('KWOgrPlot', findgen(8)/8, sin(findgen(8)), SYMBOL=OBJ_NEW('KWOgrSymbol', 2), "
            "VERT_COLORS=[[255, 0, 0], [0, 255, 0]]) & m->Add, o",
    'polyline': "o = OBJ_NEW('KWOgrPolyline', [[-0.8, -0.8, 0], [0.8, 0.8, 0], [0.8, -0.8, 0]], POLYLINES=[3, 0, 1, 2], "
                "LABEL_OBJECTS=OBJ_NEW('KWOgrText', 'a'), LABEL_POLYLINES=[0], /DOUBLE) & m->Add, o",
    'polygon': "o = OBJ_NEW('KWOgrPolygon', [-0.5, 0.5, 0.5, -0.5], [-0.5, -0.5, 0.5, 0.5], POLYGONS=[4, 0, 1, 2, 3], "
               "FILL_PATTERN=OBJ_NEW('KWOgrPattern', 1), NORMALS=fltarr(3, 4)+1, STYLE=2) & m->Add, o",
    'surface': "o = OBJ_NEW('KWOgrSurface', findgen(5, 4) / 20, STYLE=2) & m->Add, o",
    'image': "o = OBJ_NEW('KWOgrImage', bindgen(4, 3), PALETTE=OBJ_NEW('KWOgrPalette', bindgen(256), bindgen(256), "
             "bindgen(256)), DIMENSIONS=[1, 1]) & m->Add, o",
    'text': "o = OBJ_NEW('KWOgrText', ['one', 'two'], LOCATIONS=[[-0.5, 0], [0, 0.5]], FONT=OBJ_NEW('KWOgrFont')) & m->Add, o",
    'axis': "o = OBJ_NEW('KWOgrAxis', 1, RANGE=[-1, 1], TITLE=OBJ_NEW('KWOgrText', 'y'), MAJOR=3) & m->Add, o",
    'contour': "o = OBJ_NEW('KWOgrContour', findgen(6, 6), N_LEVELS=3, C_LABEL_SHOW=1, "
               "GEOMX=findgen(6)/6, GEOMY=findgen(6)/6) & m->Add, o",
    'volume': "o = OBJ_NEW('KWOgrVolume', bindgen(4, 4, 4), HINTS=1) & m->Add, o",
    'roi': "o = OBJ_NEW('KWOgrROI', [-0.5, 0.5, 0.5], [-0.5, -0.5, 0.5], STYLE=2) & g = OBJ_NEW('KWOgrROIGroup') & "
           "g->Add, OBJ_NEW('KWOgrROI', [0, 0.2, 0.2], [0, 0, 0.2]) & m->Add, [o, g]",
    'model': "o = OBJ_NEW('KWOgrModel', CLIP_PLANES=[0, 0, 1, 1]) & c = OBJ_NEW('KWOgrModel') & o->Add, c & "
             "c->Add, OBJ_NEW('KWOgrPolygon', [-0.3, 0.3, 0], [-0.3, -0.3, 0.4]) & o->Add, c, /ALIAS & "
             "m->Add, [o, OBJ_NEW('KWOgrLight', TYPE=1)]",
    'scene': "o = OBJ_NEW('KWOgrScene') & g = OBJ_NEW('KWOgrViewGroup') & o->Add, g & g->Add, v & "
             "tess = OBJ_NEW('KWOgrTessellator') & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[8, 8], GRAPHICS_TREE=o)",
}
# A scene of every class above in one file (its o is the KWOgrScene), and a
# text beside a contour, whose label defaults and geometry are heap data a
# damaged file mixes up.
SCENES['every'] = ' & '.join(SCENES.values())
SCENES['text_contour'] = ("t = OBJ_NEW('KWOgrText', 'y') & o = OBJ_NEW('KWOgrContour', findgen(6, 6), N_LEVELS=3, "
                          "GEOMX=findgen(6)/6, GEOMY=findgen(6)/6) & m->Add, o & m->Add, t")
# Statements run on a restored scene (o and v are its objects).
STATEMENTS = [
    "o->GetProperty, ALL=a\nv->SetProperty, COLOR=[1, 2, 3]",
    "o->SetProperty, HIDE=0, COLOR=[9, 9, 9]\nr = o->GetDataXYZRange(x, y, z)",
    "o_n = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[5, 7]) & o_n->Draw, v\nc = m->Get(/ALL, COUNT=n)",
    "p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, v\nm->Remove, o & m->Add, o, POSITION=0",
]


def run(kwo, cwd, statements):
    proc = subprocess.run([kwo, '-quiet'], input='\n'.join(statements + ['exit']) + '\n', cwd=cwd,
                          capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, HOME=cwd, ASAN_OPTIONS='detect_leaks=0:intercept_tls_get_addr=0'))
    return proc.stdout + proc.stderr


def scene(kwo, tmp, out, name, build):
    run(kwo, tmp, [VIEW + ' & ' + build, "save, /variables, filename='%s.sav'" % name])
    path = os.path.join(tmp, name + '.sav')
    if not os.path.exists(path):
        return
    with open(path, 'rb') as f:
        sav = f.read()
    for i, text in enumerate(STATEMENTS):
        body = text.encode()
        with open(os.path.join(out, 'ograph-%s-%d' % (name, i)), 'wb') as f:
            f.write(struct.pack('<I', len(body)) + body + sav)


def main():
    kwo, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(out, exist_ok=True)
    # The scenes' sessions side by side: the seeds are made before each run.
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(4) as pool:
        for f in [pool.submit(scene, kwo, tmp, out, n, b) for n, b in SCENES.items()]:
            f.result()


if __name__ == '__main__':
    main()
