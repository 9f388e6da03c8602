/* A small XDND source for the drop-target test: offers three file names and
 * a text (mode "files") or only an image type (mode "image") to the window
 * given, honouring its XdndProxy, and serves the data at the drop.
 * Exit 0: the target behaved as expected for the mode. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static Display *d;
static Atom a_sel, a_enter, a_pos, a_status, a_drop, a_finished, a_leave, a_copy, a_uri, a_utf8, a_png, a_proxy;

/* Each XDND message carries the source window in l[0], so l1 to l4 land in l[1] to l[4]. The event
   goes to `to`, while xclient.window still names `target`: a proxy can tell which window is meant. */
static void send(Window to, Window target, Atom type, long l1, long l2, long l3, long l4, Window own) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)own;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, to, False, NoEventMask, &e);
  XFlush(d);
}

/* Covers an escaped space, a localhost host part, a comment line to skip and a UTF-8 name in
   escapes (%C3%A9 is one letter). */
static const char kFiles[] = "file:///tmp/drop%20one.txt\r\nfile://localhost/tmp/two.dat\r\n# a comment\r\n"
                             "file:///tmp/%C3%A9t%C3%A9.csv\r\n";
static const char kText[] = "dropped text \xc3\xa9";

/* Answers one conversion request: the data goes into the requestor's property first, then the
   SelectionNotify tells it to read. Any type but the two texts, image/png included, is refused
   with property None. */
static void serve(XSelectionRequestEvent *r) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = r->requestor;
  reply.xselection.selection = r->selection;
  reply.xselection.target = r->target;
  reply.xselection.time = r->time;
  reply.xselection.property = r->property;
  const char *data = r->target == a_uri ? kFiles : r->target == a_utf8 ? kText : NULL;
  if (data)
    XChangeProperty(d, r->requestor, r->property, r->target, 8, PropModeReplace, (const unsigned char *)data,
                    (int)strlen(data));
  else
    reply.xselection.property = None;
  XSendEvent(d, r->requestor, False, NoEventMask, &reply);
  XFlush(d);
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  alarm(120); /* a target that never answers */
  d = XOpenDisplay(NULL);
  if (!d) return 2;
  /* Base 0 takes the window id in decimal or as 0x hex. */
  Window target = (Window)strtoul(argv[1], NULL, 0);
  int image = strcmp(argv[2], "image") == 0;
  a_sel = XInternAtom(d, "XdndSelection", False);
  a_enter = XInternAtom(d, "XdndEnter", False);
  a_pos = XInternAtom(d, "XdndPosition", False);
  a_status = XInternAtom(d, "XdndStatus", False);
  a_drop = XInternAtom(d, "XdndDrop", False);
  a_finished = XInternAtom(d, "XdndFinished", False);
  a_leave = XInternAtom(d, "XdndLeave", False);
  a_copy = XInternAtom(d, "XdndActionCopy", False);
  a_uri = XInternAtom(d, "text/uri-list", False);
  a_utf8 = XInternAtom(d, "UTF8_STRING", False);
  a_png = XInternAtom(d, "image/png", False);
  a_proxy = XInternAtom(d, "XdndProxy", False);
  Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  /* Owned before the enter message, so the target can ask for data from then on. */
  XSetSelectionOwner(d, a_sel, own, CurrentTime);
  Window to = target;
  Atom type;
  int format;
  unsigned long n, left;
  unsigned char *prop = NULL;
  /* Xlib hands back format 32 items as longs, so one item reads directly as a Window. Without the
     property, `to` stays the target itself. */
  if (XGetWindowProperty(d, target, a_proxy, 0, 1, False, XA_WINDOW, &type, &format, &n, &left, &prop) == Success &&
      prop && n == 1) {
    to = *(Window *)prop;
  }
  if (prop) XFree(prop);
  /* The top byte of l[1] is the protocol version, 5; bit 0 stays clear because at most three types
     fit in l[2] to l[4]. */
  if (image) send(to, target, a_enter, 5L << 24, (long)a_png, 0, 0, own);
  else send(to, target, a_enter, 5L << 24, (long)a_uri, (long)a_utf8, 0, own);
  /* Root coordinates packed as x << 16 | y: here x 60, y 70. */
  send(to, target, a_pos, 0, (60L << 16) | 70L, CurrentTime, (long)a_copy, own);
  int accepted = -1, finished = 0, dropped = 0;
  while (!finished) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == SelectionRequest) {
      serve(&e.xselectionrequest);
    } else if (e.type == ClientMessage && e.xclient.message_type == a_status) {
      accepted = (e.xclient.data.l[1] & 1) != 0;
      if (image) {
        send(to, target, a_leave, 0, 0, 0, 0, own);
        /* The leave must reach the server before the exit closes the connection. */
        XSync(d, False);
        return accepted ? 3 : 0;
      }
      /* A target may send more than one status; only the first leads to a drop. */
      if (!dropped) {
        if (!accepted) return 4;
        send(to, target, a_drop, 0, CurrentTime, 0, 0, own);
        dropped = 1;
      }
    } else if (e.type == ClientMessage && e.xclient.message_type == a_finished) {
      finished = 1;
      /* Bit 0 tells that the drop succeeded, l[2] the action taken; each failure has its own exit
         code. */
      if (!(e.xclient.data.l[1] & 1)) return 5;
      if ((Atom)e.xclient.data.l[2] != a_copy) return 6;
    }
  }
  return 0;
}
