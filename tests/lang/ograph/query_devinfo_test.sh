#!/usr/bin/env bash
# GETDEVICEINFO answers from the device of the destination: the software
# renderer's names and limits on a buffer, the VRML device's on a VRML
# world; ALL gives every item but VSYNC_CONTROL; NUM_CPUS is the core's.
# GETCONTIGUOUSPIXELS on a true-colour device: zeros, one per colour.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
out=$(session "b = OBJ_NEW('KWOgrBuffer') & b->GetDeviceInfo, NAME=n, VENDOR=v, VERSION=r, MAX_VIEWPORT_DIMENSIONS=d, NUM_CPUS=c, MAX_NUM_CLIP_PLANES=k" \
  "print, 'name ', n & print, 'vendor ', v & print, 'version ', r" \
  "print, 'viewport ', size(d, /type), n_elements(d), min(d) gt 0 & print, 'cpus ', c eq !cpu.hw_ncpu & print, 'planes ', k ge 6" \
  "b->GetDeviceInfo, ALL=a & print, 'all ' + strtrim(n_tags(a), 2) + ' ' + strjoin(tag_names(a), ',')" \
  "w = OBJ_NEW('KWOgrVRML') & w->GetDeviceInfo, NAME=n, VENDOR=v, MAX_VIEWPORT_DIMENSIONS=d & print, 'vrml ', n, ' ', v, d" \
  "p = b->GetContiguousPixels() & print, 'pixels ', n_elements(p), total(abs(p))")
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "renderer name" "^name llvmpipe" "$out"
expect "renderer vendor" "^vendor Mesa/X.org$" "$out"
expect "renderer version" "^version .*Mesa" "$out"
expect "viewport: two LONGs" "^viewport +3 +2 +1$" "$out"
expect "processor count from the core" "^cpus +1$" "$out"
expect "clip planes" "^planes +1$" "$out"
expect "ALL: every item but VSYNC_CONTROL" "^all 15 FRAMEBUFFER_OBJECT_EXTENSION,MAX_FRAGMENT_UNIFORM_COMPONENTS,MAX_NUM_CLIP_PLANES,MAX_TEXTURE_DIMENSIONS,MAX_TEXTURE_IMAGE_UNITS,MAX_TILE_DIMENSIONS,MAX_VERTEX_ATTRIBUTES,MAX_VERTEX_TEXTURE_IMAGE_UNITS,MAX_VERTEX_UNIFORM_COMPONENTS,MAX_VIEWPORT_DIMENSIONS,NAME,NUM_CPUS,SHADING_LANGUAGE_VERSION,VENDOR,VERSION$" "$out"
expect "VRML device" "^vrml KWO VRML DEVICE Orvane, Inc\. +1600 +1200$" "$out"
expect "contiguous pixels of a true-colour device" "^pixels +256 +0\.0*$" "$out"
finish
