#!/usr/bin/env bash
# Times the volume ray caster beside NumPy and VTK and prints the ratios (the
# method is described in bench/lib.sh; VTK's rows in bench/vtk_rows.sh).
# Usage: bench/volume_bench.sh [path/to/kwo [name ...]] (names: mip, mip1,
# mipframe, miptri, miptri1, blend, blend1, best; a one-thread name also
# times its pool program). The counterpart of an axis-aligned MIP is NumPy's max along
# that axis; the trilinear MIP and the blend are also set beside VTK's
# vtkFixedPointVolumeRayCastMapper (threaded, same sample distance) and
# beside one thread of our own.
prefix=volume
. "$(dirname "$0")/lib.sh"
. "$here/vtk_rows.sh"

# The one-thread rows time the same program with HINTS=0 beside the pool's.
threads_row() {  # label pool_name one_name
  [[ "$only" == "  " || "$only" == *" $3 "* ]] || return 0
  local one many
  one=$(kwo_op "$3")
  many=$(kwo_op "$2")
  printf '%-36s one thread %8.4f s   pool %8.4f s   one/pool %6.2fx\n' "$1" "$one" "$many" "$(calc "$one / $many")"
}
mip_data="vol = (np.random.default_rng(4).random((256, 256, 256)) * 255).astype(np.uint8)"
both "MIP 256^3 -> 256^2 nearest" mip "$mip_data" 'm = vol.max(axis=0)'
threads_row "MIP 256^3 -> 256^2, threads" mip mip1
if [[ "$only" == "  " || "$only" == *" mipframe "* ]]; then
  printf '%-36s kwo %8.4f s   (the same draw, the volume hidden)\n' "MIP frame alone" "$(kwo_op mipframe)"
fi
both "MIP 256^3 -> 512^2 trilinear" miptri "$mip_data" 'm = vol.max(axis=0)'
vtk_both "MIP 256^3 -> 512^2 trilinear (VTK)" miptri mip
threads_row "MIP trilinear, threads" miptri miptri1
vtk_both "Blend 256^3 -> 512^2 + read (VTK)" blend volume
threads_row "Blend 256^3 -> 512^2, threads" blend blend1
# The same scenes timed inside one process (bench/volume_best.pro): the best
# of several draws each, on the pool (HINTS=2) and on one thread (HINTS=0).
if [[ "$only" == "  " || "$only" == *" best "* ]]; then
  printf '.run %s\nexit\n' "$here/volume_best.pro" | KWO_PATH="$here" "$kwo" -quiet 2>/dev/null |
    awk '$1 == "best" { t[$2 " " $3] = $4 }
      END {
        for (k in t) printf "%-36s kwo %8.4f s\n", "in one process: " k, t[k]
        split("mip miptri blend", n, " ")
        for (i = 1; i <= 3; i++)
          if (t[n[i] " 2"] > 0) printf "%-36s one/pool %6.2fx\n", "in one process: " n[i], t[n[i] " 0"] / t[n[i] " 2"]
      }' | sort
fi
