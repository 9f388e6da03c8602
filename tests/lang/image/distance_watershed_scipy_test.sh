#!/usr/bin/env bash
# MORPH_DISTANCE samplings 0 and 1 against scipy.ndimage.distance_transform_cdt
# (taxicab, chessboard) on the border-zeroed input, in 2-D and 3-D, with and
# without BACKGROUND; WATERSHED against skimage.segmentation.watershed on
# images with well-separated single minima (the same partition up to label
# numbers), both connectivities.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle_lib.sh"

cat >"$work/cases.pro" <<'PRO'
seed = 9L
a = byte(randomu(seed, 47, 39) gt 0.15) & save_raw, 'a', a
v = byte(randomu(seed, 15, 13, 11) gt 0.1) & save_raw, 'v', v
save_raw, 'd0', morph_distance(a) & save_raw, 'd1', morph_distance(a, neighbor_sampling = 1)
save_raw, 'b0', morph_distance(a, /background) & save_raw, 'v0', morph_distance(v)
save_raw, 'v1', morph_distance(v, neighbor_sampling = 1)
x = findgen(60) # replicate(1, 50) & y = replicate(1, 60) # findgen(50)
cx = [12, 45, 30, 50, 10] & cy = [10, 12, 30, 40, 38]
d = fltarr(60, 50) + 1e9
for k = 0, 4 do d = d < ((x - cx[k]) ^ 2 + (y - cy[k]) ^ 2)
img = byte(sqrt(d) * 6 < 255) & save_raw, 'img', img
save_raw, 'w4', watershed(img) & save_raw, 'w8', watershed(img, connectivity = 8, /long)
end
PRO
run_pro cases.pro

run_py '
a = load("a", np.uint8, [47, 39]); v = load("v", np.uint8, [15, 13, 11])
check("sampling 0", load("d0", np.int16, [47, 39]), ndi.distance_transform_cdt(zero_border(a), metric="taxicab"))
check("sampling 1", load("d1", np.int16, [47, 39]), ndi.distance_transform_cdt(zero_border(a), metric="chessboard"))
bg = zero_border((a == 0).astype(np.uint8))
check("BACKGROUND", load("b0", np.int16, [47, 39]), ndi.distance_transform_cdt(bg, metric="taxicab"))
check("3-D sampling 0", load("v0", np.int16, [15, 13, 11]), ndi.distance_transform_cdt(zero_border(v), metric="taxicab"))
check("3-D sampling 1", load("v1", np.int16, [15, 13, 11]), ndi.distance_transform_cdt(zero_border(v), metric="chessboard"))
try:
    from skimage.segmentation import watershed
except ImportError:
    watershed = None
    print("FAIL scikit-image (python3-skimage) is required for the watershed comparison")
if watershed is not None:
    img = load("img", np.uint8, [60, 50])
    for name, dt, conn in (("w4", np.int16, 1), ("w8", np.int32, 2)):
        got = load(name, dt, [60, 50]).astype(np.int64)
        inner = img[1:-1, 1:-1]
        want = watershed(inner, connectivity=conn, watershed_line=True)
        g = got[1:-1, 1:-1]
        # The same partition up to label numbers: every basin of one lies in one basin of the other.
        both = (g > 0) & (want > 0)
        pairs = set(zip(g[both].tolist(), want[both].tolist()))
        if len(pairs) != len(set(p[0] for p in pairs)) or len(pairs) != len(set(p[1] for p in pairs)):
            print("FAIL", name, "partitions differ")
        if len(set(g[g > 0].tolist())) != 5: print("FAIL", name, "five basins expected")
        if np.mean(both) < 0.9: print("FAIL", name, "too few pixels labelled in both", np.mean(both))
        n += 1
print("compared", n)
'
finish
