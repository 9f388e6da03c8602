#!/usr/bin/env bash
# Times vector output (EPS, PDF and VRML files of object-graphics scenes) and
# TrueType text into a buffer beside matplotlib 3.6 (Debian's
# python3-matplotlib: PS, PDF and Agg back ends) and VTK 9.1's
# vtkVRMLExporter (python3-vtk9) under /usr/bin/python3, and the present of a
# MESA window under an Xvfb of the script's own (no peer). Wall seconds of
# one operation, best of $tries; the method is described in bench/lib.sh.
# The files written (by us and by the references) are compared in bytes.
# Usage: bench/vector_bench.sh [path/to/kwo [name ...]]
#   names: plotepsfirst ploteps plotpdf surfacepdf text surfacevrml present
prefix=vector
. "$(dirname "$0")/lib.sh"

# The programs and the references write their files in the scratch folder.
cd "$tmp"
want() { [[ "$only" == "  " || "$only" == *" $1 "* ]]; }
# kwo's seconds of a name in $k, measured once per name (not in a subshell,
# which would forget them).
declare -A kwo_times
kwo_once() {  # name
  [ -n "${kwo_times[$1]:-}" ] || kwo_times[$1]=$(kwo_op "$1")
  k=${kwo_times[$1]}
}
bytes() { stat -c %s "$1" 2>/dev/null || echo 0; }
# Runs the reference, or answers "none: REASON" when its library is missing.
peer() {  # module name setup statement
  if ! $py -c "import $1" 2>/dev/null; then
    echo "none: no $1 for $py"
    return 0
  fi
  np_op "$2" "$3" "$4" 2>/dev/null || echo "none: the reference failed"
}
row() {  # label peer_name kwo_seconds peer_seconds [our_file their_file]
  case $4 in
    none*) printf '%-44s kwo %8.4f s   %s cannot run here (%s)\n' "$1" "$3" "$2" "$4" ;;
    *) printf '%-44s kwo %8.4f s   %-10s %8.4f s   %s/kwo %6.2fx\n' "$1" "$3" "$2" "$4" "$2" "$(calc "$4 / $3")" ;;
  esac
  if [ $# -ge 6 ]; then
    local a b
    a=$(bytes "$5")
    b=$(bytes "$6")
    if [ "$b" -gt 0 ]; then
      printf '%-44s file kwo %s bytes   %s %s bytes   kwo/%s %6.2fx\n' "" "$a" "$2" "$b" "$2" "$(calc "$a / $b")"
    else
      printf '%-44s file kwo %s bytes\n' "" "$a"
    fi
  fi
}

mpl='import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt'
fig='fig = plt.figure(figsize=(10.24, 7.68), dpi=100); ax = fig.add_axes([0, 0, 1, 1]); ax.set_axis_off()'
# The line of ograph_plot_scene.pro: 10^6 points of a noisy sine, 1 wide.
line="$fig"'
rng = np.random.default_rng(7); x = np.arange(1000000, dtype=np.float32) / 1e6
y = np.sin(x * 20 * np.pi) + rng.normal(0, 0.1, 1000000)
ax.set_xlim(0, 1); ax.set_ylim(-1.5, 1.5); ax.plot(x, y, color="b", linewidth=1)'
# EPS from a new clipboard (first capture) and from one drawing again; PDF
# from a new document each time, as savefig makes one.
for name in plotepsfirst ploteps plotpdf; do
  want "$name" || continue
  kind=${name#plot}
  kind=${kind%first}
  case $name in
    plotepsfirst) what="EPS, new clipboard" ;;
    ploteps) what="EPS, clipboard again" ;;
    *) what="PDF" ;;
  esac
  for simplify in False True; do
    kwo_once "$name"
    r=$(peer matplotlib "$name" "$mpl
matplotlib.rcParams['path.simplify'] = $simplify
$line" "fig.savefig('mpl_plot_$simplify.$kind')")
    row "10^6-point plot, $what (simplify $simplify)" matplotlib "$k" "$r" "vector_plot.$kind" "mpl_plot_$simplify.$kind"
  done
done

# The surface of ograph_surface_scene.pro, shaded, no edges.
if want surfacepdf; then
  r=$(np_reps=1 peer matplotlib surfacepdf "$mpl
x = np.linspace(-1, 1, 500); X, Y = np.meshgrid(x, x); Z = np.exp(-4 * (X**2 + Y**2))" \
    'fig = plt.figure(figsize=(10.24, 7.68), dpi=100); ax = fig.add_subplot(projection="3d"); ax.plot_surface(X, Y, Z, rstride=1, cstride=1, antialiased=False, linewidth=0, color=(200 / 255, 120 / 255, 40 / 255)); fig.savefig("mpl_surface.pdf"); plt.close(fig)')
  kwo_once surfacepdf
  row "500^2 shaded surface, PDF (plot_surface)" matplotlib "$k" "$r" vector_surface.pdf mpl_surface.pdf
fi

# The strings of vector_text_scene.pro as 10^4 text artists; the first draw
# (the glyph cache) is in the setup.
if want text; then
  r=$(np_reps=1 peer matplotlib text "$mpl
$fig; ax.set_xlim(0, 1); ax.set_ylim(0, 1)
xy = np.random.default_rng(7).random((10000, 2)) * 0.9
for i in range(10000): ax.text(xy[i, 0], xy[i, 1], 'kwo%07d' % i, fontsize=12, family='Arimo', color='k')
fig.canvas.draw()" 'fig.canvas.draw()')
  kwo_once text
  row "10^4 TrueType strings into 1024x768 (Agg)" matplotlib "$k" "$r"
fi

# The same mesh (500 x 500 points, quads, point normals, the surface's
# colour) in a VTK scene, exported; VTK's exporter renders nothing, so it
# needs no display.
if want surfacevrml; then
  r=$(peer vtk surfacevrml 'import vtk
from vtk.util import numpy_support
n = 500
x = np.linspace(-1, 1, n); X, Y = np.meshgrid(x, x); Z = np.exp(-4 * (X**2 + Y**2))
pts = vtk.vtkPoints(); pts.SetData(numpy_support.numpy_to_vtk(np.stack([X.ravel(), Y.ravel(), Z.ravel()], 1), deep=1))
idx = np.arange(n * n).reshape(n, n)
a, b, c, d = idx[:-1, :-1].ravel(), idx[:-1, 1:].ravel(), idx[1:, 1:].ravel(), idx[1:, :-1].ravel()
quads = np.stack([np.full(a.size, 4), a, b, c, d], 1).ravel().astype(np.int64)
cells = vtk.vtkCellArray(); cells.SetCells(a.size, numpy_support.numpy_to_vtkIdTypeArray(quads, deep=1))
pd = vtk.vtkPolyData(); pd.SetPoints(pts); pd.SetPolys(cells)
nr = vtk.vtkPolyDataNormals(); nr.SetInputData(pd); nr.SplittingOff(); nr.Update()
m = vtk.vtkPolyDataMapper(); m.SetInputConnection(nr.GetOutputPort()); m.ScalarVisibilityOff()
act = vtk.vtkActor(); act.SetMapper(m); act.GetProperty().SetColor(200 / 255, 120 / 255, 40 / 255)
rw = vtk.vtkRenderWindow(); rw.SetOffScreenRendering(1); rw.SetSize(1024, 768)
ren = vtk.vtkRenderer(); rw.AddRenderer(ren); ren.AddActor(act); ren.AddLight(vtk.vtkLight())
e = vtk.vtkVRMLExporter(); e.SetRenderWindow(rw); e.SetFileName("vtk_surface.wrl")' 'e.Write()')
  kwo_once surfacevrml
  row "500^2 shaded surface, VRML (vtkVRMLExporter)" vtk "$k" "$r" vector_surface.wrl vtk_surface.wrl
fi

# The present of a MESA window: bench/vector_present.cpp, built here against
# the libkwo beside the kwo given, under an Xvfb of our own (scratch HOME).
if want present; then
  note=""
  if ! command -v Xvfb >/dev/null; then
    note="no Xvfb"
  else
    exec 8>"$tmp/displayfd"
    Xvfb -displayfd 8 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp -auth "$tmp/xauth" >"$tmp/xvfb.log" 2>&1 &
    xvfb=$!
    exec 8>&-
    trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
    # Bounded only against a server that never comes up.
    for _ in $(seq 300); do [ -s "$tmp/displayfd" ] && break; sleep 0.1; done
    [ -s "$tmp/displayfd" ] || note="Xvfb did not start"
  fi
  lib=$(dirname "$kwo")/../lib
  if [ -z "$note" ] && ! g++ -O2 -std=c++20 -Wno-deprecated-declarations "$here/vector_present.cpp" \
      -I"$here/../core" -I"$here/../core/include" $(pkg-config --cflags --libs gtk+-3.0) -L"$lib" -lkwo \
      -Wl,-rpath,"$(cd "$lib" && pwd)" -o "$tmp/vector_present" 2>"$tmp/cc.log"; then
    note="the program did not build"
  fi
  kwo_dir=$(cd "$(dirname "$kwo")/.." && pwd)
  mkdir -p "$tmp/home"
  for m in paint draw; do
    t=""
    [ -n "$note" ] || t=$(HOME="$tmp/home" DISPLAY=:$(head -n1 "$tmp/displayfd") XAUTHORITY="$tmp/xauth" \
      NO_AT_BRIDGE=1 GDK_BACKEND=x11 KWO_DIR="$kwo_dir" "$tmp/vector_present" "$m" "$tries" 2>/dev/null) || t=""
    if [ -n "$t" ]; then
      printf '%-44s kwo %8.3f ms   (no peer)\n' "1024x768 MESA window present ($m)" "$(calc "$t * 1000")"
    else
      printf '%-44s cannot run here (%s)\n' "1024x768 MESA window present ($m)" "${note:-the program failed}"
    fi
  done
fi
