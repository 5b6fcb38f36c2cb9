/*
 * xdnd_drop - drop files or text onto an X window the way a file manager does.
 *
 * A tiny XDND drag source used by the end-to-end tests to drop pictures onto
 * Lumicrest running under Wine.
 *
 *   xdnd_drop [--display :N] [--timeout SEC] X Y FILE...
 *   xdnd_drop [--display :N] [--timeout SEC] --text "some text" X Y
 *
 * X Y are root-window coordinates.  Files go out as text/uri-list (file://
 * URIs of absolute paths); text goes out as UTF-8 plain text.
 *
 * Exit codes: 0 dropped and finished, 1 usage or X error, 2 no XdndAware
 * window under the point, 3 the target refused the drop, 4 timed out.
 *
 * Build: gcc -O2 -Wall -o xdnd_drop xdnd_drop.c -lX11
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#define MAX_TYPES 8

static Display *dpy;
static Atom a_aware, a_enter, a_position, a_status, a_drop, a_leave, a_finished;
static Atom a_selection, a_typelist, a_copy, a_targets;
static Atom types[MAX_TYPES];
static int ntypes;
static char *payload;
static size_t payload_len;

static void die(int code, const char *msg)
{
    fprintf(stderr, "xdnd_drop: %s\n", msg);
    exit(code);
}

static int on_xerror(Display *d, XErrorEvent *e)
{
    char buf[128];
    XGetErrorText(d, e->error_code, buf, sizeof buf);
    fprintf(stderr, "xdnd_drop: X error: %s (request %d)\n", buf, e->request_code);
    exit(1);
}

static double now(void)
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return tv.tv_sec + tv.tv_usec / 1e6;
}

/* Append to the growing payload buffer. */
static void put(const char *s, size_t n)
{
    payload = realloc(payload, payload_len + n + 1);
    if (!payload)
        die(1, "out of memory");
    memcpy(payload + payload_len, s, n);
    payload_len += n;
    payload[payload_len] = 0;
}

/* One file:// line: absolute path, every byte outside the unreserved set
 * (and '/') percent-encoded, so spaces and UTF-8 names survive. */
static void put_file_uri(const char *arg)
{
    char path[PATH_MAX * 2], esc[4];
    const unsigned char *p;

    if (!realpath(arg, path)) {
        if (arg[0] == '/')
            snprintf(path, sizeof path, "%s", arg);
        else {
            char cwd[PATH_MAX];
            if (!getcwd(cwd, sizeof cwd))
                die(1, "getcwd failed");
            snprintf(path, sizeof path, "%s/%s", cwd, arg);
        }
    }
    put("file://", 7);
    for (p = (const unsigned char *)path; *p; p++) {
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') ||
            (*p >= '0' && *p <= '9') || strchr("-._~/", *p))
            put((const char *)p, 1);
        else {
            snprintf(esc, sizeof esc, "%%%02X", *p);
            put(esc, 3);
        }
    }
    put("\r\n", 2);
}

/* XdndAware on w? Returns its version, or -1 when absent. */
static int dnd_version(Window w)
{
    Atom type;
    int fmt, ver = -1;
    unsigned long n, after;
    unsigned char *data = NULL;

    if (XGetWindowProperty(dpy, w, a_aware, 0, 1, False, AnyPropertyType, &type,
                           &fmt, &n, &after, &data) == Success && data && n == 1)
        ver = (int)*(unsigned long *)data;
    if (data)
        XFree(data);
    return ver;
}

static void send_msg(Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent ev;

    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, to, False, NoEventMask, &ev);
    XFlush(dpy);
}

static void serve(XSelectionRequestEvent *req)
{
    XEvent reply;
    Atom prop = req->property != None ? req->property : req->target;
    char *name = XGetAtomName(dpy, req->target);
    int i, ok = 0;

    if (req->target == a_targets) {
        Atom list[MAX_TYPES + 1];
        memcpy(list, types, ntypes * sizeof(Atom));
        list[ntypes] = a_targets;
        XChangeProperty(dpy, req->requestor, prop, XA_ATOM, 32, PropModeReplace,
                        (unsigned char *)list, ntypes + 1);
        ok = 1;
    }
    for (i = 0; i < ntypes && !ok; i++) {
        if (req->target != types[i])
            continue;
        XChangeProperty(dpy, req->requestor, prop, req->target, 8, PropModeReplace,
                        (unsigned char *)payload, (int)payload_len);
        ok = 1;
    }
    fprintf(stderr, "xdnd_drop: request for %s from 0x%lx: %s\n", name ? name : "?",
            req->requestor, ok ? "served" : "refused");
    if (name)
        XFree(name);

    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = req->requestor;
    reply.xselection.selection = req->selection;
    reply.xselection.target = req->target;
    reply.xselection.property = ok ? prop : None;
    reply.xselection.time = req->time;
    XSendEvent(dpy, req->requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

static void usage(void)
{
    fprintf(stderr, "usage: xdnd_drop [--display :N] [--timeout SEC] X Y FILE...\n"
                    "       xdnd_drop [--display :N] [--timeout SEC] --text TEXT X Y\n");
    exit(1);
}

int main(int argc, char **argv)
{
    const char *display = NULL, *text = NULL;
    double timeout = 10, deadline;
    int i, x, y, ver, dropped = 0;
    Window root, cur, child, target = None, src;
    XEvent ev;
    Time stamp;

    for (i = 1; i < argc && !strncmp(argv[i], "--", 2); i++) {
        if (i + 1 >= argc)
            usage();
        if (!strcmp(argv[i], "--display"))
            display = argv[++i];
        else if (!strcmp(argv[i], "--timeout"))
            timeout = atof(argv[++i]);
        else if (!strcmp(argv[i], "--text"))
            text = argv[++i];
        else
            usage();
    }
    if (argc - i < 2 || (text && argc - i != 2) || (!text && argc - i < 3) || timeout <= 0)
        usage();
    x = atoi(argv[i]);
    y = atoi(argv[i + 1]);

    if (!(dpy = XOpenDisplay(display)))
        die(1, "cannot open display");
    XSetErrorHandler(on_xerror);
    root = DefaultRootWindow(dpy);
    a_aware = XInternAtom(dpy, "XdndAware", False);
    a_enter = XInternAtom(dpy, "XdndEnter", False);
    a_position = XInternAtom(dpy, "XdndPosition", False);
    a_status = XInternAtom(dpy, "XdndStatus", False);
    a_drop = XInternAtom(dpy, "XdndDrop", False);
    a_leave = XInternAtom(dpy, "XdndLeave", False);
    a_finished = XInternAtom(dpy, "XdndFinished", False);
    a_selection = XInternAtom(dpy, "XdndSelection", False);
    a_typelist = XInternAtom(dpy, "XdndTypeList", False);
    a_copy = XInternAtom(dpy, "XdndActionCopy", False);
    a_targets = XInternAtom(dpy, "TARGETS", False);

    if (text) {
        types[ntypes++] = XInternAtom(dpy, "text/plain;charset=utf-8", False);
        types[ntypes++] = XInternAtom(dpy, "UTF8_STRING", False);
        types[ntypes++] = XInternAtom(dpy, "text/plain", False);
        put(text, strlen(text));
    } else {
        types[ntypes++] = XInternAtom(dpy, "text/uri-list", False);
        for (i += 2; i < argc; i++)
            put_file_uri(argv[i]);
    }

    /* Walk down from the root; the top-most window on the path that is
     * XdndAware is the one a file manager would talk to. */
    for (cur = root; ; cur = child) {
        int wx, wy;
        if (!XTranslateCoordinates(dpy, root, cur, x, y, &wx, &wy, &child) || child == None)
            break;
        if ((ver = dnd_version(child)) >= 0) {
            target = child;
            break;
        }
    }
    if (target == None) {
        fprintf(stderr, "xdnd_drop: no XdndAware window at %d,%d\n", x, y);
        return 2;
    }
    if (ver > 5)
        ver = 5;
    fprintf(stderr, "xdnd_drop: target 0x%lx, protocol version %d\n", target, ver);

    /* Move the real pointer there too, so Wine's idea of it matches. */
    XWarpPointer(dpy, None, root, 0, 0, 0, 0, x, y);

    src = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
    if (ntypes > 3)
        XChangeProperty(dpy, src, a_typelist, XA_ATOM, 32, PropModeReplace,
                        (unsigned char *)types, ntypes);

    /* Selection ownership wants a real server time, not CurrentTime: touch
     * a property and take the time from the notify. */
    XSelectInput(dpy, src, PropertyChangeMask);
    XChangeProperty(dpy, src, a_selection, XA_STRING, 8, PropModeAppend, NULL, 0);
    XWindowEvent(dpy, src, PropertyChangeMask, &ev);
    stamp = ev.xproperty.time;
    XSetSelectionOwner(dpy, a_selection, src, stamp);
    if (XGetSelectionOwner(dpy, a_selection) != src)
        die(1, "could not own XdndSelection");

    send_msg(target, a_enter, src, ((long)ver << 24) | (ntypes > 3),
             types[0], ntypes > 1 ? types[1] : None, ntypes > 2 ? types[2] : None);
    send_msg(target, a_position, src, 0, ((long)x << 16) | (y & 0xffff), stamp, a_copy);

    /* Wine asks for the data before it answers the position, so serve it
     * while waiting; after the drop keep serving until XdndFinished. */
    deadline = now() + timeout;
    for (;;) {
        while (XPending(dpy)) {
            XNextEvent(dpy, &ev);
            if (ev.type == SelectionRequest && ev.xselectionrequest.selection == a_selection) {
                serve(&ev.xselectionrequest);
            } else if (ev.type == ClientMessage && ev.xclient.message_type == a_status) {
                int accepted = ev.xclient.data.l[1] & 1;
                fprintf(stderr, "xdnd_drop: status accept=%d\n", accepted);
                if (dropped)
                    continue; /* some targets repeat the status; drop only once */
                if (!accepted) {
                    send_msg(target, a_leave, src, 0, 0, 0, 0);
                    fprintf(stderr, "xdnd_drop: refused\n");
                    return 3;
                }
                send_msg(target, a_drop, src, 0, stamp, 0, 0);
                dropped = 1;
                fprintf(stderr, "xdnd_drop: drop sent\n");
            } else if (ev.type == ClientMessage && ev.xclient.message_type == a_finished) {
                fprintf(stderr, "xdnd_drop: finished (accept=%ld)\n", ev.xclient.data.l[1] & 1);
                return 0;
            }
        }

        double left = deadline - now();
        if (left <= 0)
            break;
        fd_set fds;
        struct timeval tv = { (long)left, (long)((left - (long)left) * 1e6) };
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(dpy), &fds);
        select(ConnectionNumber(dpy) + 1, &fds, NULL, NULL, &tv);
    }

    if (!dropped)
        send_msg(target, a_leave, src, 0, 0, 0, 0);
    fprintf(stderr, "xdnd_drop: timed out after %g s waiting for %s\n", timeout,
            dropped ? "XdndFinished" : "XdndStatus");
    return 4;
}
