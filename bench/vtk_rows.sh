# VTK's rows of the object-graphics benchmarks, sourced after lib.sh: VTK
# renders the same scene (bench/vtk_render.py) into an off-screen window of
# an Xvfb server of the run's own (this VTK build renders through GLX only),
# started at the first row and stopped at exit.
#   vtk_both LABEL NAME VTK_NAME  kwo's bench/<prefix>_NAME.pro beside VTK's
#                                 VTK_NAME, same repetition count
# Where VTK or Xvfb is missing the row says so and the script goes on.
vtk_display=""
vtk_start() {
  [ -n "$vtk_display" ] && return 0
  command -v Xvfb >/dev/null || { vtk_display=none; return 0; }
  : >"$tmp/xauth"
  exec 8>"$tmp/displayfd"
  Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp -auth "$tmp/xauth" >"$tmp/xvfb.log" 2>&1 &
  vtk_xvfb=$!
  exec 8>&-
  trap 'kill $vtk_xvfb 2>/dev/null; wait $vtk_xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
  # Bounded only against a server that never comes up.
  for _ in $(seq 300); do [ -s "$tmp/displayfd" ] && break; sleep 0.1; done
  if [ -s "$tmp/displayfd" ]; then vtk_display=:$(head -n1 "$tmp/displayfd"); else vtk_display=none; fi
}

vtk_both() {  # label name vtk_name
  [[ "$only" == "  " || "$only" == *" $2 "* ]] || return 0
  vtk_start
  local k v
  k=$(kwo_op "$2")
  if [ "$vtk_display" = none ]; then
    v="none: no Xvfb for VTK's render window"
  else
    v=$(DISPLAY=$vtk_display XAUTHORITY=$tmp/xauth $py "$here/vtk_render.py" "$3" "$(reps "$2")" "$tries" 2>/dev/null | tail -n 1)
  fi
  case $v in
    '' | none*) printf '%-36s kwo %8.4f s   vtk cannot run here (%s)\n' "$1" "$k" "${v:-no answer}" ;;
    *) printf '%-36s kwo %8.4f s   vtk   %8.4f s   vtk/kwo   %6.2fx\n' "$1" "$k" "$v" "$(calc "$v / $k")" ;;
  esac
}
