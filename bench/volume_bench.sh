#!/usr/bin/env bash
# Times the volume ray caster beside NumPy and prints the ratio (the method
# is described in bench/lib.sh).
# Usage: bench/volume_bench.sh [path/to/kwo [name ...]] (names: mip, mip1). The
# counterpart of an axis-aligned MIP is NumPy's max along that axis.
prefix=volume
. "$(dirname "$0")/lib.sh"

both "KWOgrVolume MIP 128^3 -> 128^2" mip \
  "vol = (np.random.default_rng(4).random((128, 128, 128)) * 255).astype(np.uint8)" 'm = vol.max(axis=0)'
both "KWOgrVolume MIP 128^3, one thread" mip1 \
  "vol = (np.random.default_rng(4).random((128, 128, 128)) * 255).astype(np.uint8)" 'm = vol.max(axis=0)'
