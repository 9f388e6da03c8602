#!/usr/bin/env bash
# Times the image routines beside SciPy (scipy.ndimage), scikit-image and
# NumPy and prints the ratio (the method is described in bench/lib.sh).
# Usage: bench/image_bench.sh [path/to/kwo [name ...]] (names: the
# bench/image_<name>.pro programs; default all)
prefix=image
. "$(dirname "$0")/lib.sh"

imp='import scipy.ndimage as ndi; rng = np.random.default_rng(1)'
f="$imp; f = rng.random((4096, 4096), dtype=np.float32)"
b="$f; b = (f * 255).astype(np.uint8)"
rot="import math; c = math.cos(0.3); s = math.sin(0.3); m = np.array([[c, s], [-s, c]]); o = np.array([2048, 2048]) - m @ np.array([2048, 2048])"

both "SMOOTH 5, 4096^2 FLOAT (uniform_filter)" smooth5f "$f" 'r = ndi.uniform_filter(f, 5)'
both "SMOOTH 5, 4096^2 BYTE (uniform_filter)" smooth5b "$b" 'r = ndi.uniform_filter(b, 5)'
both "SMOOTH 31, 4096^2 FLOAT (uniform_filter)" smooth31f "$f" 'r = ndi.uniform_filter(f, 31)'
both "CONVOL 5x5, 4096^2 FLOAT (correlate)" convol5 "$f; w = rng.random((5, 5), dtype=np.float32)" 'r = ndi.correlate(f, w)'
both "CONVOL 3x3, 4096^2 FLOAT (correlate)" convol3 "$f; w = rng.random((3, 3), dtype=np.float32)" 'r = ndi.correlate(f, w)'
both "CONVOL 5x5 TPOOL_NOTHREAD (correlate)" convol5nt "$f; w = rng.random((5, 5), dtype=np.float32)" 'r = ndi.correlate(f, w)'
both "MEDIAN 3x3, 4096^2 BYTE (median_filter)" median3b "$b" 'r = ndi.median_filter(b, 3)'
both "MEDIAN 5x5, 4096^2 BYTE (median_filter)" median5b "$b" 'r = ndi.median_filter(b, 5)'
both "MEDIAN 5x5, 4096^2 FLOAT (median_filter)" median5f "$f" 'r = ndi.median_filter(f, 5)'
both "MEDIAN whole 4096^2 FLOAT (numpy.median)" medianall "$f" 'r = np.median(f)'
both "MEDIAN DIMENSION=1 (numpy.median axis)" mediandim "$f" 'r = np.median(f, axis=1)'
both "SOBEL, 4096^2 FLOAT (ndi.sobel x2)" sobel "$f" 'r = np.abs(ndi.sobel(f, 0)) + np.abs(ndi.sobel(f, 1))'
both "PREWITT, 4096^2 FLOAT (ndi.prewitt x2)" prewitt "$f" 'r = np.hypot(ndi.prewitt(f, 0), ndi.prewitt(f, 1))'
both "LABEL_REGION, half foreground (ndi.label)" label "$f; m = ndi.uniform_filter(f, 3) > 0.5" 'r = ndi.label(m)'
both "DILATE binary 3x3 (binary_dilation)" dilate "$f; m = f > 0.5" 'r = ndi.binary_dilation(m, np.ones((3, 3), bool))'
both "DILATE gray 5x5 BYTE (grey_dilation)" gdilate "$b" 'r = ndi.grey_dilation(b, size=(5, 5))'
both "MORPH_DISTANCE 0 (distance_transform_cdt taxicab)" mdist0 "$f; m = ndi.uniform_filter(f, 9) > 0.5" 'r = ndi.distance_transform_cdt(m, metric="taxicab")'
both "MORPH_DISTANCE 1 (distance_transform_cdt chessboard)" mdist1 "$f; m = ndi.uniform_filter(f, 9) > 0.5" 'r = ndi.distance_transform_cdt(m, metric="chessboard")'
both "MORPH_DISTANCE 3 (distance_transform_edt)" mdist3 "$f; m = ndi.uniform_filter(f, 9) > 0.5" 'r = ndi.distance_transform_edt(m)'
both "WATERSHED BYTE (skimage watershed)" watershed "$f; from skimage.segmentation import watershed; b = (ndi.uniform_filter(f, 15) * 255).astype(np.uint8)" 'r = watershed(b)'
both "THIN (skimage thin)" thin "$f; from skimage.morphology import thin; m = ndi.uniform_filter(f, 9) > 0.5" 'r = thin(m)'
both "POLY_2D rotation bilinear FLOAT (affine_transform 1)" poly1 "$f; $rot" 'r = ndi.affine_transform(f, m, o, order=1)'
both "POLY_2D rotation nearest BYTE (affine_transform 0)" poly0 "$b; $rot" 'r = ndi.affine_transform(b, m, o, order=0)'
both "POLY_2D rotation cubic FLOAT (affine_transform 3)" poly2 "$f; $rot" 'r = ndi.affine_transform(f, m, o, order=3, prefilter=False)'
both "REBIN 2048^2 -> 4096^2 FLOAT (ndi.zoom 1)" rebinup "$imp; g = rng.random((2048, 2048), dtype=np.float32)" 'r = ndi.zoom(g, 2, order=1)'
both "REBIN 4096^2 -> 1024^2 FLOAT (block mean)" rebindown "$f" 'r = f.reshape(1024, 4, 1024, 4).mean(axis=(1, 3))'
both "HOUGH 1.5e5 pixels, 180 angles (hough_line)" hough "$f; from skimage.transform import hough_line; e = f < 0.009; t = np.linspace(-np.pi / 2, np.pi / 2, 180, endpoint=False)" 'r = hough_line(e, theta=t)'
both "RADON 512^2, 180 angles (skimage radon)" radon "$imp; from skimage.transform import radon; g = rng.random((512, 512)); t = np.arange(180.0)" 'r = radon(g, theta=t, circle=False)'
both "IMAGE_STATISTICS all outputs (NumPy)" stats "$f" 'r = (f.size, f.sum(), f.mean(), f.var(ddof=1), f.std(ddof=1), f.min(), f.max(), (f * f).sum())'
both "IMAGE_STATISTICS LABELED 1e5 (ndi.mean+variance)" statslab "$f; lab = rng.integers(0, 100000, (4096, 4096)); idx = np.arange(100000)" 'r = (ndi.mean(f, lab, idx), ndi.variance(f, lab, idx))'
