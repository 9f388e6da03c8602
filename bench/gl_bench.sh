#!/usr/bin/env bash
# Times the GL plug-in's WINDOW drawing under an Xvfb server of the run's
# own (Mesa's llvmpipe behind GLX): the 500 x 500 lit surface redrawn into
# an 800 x 600 window through buffer objects, through the plug-in's
# immediate path (KWO_GL_TEST_NO_VBO), by the MESA device (RENDERER=1), and
# by VTK rendering the same mesh into an on-screen window of the same size
# (bench/vtk_render.py surface_window). Method: bench/lib.sh.
# Usage: bench/gl_bench.sh [path/to/kwo [name ...]] (names: surface_window).
prefix=gl
. "$(dirname "$0")/lib.sh"
. "$here/vtk_rows.sh"

row() {  # label seconds reference_label reference_seconds
  printf '%-44s %8.4f s   %-10s %8.4f s   ratio %6.2fx\n' "$1" "$2" "$3" "$4" "$(calc "$4 / $2")"
}

surface_window() {
  [[ "$only" == "  " || "$only" == *" surface_window "* ]] || return 0
  vtk_start
  if [ "$vtk_display" = none ]; then
    echo "surface_window: no Xvfb here, nothing measured"
    return 0
  fi
  export DISPLAY=$vtk_display XAUTHORITY=$tmp/xauth
  local vbo imm mesa vtk
  vbo=$(unset KWO_GL_TEST_NO_VBO; export KWO_BENCH_RENDERER=0; kwo_op surface_window)
  imm=$(export KWO_GL_TEST_NO_VBO=1 KWO_BENCH_RENDERER=0; kwo_op surface_window)
  mesa=$(unset KWO_GL_TEST_NO_VBO; export KWO_BENCH_RENDERER=1; kwo_op surface_window)
  vtk=$($py "$here/vtk_render.py" surface_window "$(reps surface_window)" "$tries" 2>/dev/null | tail -n 1)
  printf '%-44s %8.4f s\n' "500^2 lit surface, 800x600 WINDOW, buffers" "$vbo"
  row "  immediate path (KWO_GL_TEST_NO_VBO)" "$vbo" immediate "$imm"
  row "  MESA device (RENDERER=1)" "$vbo" MESA "$mesa"
  case $vtk in
    '' | none*) printf '  VTK cannot run here (%s)\n' "${vtk:-no answer}" ;;
    *) row "  VTK, on-screen window" "$vbo" VTK "$vtk" ;;
  esac
}

surface_window
