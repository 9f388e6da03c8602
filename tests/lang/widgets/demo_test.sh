#!/usr/bin/env bash
# The demo application (fixtures/demo.pro) runs to its end without a
# display: its draw widget holds the plot, the timer's event makes the
# handler press 'Quit' with SEND_EVENT, and the 'Quit' event, whose ID is
# the button and whose TOP and HANDLER are the base, destroys the base.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY

kwo=$(readlink -f "$KWO")
cd "$(dirname "$0")/fixtures" || exit 1
out=$(timeout 60 "$kwo" -quiet demo.pro 2>&1)
same "$?" 0 "demo runs to its end"
want='draw window          32 size         300         200
 plotted   1
% Compiled module: DEMO_EVENT.
** Structure WIDGET_TIMER, 3 tags, length=12, data length=12:
   ID              LONG                 1
   TOP             LONG                 1
   HANDLER         LONG                 1
** Structure <Anonymous>, 4 tags, length=16, data length=16, refs=1:
   ID              LONG                 3
   TOP             LONG                 1
   HANDLER         LONG                 1
   SELECT          LONG                 1
demo ended: base valid           0, no event left   1'
same "$out" "$want" "demo output"
finish
