#!/usr/bin/env bash
# KWOgrAxis tick values against an independent NumPy reckoning of the
# nice-step rule (linear, EXACT, TICKINTERVAL and logarithmic ranges), the
# TICKTEXT strings against FORMAT_AXIS_VALUES of the same values (itself
# judged against the direct-graphics labels in format_axis_values.pro), and
# date/time ticks against Python's calendar.
. "$(dirname "$0")/../../lib/testlib.sh"
here="$(cd "$(dirname "$0")" && pwd)"
cd "$work"

report="a->GetProperty, TICKVALUES=tv, MAJOR=mj, MINOR=mn, CRANGE=cr, TICKTEXT=tt & tt->GetProperty, STRINGS=s"
line="print, 'case ' + strjoin(string([lo, hi, lg, ex, iv], format='(G0.17)'), ' ') + ' | ' + strjoin(string(tv, format='(G0.17)'), ' ') + ' | ' + strjoin(strtrim([mj, mn], 2), ' ') + ' | ' + strjoin(string(cr, format='(G0.17)'), ' ') & print, 'labels ' + strjoin(s, ',') + ' vs ' + strjoin(format_axis_values(tv), ',')"
stmts=()
while read -r lo hi lg ex iv; do
  stmts+=("lo = double('$lo') & hi = double('$hi') & lg = $lg & ex = $ex & iv = double('$iv') & a = OBJ_NEW('KWOgrAxis', RANGE=[lo, hi], LOG=lg, EXACT=ex, TICKINTERVAL=iv) & $report & $line & obj_destroy, a")
done <<'CASES'
0 9.3 0 0 0
0 1 0 0 0
-5 5 0 0 0
0.5 9.5 0 1 0
0 10 0 1 0
-0.8 0.8 0 0 0
1e-3 2e-3 0 0 0
-1e6 3e6 0 0 0
10 1000 0 0 0
0 10 0 0 2.5
0 1 0 0 0.3
1 1000 1 0 0
0.01 100 1 0 0
1 1e9 1 0 0
1 1e12 1 0 0
CASES
out=$(session "${stmts[@]}")
reject "no error" "^% " "$out"
grep '^case' <<<"$out" >cases.txt
same "$(wc -l <cases.txt | tr -d ' ')" "15" "every case reported"
res=$(/usr/bin/python3 "$here/axis_ticks_check.py" cases.txt) || fail "tick values: $res"
# Labels with formatting commands write an exponent as a raised power of ten
# where FORMAT_AXIS_VALUES (no text object) writes E.
grep '^labels' <<<"$out" >labels.txt
res=$(/usr/bin/python3 - labels.txt <<'PY'
import re, sys
bad = 0
n = 0
for line in open(sys.argv[1]):
    got, want = line[7:].rstrip("\n").split(" vs ")
    n += 1
    def formatted(t):
        t = re.sub(r"^(-?)1\.0E(-?\d+)$", r"\g<1>10!U\2", t)
        return re.sub(r"^(-?[\d.]+)E(-?\d+)$", r"\1!Z(d7)10!U\2", t)
    if got.split(",") != [formatted(w) for w in want.split(",")]:
        print(f"labels {got} for {want}")
        bad = 1
if n != 15:
    print(f"{n} label lines")
    bad = 1
sys.exit(bad)
PY
) || fail "TICKTEXT strings: $res"

# A fixed MAJOR and MINOR: that many ticks spread over the rounded range.
out=$(session "a = OBJ_NEW('KWOgrAxis', RANGE=[0, 10], MAJOR=3, MINOR=4) & a->GetProperty, TICKVALUES=tv, MINOR=mn, CRANGE=cr & print, 'fixed ', strjoin(strtrim(tv, 2), ' '), ' ', mn, ' ', strjoin(strtrim(cr, 2), ' ')")
expect "MAJOR 3 over [0, 10]" "^fixed 0.0+ 5.0+ 10.0+ +4 0.0+ 10.0+$" "$out"

# Date/time: days over a month, months over 14 months from 15 March, years
# over 15 years; every tick date and label against Python's calendar.
jd() { /usr/bin/python3 -c "import datetime as d,sys; t=d.datetime(*map(int,sys.argv[1:])); print(repr((t-d.datetime(2000,1,1,12)).total_seconds()/86400+2451545.0))" "$@"; }
days="$(jd 2021 2 3) $(jd 2021 2 27)"
months="$(jd 2020 3 15) $(jd 2021 5 10)"
years="$(jd 2001 6 1) $(jd 2016 6 1)"
out=$(session "for k = 0, 2 do begin & r = ([[$(tr ' ' , <<<"$days")], [$(tr ' ' , <<<"$months")], [$(tr ' ' , <<<"$years")]])[*, k] & u = (['Days', 'Months', 'Years'])[k] & a = OBJ_NEW('KWOgrAxis', RANGE=r, TICKUNITS=u) & a->GetProperty, TICKVALUES=tv, TICKTEXT=tt & tt->GetProperty, STRINGS=s & print, 'time ' + u + ' ' + strjoin(string(tv, format='(F0.6)'), ' ') + ' | ' + strjoin(s, '|') & obj_destroy, a & endfor")
reject "time axes: no error" "^% " "$out"
grep "^time" <<<"$out" >time.txt
res=$(/usr/bin/python3 - time.txt <<'PY'
import datetime as d, sys
base = d.datetime(2000, 1, 1, 12)
months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
bad = 0
for line in open(sys.argv[1]):
    head, labels = line[5:].rstrip("\n").split(" | ")
    unit, *vals = head.split()
    labels = labels.split("|")
    dates = [base + d.timedelta(days=float(v) - 2451545.0) for v in vals]
    if len(dates) < 3:
        print(f"{unit}: only {len(dates)} ticks"); bad = 1; continue
    for t, lab in zip(dates, labels):
        t = t + d.timedelta(seconds=0.5)  # rounding of the Julian value
        if unit == "Days":
            ok = t.hour == 0 and t.minute == 0 and lab == str(t.day)
        elif unit == "Months":
            ok = t.day == 1 and t.hour == 0 and lab == months[t.month - 1]
        else:
            ok = t.month == 1 and t.day == 1 and lab == str(t.year)
        if not ok:
            print(f"{unit}: tick {t} labelled {lab!r}"); bad = 1
    steps = {(b - a).days for a, b in zip(dates, dates[1:])}
    if unit == "Days" and len(steps) != 1:
        print(f"Days: uneven steps {steps}"); bad = 1
sys.exit(bad)
PY
) || fail "date/time ticks: $res"
finish
