#!/usr/bin/env bash
# Times the widget layer (no display) beside Tk 8.6 (python3-tk) and GTK 3
# through PyGObject (python3-gi), both under an Xvfb of the script's own:
# making buttons, realizing them, events to a handler, a large table and
# its view, and a large tree. The kwo figures subtract the same program
# without its "; timed" lines (bench/lib.sh); the Python figures time the
# same work with time.perf_counter. Best of $tries runs. The click actions
# are timed by bench/widgets_actions_bench.cpp, built here against the
# libkwo beside the kwo given.
# Usage: bench/widgets_bench.sh [path/to/kwo [name ...]]
#   names: buttons realize events actions table tableview tree
prefix=widgets
. "$(dirname "$0")/lib.sh"

work=$tmp
exec 8>"$work/displayfd"
Xvfb -displayfd 8 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 8>&-
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
xdisplay=:$(head -n1 "$work/displayfd")

# The kwo side runs with no display at all.
unset DISPLAY WAYLAND_DISPLAY

ref() {  # python code printing seconds
  DISPLAY=$xdisplay NO_AT_BRIDGE=1 GDK_BACKEND=x11 PYTHONWARNINGS=ignore $py - "$tries" <<<"$1"
}
line() {  # label kwo_seconds tk_seconds gtk_seconds
  printf '%-44s kwo %9.5f s   Tk %9.5f s (%6.1fx)   GTK %9.5f s (%6.1fx)\n' \
    "$1" "$2" "$3" "$(calc "$3 / $2")" "$4" "$(calc "$4 / $2")"
}
want() { [[ "$only" == "  " || "$only" == *" $1 "* ]]; }

head='import sys, time
tries = int(sys.argv[1])
def best(f):
    b = float("inf")
    for _ in range(tries):
        t0 = time.perf_counter(); f(); b = min(b, time.perf_counter() - t0)
    print(b)
'
tk="$head
import tkinter as tk
from tkinter import ttk
root = tk.Tk(); root.update()
"
gtk="$head
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, GLib
"

if want buttons; then
  k=$(kwo_op buttons)
  t=$(ref "$tk
def f():
    top = tk.Frame(root)
    for r in range(100):
        row = tk.Frame(top)
        for i in range(100): tk.Button(row, text='b')
    top.destroy()
best(f)")
  g=$(ref "$gtk
def f():
    top = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for r in range(100):
        row = Gtk.Box(); top.add(row)
        for i in range(100): row.add(Gtk.Button(label='b'))
    top.destroy()
best(f)")
  line "10,000 buttons in 100 rows, unrealized" "$k" "$t" "$g"
fi

if want realize; then
  k=$(kwo_op realize)
  t=$(ref "$tk
def f():
    w = tk.Toplevel(root)
    for r in range(100):
        row = tk.Frame(w); row.pack()
        for i in range(100): tk.Button(row, text='b').pack(side='left')
    t0 = time.perf_counter(); w.update_idletasks(); d = time.perf_counter() - t0
    w.destroy(); return d
b = min(f() for _ in range(tries)); print(b)")
  g=$(ref "$gtk
def f():
    w = Gtk.Window(); top = Gtk.Box(orientation=Gtk.Orientation.VERTICAL); w.add(top)
    for r in range(100):
        row = Gtk.Box(); top.add(row)
        for i in range(100): row.add(Gtk.Button(label='b'))
    t0 = time.perf_counter(); w.realize(); w.show_all()
    while Gtk.events_pending(): Gtk.main_iteration()
    d = time.perf_counter() - t0
    w.destroy(); return d
b = min(f() for _ in range(tries)); print(b)")
  line "realizing them" "$k" "$t" "$g"
fi

if want events; then
  k=$(kwo_op events)
  t=$(ref "$tk
n = [0]
def h(e): n[0] += 1
root.bind('<<Count>>', h)
def f():
    n[0] = 0
    for i in range(100000): root.event_generate('<<Count>>', when='tail')
    root.update()
    assert n[0] == 100000
best(f)")
  g=$(ref "$gtk
b = Gtk.Button(); n = [0]
def h(w): n[0] += 1
b.connect('clicked', h)
def f():
    n[0] = 0
    for i in range(100000): GLib.idle_add(lambda: (b.clicked(), False)[1])
    while n[0] < 100000: GLib.MainContext.default().iteration(True)
best(f)")
  line "10^5 events to a counting handler" "$k" "$t" "$g"
fi

if want actions; then
  lib=$(dirname "$kwo")/../lib
  g++ -O2 -std=c++20 "$here/widgets_actions_bench.cpp" -I"$here/../core" -I"$here/../core/include" \
      -L"$lib" -lkwo -Wl,-rpath,"$(cd "$lib" && pwd)" -o "$work/widgets_actions_bench"
  k=$(cd "$work" && HOME="$work" "$work/widgets_actions_bench" 100000 "$tries" 2>/dev/null)
  t=$(ref "$tk
n = [0]
def h(): n[0] += 1
b = tk.Button(root, text='b', command=h)
def f():
    n[0] = 0
    for i in range(100000): b.invoke()
    assert n[0] == 100000
best(f)")
  g=$(ref "$gtk
b = Gtk.Button(label='b'); n = [0]
def h(w): n[0] += 1
b.connect('clicked', h)
def f():
    n[0] = 0
    for i in range(100000): b.clicked()
    assert n[0] == 100000
best(f)")
  line "10^5 clicks through the action entry" "$k" "$t" "$g"
fi

if want table; then
  k=$(kwo_op table)
  t=$(ref "$tk
import numpy as np
v = np.arange(1e6, dtype=np.float32).reshape(100000, 10)
def f():
    w = tk.Toplevel(root); tv = ttk.Treeview(w, columns=list(range(10)), show='headings'); tv.pack()
    for r in v: tv.insert('', 'end', values=[float(x) for x in r])
    w.update_idletasks(); w.destroy()
best(f)")
  g=$(ref "$gtk
import numpy as np
v = np.arange(1e6, dtype=np.float32).reshape(100000, 10)
def f():
    w = Gtk.Window(); s = Gtk.ListStore(*([float] * 10))
    for r in v: s.append([float(x) for x in r])
    tv = Gtk.TreeView(model=s)
    for c in range(10): tv.append_column(Gtk.TreeViewColumn(str(c), Gtk.CellRendererText(), text=c))
    sw = Gtk.ScrolledWindow(); sw.add(tv); w.add(sw); w.show_all()
    while Gtk.events_pending(): Gtk.main_iteration()
    w.destroy()
best(f)")
  line "10^6-cell FLOAT table made and shown" "$k" "$t" "$g"
fi

if want tableview; then
  printf '%-44s kwo %9.5f s\n' "one SET_TABLE_VIEW step of 200 (no reference)" "$(kwo_op tableview)"
fi

if want tree; then
  k=$(kwo_op tree)
  t=$(ref "$tk
def f():
    w = tk.Toplevel(root); tv = ttk.Treeview(w); tv.pack()
    for d in range(1000):
        p = tv.insert('', 'end', text='f', open=True)
        for i in range(100): tv.insert(p, 'end', text='n')
    w.update_idletasks(); w.destroy()
best(f)")
  g=$(ref "$gtk
def f():
    w = Gtk.Window(); s = Gtk.TreeStore(str)
    for d in range(1000):
        p = s.append(None, ['f'])
        for i in range(100): s.append(p, ['n'])
    tv = Gtk.TreeView(model=s); tv.append_column(Gtk.TreeViewColumn('n', Gtk.CellRendererText(), text=0))
    sw = Gtk.ScrolledWindow(); sw.add(tv); w.add(sw); w.show_all(); tv.expand_all()
    while Gtk.events_pending(): Gtk.main_iteration()
    w.destroy()
best(f)")
  line "10^5 tree nodes made and realized" "$k" "$t" "$g"
fi
