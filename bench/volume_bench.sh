#!/usr/bin/env bash
# Times the volume ray caster beside NumPy and VTK and prints the ratios (the
# method is described in bench/lib.sh; VTK's rows in bench/vtk_rows.sh).
# Usage: bench/volume_bench.sh [path/to/kwo [name ...]] (names: mip, mip1,
# mipframe, blend, blend1). The counterpart of an axis-aligned MIP is NumPy's max
# along that axis; the blend is set beside one thread of our own and VTK's
# vtkFixedPointVolumeRayCastMapper (threaded, same sample distance).
prefix=volume
. "$(dirname "$0")/lib.sh"
. "$here/vtk_rows.sh"

both "KWOgrVolume MIP 128^3 -> 128^2" mip \
  "vol = (np.random.default_rng(4).random((128, 128, 128)) * 255).astype(np.uint8)" 'm = vol.max(axis=0)'
both "KWOgrVolume MIP 128^3, one thread" mip1 \
  "vol = (np.random.default_rng(4).random((128, 128, 128)) * 255).astype(np.uint8)" 'm = vol.max(axis=0)'
if [[ "$only" == "  " || "$only" == *" mipframe "* ]]; then
  printf '%-36s kwo %8.4f s   (the same draw, the volume hidden)\n' "MIP frame alone" "$(kwo_op mipframe)"
fi
vtk_both "KWOgrVolume MIP 128^3 (VTK)" mip mip
vtk_both "Blend 256^3 -> 512^2 + read (VTK)" blend volume
if [[ "$only" == "  " || "$only" == *" blend1 "* ]]; then
  one=$(kwo_op blend1)
  many=$(kwo_op blend)
  printf '%-36s one thread %8.4f s   pool %8.4f s   one/pool %6.2fx\n' "Blend 256^3 -> 512^2, threads" "$one" "$many" "$(calc "$one / $many")"
fi
