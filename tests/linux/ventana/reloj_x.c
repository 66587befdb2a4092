// The window benchmarks' clock on the display server: what the server received as input and
// when it drew on the screen, each with the server's own time, so a figure can run from the
// input as the server got it to the pixels on screen. Lines on standard output:
//   reloj <server ms> <epoch ms sent> <epoch ms answered>   a round trip that ties the server's
//                                                           clock to the epoch (at start, then
//                                                           every second)
//   entrada boton|tecla <server ms> <button or key code>    a press (raw input: every press the
//                                                           server took, xdotool's included)
//   dano <server ms> <window> <x> <y> <width> <height>      a drawing into a top-level window
//                                                           (in its own coordinates): what the
//                                                           screen shows of it from then on
// Runs until it is ended or the display goes away.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <time.h>

// A window may be gone before its damage is asked for.
static int sin_errores(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static double ahora_epoca(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "reloj_x: no display\n");
    return 1;
  }
  int dano_evento, dano_error, xi_opcode, xi_evento, xi_error;
  if (!XDamageQueryExtension(d, &dano_evento, &dano_error) ||
      !XQueryExtension(d, "XInputExtension", &xi_opcode, &xi_evento, &xi_error)) {
    fprintf(stderr, "reloj_x: the server lacks DAMAGE or XInputExtension\n");
    return 1;
  }
  int mayor = 2, menor = 2;
  if (XIQueryVersion(d, &mayor, &menor) != Success) {
    fprintf(stderr, "reloj_x: no XInput 2\n");
    return 1;
  }
  XSetErrorHandler(sin_errores);
  Window raiz = DefaultRootWindow(d);
  // The root's damage holds none of its children's drawing: each top-level window gets its own,
  // those there now and every one made later.
  XSelectInput(d, raiz, SubstructureNotifyMask);
  Window r, padre, *hijos = NULL;
  unsigned int n = 0;
  if (XQueryTree(d, raiz, &r, &padre, &hijos, &n)) {
    for (unsigned int i = 0; i < n; i++) XDamageCreate(d, hijos[i], XDamageReportRawRectangles);
    XFree(hijos);
  }

  unsigned char mascara[XIMaskLen(XI_LASTEVENT)] = {0};
  XISetMask(mascara, XI_RawKeyPress);
  XISetMask(mascara, XI_RawButtonPress);
  XIEventMask m = {XIAllMasterDevices, sizeof mascara, mascara};
  XISelectEvents(d, raiz, &m, 1);

  // A window of our own whose property changes come back stamped with the server's time.
  Window propia = XCreateSimpleWindow(d, raiz, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, propia, PropertyChangeMask);
  Atom atomo = XInternAtom(d, "SKIRO_RELOJ", False);
  double pedido = 0;
  int esperando = 0;
  double proximo = 0;

  int fd = ConnectionNumber(d);
  for (;;) {
    double t = ahora_epoca();
    if (!esperando && t >= proximo) {
      pedido = ahora_epoca();
      XChangeProperty(d, propia, atomo, XA_STRING, 8, PropModeReplace, (const unsigned char*)"", 0);
      esperando = 1;
      proximo = t + 1000;
    }
    XFlush(d);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == CreateNotify && e.xcreatewindow.parent == raiz) {
        XDamageCreate(d, e.xcreatewindow.window, XDamageReportRawRectangles);
      } else if (e.type == PropertyNotify && e.xproperty.window == propia) {
        printf("reloj %lu %.3f %.3f\n", (unsigned long)e.xproperty.time, pedido, ahora_epoca());
        esperando = 0;
      } else if (e.type == dano_evento + XDamageNotify) {
        XDamageNotifyEvent* n = (XDamageNotifyEvent*)&e;
        printf("dano %lu %lu %d %d %d %d\n", (unsigned long)n->timestamp, (unsigned long)n->drawable, n->area.x,
               n->area.y, n->area.width, n->area.height);
      } else if (e.type == GenericEvent && e.xcookie.extension == xi_opcode && XGetEventData(d, &e.xcookie)) {
        XIRawEvent* c = e.xcookie.data;
        if (c->evtype == XI_RawButtonPress || c->evtype == XI_RawKeyPress)
          printf("entrada %s %lu %d\n", c->evtype == XI_RawButtonPress ? "boton" : "tecla", (unsigned long)c->time,
                 c->detail);
        XFreeEventData(d, &e.xcookie);
      }
    }
    fflush(stdout);
    struct pollfd p = {fd, POLLIN, 0};
    int espera = (int)(proximo - ahora_epoca());
    if (esperando || espera < 0) espera = 50;
    if (poll(&p, 1, espera) < 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) break;
  }
  XCloseDisplay(d);
  return 0;
}
