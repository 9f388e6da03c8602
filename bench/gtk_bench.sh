#!/usr/bin/env bash
# Times widgets on a display: the core with its GTK presenter under an Xvfb
# of the script's own, from the statement to the first frame drawn, beside
# GTK 3 through PyGObject (python3-gi, python3-gi-cairo) and Tk 8.6
# (python3-tk) doing the same work under the same server. The kwo figures
# come from bench/gtk_bench.cpp, a small program linking libkwo and GTK,
# built here against the libkwo beside the kwo given. Best of $tries runs.
# Usage: bench/gtk_bench.sh [path/to/kwo [name ...]]
#   names: buttons onebase clicks table tablepage tablejump smalltable treejump draw win
prefix=gtk
. "$(dirname "$0")/lib.sh"

work=$tmp
exec 8>"$work/displayfd"
Xvfb -displayfd 8 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 8>&-
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/displayfd") NO_AT_BRIDGE=1 GDK_BACKEND=x11
unset WAYLAND_DISPLAY

lib=$(dirname "$kwo")/../lib
g++ -O2 -std=c++20 "$here/gtk_bench.cpp" -I"$here/../core" -I"$here/../core/include" \
    $(pkg-config --cflags --libs gtk+-3.0) -L"$lib" -lkwo -Wl,-rpath,"$(cd "$lib" && pwd)" \
    -o "$work/gtk_bench"
# The program links libkwo itself: its resources are those of the kwo given.
kwo_dir=$(cd "$(dirname "$kwo")/.." && pwd)
kb() { (cd "$work" && HOME="$work" KWO_DIR="$kwo_dir" "$work/gtk_bench" "$1" "$tries" 2>/dev/null) || echo nan; }

ref() {  # python code printing seconds
  PYTHONWARNINGS=ignore $py - "$tries" <<<"$1" 2>/dev/null || echo nan
}
line() {  # label kwo_seconds tk_seconds gtk_seconds
  local tr gr
  tr=$(calc "$3 / $2" 2>/dev/null || echo nan)
  gr=$(calc "$4 / $2" 2>/dev/null || echo nan)
  printf '%-46s kwo %10.6f s   Tk %10.6f s (%6.2fx)   GTK %10.6f s (%6.2fx)\n' "$1" "$2" "$3" "$tr" "$4" "$gr"
}
want() { [[ "$only" == "  " || "$only" == *" $1 "* ]]; }

head='import sys, time
tries = int(sys.argv[1])
def best(f):
    b = float("inf")
    for _ in range(tries):
        r = f()
        b = min(b, r)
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
import cairo
ctx = GLib.MainContext.default()
def until_drawn(win):
    drawn = [0]
    h = win.connect_after('draw', lambda *a: drawn.__setitem__(0, 1))
    while not drawn[0]: ctx.iteration(True)
    win.disconnect(h)
"

if want buttons; then
  k=$(kb buttons)
  t=$(ref "$tk
def f():
    t0 = time.perf_counter()
    w = tk.Toplevel(root)
    for r in range(100):
        row = tk.Frame(w); row.pack()
        for i in range(100): tk.Button(row, text='b').pack(side='left')
    root.update()
    t = time.perf_counter() - t0
    w.destroy(); root.update()
    return t
best(f)")
  g=$(ref "$gtk
def f():
    t0 = time.perf_counter()
    w = Gtk.Window(); box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL); w.add(box)
    for r in range(100):
        fx = Gtk.Fixed(); box.add(fx)
        for i in range(100): fx.put(Gtk.Button(label='b'), i * 20, 0)
    w.show_all(); until_drawn(w)
    t = time.perf_counter() - t0
    w.destroy()
    while ctx.iteration(False): pass
    return t
best(f)")
  line "10,000 buttons in 100 row bases, until drawn" "$k" "$t" "$g"
fi

if want onebase; then
  k=$(kb onebase)
  line "10,000 buttons in one row base, until drawn" "$k" nan nan
fi

if want clicks; then
  k=$(kb clicks)
  # Tk has no idle queue that keeps up with 10^5 callbacks (minutes): no reference.
  t=nan
  g=$(ref "$gtk
n = [0]
def h(*a): n[0] += 1
w = Gtk.Window(); b = Gtk.Button(label='b'); b.connect('clicked', h); w.add(b); w.show_all(); until_drawn(w)
def click():
    b.clicked(); return False
def f():
    n[0] = 0
    t0 = time.perf_counter()
    for i in range(100000): GLib.idle_add(click)
    while n[0] < 100000: ctx.iteration(True)
    return time.perf_counter() - t0
best(f)")
  line "10^5 clicks through the screen to a handler" "$k" "$t" "$g"
fi

# The table and tree references: 10^6 cells as 10^5 rows of 10.
tkview="
def make_table():
    tv = ttk.Treeview(root, columns=[str(c) for c in range(10)], show='headings', height=20)
    for r in range(100000): tv.insert('', 'end', values=[float(r * 10 + c) for c in range(10)])
    tv.pack(); root.update()
    return tv
"
gtkview="
def make_table():
    st = Gtk.ListStore(*([float] * 10))
    for r in range(100000): st.append([float(r * 10 + c) for c in range(10)])
    tv = Gtk.TreeView(model=st)
    for c in range(10): tv.append_column(Gtk.TreeViewColumn(str(c), Gtk.CellRendererText(), text=c))
    sw = Gtk.ScrolledWindow(); sw.add(tv); sw.set_size_request(600, 400)
    w = Gtk.Window(); w.add(sw); w.show_all(); until_drawn(w)
    return w, tv
# The window painted at once into an image (the frame clock's wait is not timed).
def painter(w):
    out = cairo.ImageSurface(cairo.FORMAT_RGB24, w.get_allocated_width(), w.get_allocated_height())
    cr = cairo.Context(out)
    def paint():
        while ctx.iteration(False): pass
        w.check_resize(); w.draw(cr)
    return paint
"
if want table; then
  k=$(kb table)
  t=$(ref "$tk$tkview
def f():
    t0 = time.perf_counter(); tv = make_table(); t = time.perf_counter() - t0
    tv.destroy(); root.update(); return t
best(f)")
  g=$(ref "$gtk$gtkview
def f():
    t0 = time.perf_counter(); w, tv = make_table(); t = time.perf_counter() - t0
    w.destroy(); return t
best(f)")
  line "a 1000 x 1000 table shown, first frame" "$k" "$t" "$g"
fi

if want tablepage; then
  k=$(kb tablepage)
  t=$(ref "$tk$tkview
tv = make_table()
def f():
    t0 = time.perf_counter()
    for i in range(50): tv.yview_scroll(1, 'pages'); root.update()
    return (time.perf_counter() - t0) / 50
best(f)")
  g=$(ref "$gtk$gtkview
w, tv = make_table(); paint = painter(w)
def f():
    t0 = time.perf_counter()
    for i in range(1, 51):
        tv.scroll_to_cell(Gtk.TreePath(i * 20 % 99000), None, True, 0, 0); paint()
    return (time.perf_counter() - t0) / 50
best(f)")
  line "a page down of that table, drawn" "$k" "$t" "$g"
fi

if want tablejump; then
  k=$(kb tablejump)
  t=$(ref "$tk$tkview
tv = make_table()
kids = tv.get_children()
def f():
    t0 = time.perf_counter()
    for i in range(1, 51): tv.see(kids[i * 33700 % 99000]); root.update()
    return (time.perf_counter() - t0) / 50
best(f)")
  g=$(ref "$gtk$gtkview
w, tv = make_table(); paint = painter(w)
def f():
    t0 = time.perf_counter()
    for i in range(1, 51):
        tv.scroll_to_cell(Gtk.TreePath(i * 33700 % 99000), None, True, 0, 0); paint()
    return (time.perf_counter() - t0) / 50
best(f)")
  line "a jump to a far place of that table, drawn" "$k" "$t" "$g"
fi

if want smalltable; then
  k=$(kb smalltable)
  line "a 10 x 30 table's view moved, drawn" "$k" nan nan
fi

if want treejump; then
  k=$(kb treejump)
  t=$(ref "$tk
tv = ttk.Treeview(root, height=20); tv.pack()
leaves = []
for f in range(1000):
    d = tv.insert('', 'end', text='folder %d' % f, open=True)
    for i in range(100): leaves.append(tv.insert(d, 'end', text='leaf %d' % i))
root.update()
def f():
    t0 = time.perf_counter()
    for i in range(1, 51): tv.see(leaves[(i * 337) % 1000 * 100]); root.update()
    return (time.perf_counter() - t0) / 50
best(f)")
  g=$(ref "$gtk
st = Gtk.TreeStore(str)
for f in range(1000):
    d = st.append(None, ['folder %d' % f])
    for i in range(100): st.append(d, ['leaf %d' % i])
tv = Gtk.TreeView(model=st); tv.append_column(Gtk.TreeViewColumn('t', Gtk.CellRendererText(), text=0))
tv.expand_all()
sw = Gtk.ScrolledWindow(); sw.add(tv); sw.set_size_request(300, 400)
w = Gtk.Window(); w.add(sw); w.show_all(); until_drawn(w)
out = cairo.ImageSurface(cairo.FORMAT_RGB24, w.get_allocated_width(), w.get_allocated_height()); cr = cairo.Context(out)
def f():
    t0 = time.perf_counter()
    for i in range(1, 51):
        tv.scroll_to_cell(Gtk.TreePath([(i * 337) % 1000, 0]), None, True, 0, 0)
        while ctx.iteration(False): pass
        w.check_resize(); w.draw(cr)
    return (time.perf_counter() - t0) / 50
best(f)")
  line "a jump in a tree of 10^5 nodes, drawn" "$k" "$t" "$g"
fi

paintref="$gtk
import array
data = array.array('I', [(i * 2654435761) & 0xffffff for i in range(1024 * 768)])
surf = cairo.ImageSurface.create_for_data(memoryview(data).cast('B'), cairo.FORMAT_RGB24, 1024, 768, 4096)
def paint(area, cr):
    cr.set_source_rgb(0, 0, 0); cr.paint()
    cr.set_source_surface(surf, 0, 0); cr.get_source().set_filter(cairo.FILTER_NEAREST); cr.paint()
    return True
area = Gtk.DrawingArea(); area.set_size_request(1024, 768); area.connect('draw', paint)
w = Gtk.Window(); w.add(area); w.show_all(); until_drawn(w)
out = cairo.ImageSurface(cairo.FORMAT_RGB24, 1024, 768); cr = cairo.Context(out)
def f():
    t0 = time.perf_counter()
    for i in range(200): area.draw(cr)
    return (time.perf_counter() - t0) / 200
best(f)"
if want draw; then
  k=$(kb draw)
  g=$(ref "$paintref")
  line "a 1024 x 768 draw widget's full repaint" "$k" nan "$g"
fi
if want win; then
  k=$(kb win)
  g=$(ref "$paintref")
  line "a 1024 x 768 graphics window's full repaint" "$k" nan "$g"
fi
