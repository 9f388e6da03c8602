#!/usr/bin/env bash
# The video classes against the ffmpeg tools: files made by the ffmpeg CLI
# (test patterns, tones, an extra data stream) read by KWOFFVIDEOREAD give
# the same frames, samples and packets as PyAV; files written by
# KWOFFVIDEOWRITE have the codecs, sizes, frame counts and durations
# ffprobe reports, and ffv1 frames come back exactly (through PyAV and
# through the reader).
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
py="/usr/bin/python3 $here/fixtures/video_check.py"
$py make "$work" || { echo "FAIL: fixtures not made"; exit 1; }
run() { printf '%s\n' "!quiet = 1" "$@" | KWO_PATH="$here/fixtures:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1; }

for f in ts.mp4 h264.mkv data.ts; do
  mkdir -p "$work/$f.d"
  same "$(run "video_dump, '$work/$f', '$work/$f.d'")" "" "dump of $f"
  same "$($py read "$work" "$f" 2>&1)" "same" "read $f against PyAV"
done

# Writing: H.264/AAC mp4, MPEG-4/MP3 avi, ffv1 mkv with random frames.
out=$(run "cd, '$work'" \
  "img = bytarr(3, 96, 64) & img[0, *, *] = bindgen(96, 64) & img[1, 10:40, 5:20] = 200b" \
  "tone = fix(10000 * sin(findgen(2, 2L * 44100) * 0.05))" \
  "w = obj_new('KWOFFVIDEOWRITE', 'w.mp4') & v = w.addvideostream(96, 64, 25) & a = w.addaudiostream(44100, channels=2)" \
  "for i = 0, 49 do t = w.put(v, img) & t = w.put(a, tone) & obj_destroy, w" \
  "w = obj_new('KWOFFVIDEOWRITE', 'w.avi') & v = w.addvideostream(96, 64, 25) & a = w.addaudiostream(44100, channels=2)" \
  "for i = 0, 49 do t = w.put(v, img) & t = w.put(a, tone) & obj_destroy, w" \
  "w = obj_new('KWOFFVIDEOWRITE', 'w6.mkv') & a = w.addaudiostream(48000, channels=6, codec='flac')" \
  "t = w.put(a, intarr(6, 48000)) & obj_destroy, w" \
  "w = obj_new('KWOFFVIDEOWRITE', 'w.nosuffix') & v = w.addvideostream(32, 32, 10) & t = w.put(v, bytarr(3, 32, 32)) & obj_destroy, w" \
  "w = obj_new('KWOFFVIDEOWRITE', 'ffv1.mkv') & v = w.addvideostream(40, 30, 10, codec='ffv1')" \
  "frames = byte(randomu(7, 3, 40, 30, 12) * 256)" \
  "for i = 0, 11 do begin & t = w.put(v, frames[*, *, *, i]) & openw, u, 'frame_' + strtrim(i, 2) + '.raw', /get_lun & writeu, u, frames[*, *, *, i] & free_lun, u & endfor" \
  "obj_destroy, w" \
  "r = obj_new('KWOFFVIDEOREAD', 'ffv1.mkv') & n = 0 & ok = 1" \
  "while 1 do begin & x = r.getnext(type=t) & if t lt 0 then break & ok = ok && array_equal(x, frames[*, *, *, n]) & n++ & endwhile" \
  "print, 'ffv1 read back', n, ok, format='(A, 2I4)'")
# Long messages are wrapped: compare with runs of blanks and line ends made one blank.
same "$(tr -s ' \n' '  ' <<<"$out")" "% KWOFFVIDEOWRITE::INIT: Could not deduce output format from filename. Using MPEG-4. ffv1 read back 12 1 " \
  "writing session"
same "$($py probe "$work/w.mp4" "h264:50:2.0:96x64,aac:*:2.0" 2>&1)" "same" "mp4 H.264/AAC"
same "$($py probe "$work/w.avi" "mpeg4:50:2.0:96x64,mp3:*:2.0" 2>&1)" "same" "avi MPEG-4/MP3"
same "$($py probe "$work/w.nosuffix" "h264:1" 2>&1)" "same" "unknown suffix written as mp4"
ch=$(ffprobe -v error -show_streams -of default=nw=1 "$work/w6.mkv" | grep -E '^channels=')
same "$ch" "channels=6" "six channels"
same "$($py frames "$work/ffv1.mkv" "$work" 2>&1)" "12 frames, 0 differ" "ffv1 frames through PyAV"

# A session reset closes a writer (encoder drained, trailer written) and a
# reader without their CLEANUP.
out=$(run "cd, '$work'" "w = obj_new('KWOFFVIDEOWRITE', 'reset.mp4') & v = w.addvideostream(32, 32, 10)" \
  "for i = 0, 6 do t = w.put(v, bytarr(3, 32, 32) + byte(i * 30))" "r = obj_new('KWOFFVIDEOREAD', 'ts.mp4')" \
  ".reset_session" "print, 'after'")
same "$out" "after" "session reset"
same "$($py probe "$work/reset.mp4" "h264:7:0.7:32x32" 2>&1)" "same" "writer closed by the session reset"

# The scaler reads past the end of a row: PUT must not read beyond the
# array's last bytes (rows that are not multiples of 16 bytes). Checked
# under valgrind when it is installed (not for the sanitizer build, which
# valgrind cannot run).
if command -v valgrind >/dev/null && ! ldd "$KWO" 2>/dev/null | grep -q libasan; then
  vg=$(printf '%s\n' "!quiet = 1" "cd, '$work'" \
    "w = obj_new('KWOFFVIDEOWRITE', 'vg.avi') & v = w.addvideostream(33, 17, 25) & v2 = w.addvideostream(50, 27, 25)" \
    "for i = 0, 2 do begin & t = w.put(v, bytarr(3, 33, 17) + byte(i)) & t = w.put(v2, bytarr(3, 50, 27)) & endfor" \
    "obj_destroy, w" | timeout 300 valgrind -q "$KWO" -quiet 2>&1)
  reject "frames read within the array" 'Invalid read' "$vg"
  same "$($py probe "$work/vg.avi" "mpeg4:3:0.12:33x17,mpeg4:3:0.12:50x27" 2>&1)" "same" "odd-sized frames written"
fi
finish
