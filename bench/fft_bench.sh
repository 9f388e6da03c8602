#!/usr/bin/env bash
# Times FFT beside numpy.fft and prints the ratio (the method is described in
# bench/lib.sh). NumPy's forward transform is not divided by n; the division
# is part of the kwo figure.
# Usage: bench/fft_bench.sh [path/to/kwo [name ...]] (names: pow2, mixed)
prefix=fft
. "$(dirname "$0")/lib.sh"

mk='j = np.arange(N, dtype=np.float32); x = (np.sin(j * np.float32(0.37)) + 1j * np.cos(j * np.float32(0.11))).astype(np.complex64)'
both "FFT, 2^20 COMPLEX" pow2 "N = 2**20; $mk" 'y = np.fft.fft(x)'
both "FFT, 10^6 COMPLEX (mixed radix)" mixed "N = 10**6; $mk" 'y = np.fft.fft(x)'
