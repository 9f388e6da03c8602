#!/usr/bin/env bash
# LABEL_REGION against scipy.ndimage.label on the border-zeroed input (the
# same numbers), in 2-D and 3-D with face and all neighbours; DILATE and
# ERODE against scipy.ndimage.binary_dilation and binary_erosion over the
# valid range, with default and explicit origins, and flat gray morphology
# against a NumPy maximum or minimum over the offsets.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle_lib.sh"

cat >"$work/cases.pro" <<'PRO'
seed = 33L
a = byte(randomu(seed, 61, 47) gt 0.55) & save_raw, 'a_in', a
v = byte(randomu(seed, 13, 11, 9) gt 0.6) & save_raw, 'v_in', v
save_raw, 'lab_a4', label_region(a) & save_raw, 'lab_a8', label_region(a, /all_neighbors)
save_raw, 'lab_v6', label_region(v, /ulong) & save_raw, 'lab_v26', label_region(v, /eight_neighbor, /ulong)
s1 = [[1, 1, 0], [0, 1, 0], [0, 1, 1]] & save_raw, 's1', byte(s1)
s2 = [[0, 1], [1, 1], [1, 0]] & save_raw, 's2', byte(s2)
save_raw, 'dil_1', dilate(a, s1) & save_raw, 'ero_1', erode(a, s1)
save_raw, 'dil_2', dilate(a, s2) & save_raw, 'ero_2', erode(a, s2)
save_raw, 'dil_1o', dilate(a, s1, 0, 2) & save_raw, 'ero_1o', erode(a, s1, 0, 2)
save_raw, 'dil_2o', dilate(a, s2, 1, 0) & save_raw, 'ero_2o', erode(a, s2, 1, 0)
g = byte(randomu(seed, 61, 47) * 200) + 1b & g[where(randomu(seed, 61, 47) lt 0.05)] = 0 & save_raw, 'g_in', g
save_raw, 'gdil', dilate(g, s1, /gray) & save_raw, 'gero', erode(g, s1, /gray)
save_raw, 'gdil_o', dilate(g, s2, 0, 1, /gray)
end
PRO
run_pro cases.pro

run_py '
a = load("a_in", np.uint8, [61, 47]); v = load("v_in", np.uint8, [13, 11, 9])
for name, x, dt, conn in (("lab_a4", a, np.uint16, 1), ("lab_a8", a, np.uint16, 2), ("lab_v6", v, np.uint32, 1),
                          ("lab_v26", v, np.uint32, 3)):
    want, _ = ndi.label(zero_border(x), structure=ndi.generate_binary_structure(x.ndim, conn))
    check(name, load(name, dt, list(x.shape[::-1])).astype(np.int64), want.astype(np.int64))
def valid(shape, s, o):   # numpy-order slices of the valid range
    return tuple(slice(max(oo, 0), n - max(ss - oo - 1, 0)) for n, ss, oo in zip(shape, s.shape, o))
for tag, sname, sshape, origin in (("1", "s1", [3, 3], None), ("2", "s2", [2, 3], None),
                                   ("1o", "s1", [3, 3], (0, 2)), ("2o", "s2", [2, 3], (1, 0))):
    s = load(sname, np.uint8, sshape).astype(bool)
    o = tuple(k // 2 for k in s.shape) if origin is None else origin[::-1]
    org = tuple(oo - k // 2 for oo, k in zip(o, s.shape))
    vr = valid(a.shape, s, o)
    m = np.zeros(a.shape, bool); m[vr] = a[vr] != 0
    check("binary DILATE " + tag, load("dil_" + tag, np.uint8, [61, 47]),
          ndi.binary_dilation(m, s, origin=org).astype(np.uint8))
    ero = load("ero_" + tag, np.uint8, [61, 47])
    want = np.zeros(a.shape, np.uint8)
    want[vr] = ndi.binary_erosion(a != 0, s, origin=org)[vr]
    check("binary ERODE " + tag, ero, want)
    if ero[tuple(slice(0, q.start) for q in vr)].any(): print("FAIL ERODE outside the valid range")
g = load("g_in", np.uint8, [61, 47]).astype(np.int64)
s = load("s1", np.uint8, [3, 3]).astype(bool)
def offsets(s, o): return [tuple(i - oo for i, oo in zip(idx, o)) for idx in np.argwhere(s)]
def shifted(x, d):   # y[p] = x[p + d], 0 outside
    y = np.zeros_like(x); src = [slice(max(k, 0), n + min(k, 0)) for k, n in zip(d, x.shape)]
    dst = [slice(max(-k, 0), n + min(-k, 0)) for k, n in zip(d, x.shape)]
    y[tuple(dst)] = x[tuple(src)]; return y
for name, st, o in (("gdil", s, (1, 1)), ("gdil_o", load("s2", np.uint8, [2, 3]).astype(bool), (1, 0))):
    vr = valid(g.shape, st, o); m = np.zeros_like(g); m[vr] = g[vr]
    want = np.max([shifted(m, tuple(-k for k in d)) for d in offsets(st, o)], axis=0)
    check("gray DILATE " + name, load(name, np.uint8, [61, 47]).astype(np.int64), want)
vr = valid(g.shape, s, (1, 1))
mins = np.min([shifted(g, d) for d in offsets(s, (1, 1))], axis=0)
want = np.zeros_like(g); want[vr] = mins[vr]
check("gray ERODE", load("gero", np.uint8, [61, 47]).astype(np.int64), want)
print("compared", n)
'
finish
