# Stub CUPS clients first on PATH for printer tests (sourced after
# testlib.sh): `lpstat -d` names $STUB_DEST (none when unset), `lp` logs its
# arguments to $STUB_LOG and copies the printed file into $STUB_DIR (or
# fails with $STUB_LP_FAIL), `lpoptions` answers media=$STUB_MEDIA.
# Nothing reaches a real printer.
unset LPDEST PRINTER
mkdir -p "$work/bin" "$work/spool" "$work/tmp"
export TMPDIR="$work/tmp" STUB_LOG="$work/log" STUB_DIR="$work/spool"
cat >"$work/bin/lpstat" <<'SH'
#!/bin/sh
echo "lpstat $*" >>"$STUB_LOG"
if [ -n "$STUB_DEST" ]; then echo "system default destination: $STUB_DEST"; exit 0; fi
echo "lpstat: No destinations added." >&2; exit 1
SH
cat >"$work/bin/lp" <<'SH'
#!/bin/sh
echo "lp $*" >>"$STUB_LOG"
if [ -n "$STUB_LP_FAIL" ]; then echo "lp: The printer or class does not exist." >&2; exit 1; fi
for a; do last=$a; done
n=$(ls "$STUB_DIR" | wc -l)
cp "$last" "$STUB_DIR/job$n.pdf"
echo "request id is $STUB_DEST-$n (1 file(s))"
SH
cat >"$work/bin/lpoptions" <<'SH'
#!/bin/sh
[ -n "$STUB_MEDIA" ] || exit 1
echo "copies=1 device-uri=ipp://localhost/printers/$STUB_DEST media=$STUB_MEDIA sides=one-sided"
SH
chmod +x "$work/bin/lpstat" "$work/bin/lp" "$work/bin/lpoptions"
export PATH="$work/bin:$PATH"
