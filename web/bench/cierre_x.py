# The exit benchmark's clock on the display server: for each line "<how> <window> <pid>" read on
# stdin ("boton": the close button, WM_DELETE_WINDOW as a window manager sends it; else a
# signal's name) it asks the program to end and prints "oculta=<ms> salida=<ms>": from the
# request until the window left the screen (unmapped or destroyed) and until the process was
# gone (-1: not within 20 s). Connected before the first request, so no start of its own is timed.
import ctypes, os, select, signal, sys, time

x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]


class Mensaje(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]


class Cualquiera(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('event', ctypes.c_ulong), ('window', ctypes.c_ulong)]


class Evento(ctypes.Union):
    _fields_ = [('xclient', Mensaje), ('xany', Cualquiera), ('relleno', ctypes.c_long * 24)]


x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Evento)]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Evento)]
x.XPending.argtypes = [ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]
x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
# A window gone under us must not end the clock.
SIN_ERRORES = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x.XSetErrorHandler(ctypes.cast(SIN_ERRORES, ctypes.c_void_p))

d = x.XOpenDisplay(None)
if not d:
    sys.exit('no display')
PROTOCOLOS = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
BORRAR = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
ESTRUCTURA = 1 << 17  # StructureNotifyMask
DESTROY, UNMAP, CLIENT = 17, 18, 33


def vivo(pid):
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().rsplit(') ', 1)[1][0] != 'Z'
    except OSError:
        return False


def vaciar():
    e = Evento()
    while x.XPending(d):
        x.XNextEvent(d, ctypes.byref(e))


for linea in sys.stdin:
    como, ventana, pid = linea.split()
    ventana, pid = int(ventana), int(pid)
    x.XSelectInput(d, ventana, ESTRUCTURA)
    x.XSync(d, 0)
    vaciar()
    t0 = time.monotonic()
    if como == 'boton':
        e = Evento()
        e.xclient.type = CLIENT
        e.xclient.window = ventana
        e.xclient.message_type = PROTOCOLOS
        e.xclient.format = 32
        e.xclient.data[0] = BORRAR
        x.XSendEvent(d, ventana, 0, 0, ctypes.byref(e))
        x.XFlush(d)
    else:
        os.kill(pid, getattr(signal, como))
    oculta = salida = None
    while (oculta is None or salida is None) and time.monotonic() - t0 < 20:
        e = Evento()
        while x.XPending(d):
            x.XNextEvent(d, ctypes.byref(e))
            if oculta is None and e.xany.window == ventana and e.xany.type in (DESTROY, UNMAP):
                oculta = time.monotonic() - t0
        if salida is None and not vivo(pid):
            salida = time.monotonic() - t0
        select.select([x.XConnectionNumber(d)], [], [], 0.002)
    ms = lambda t: -1 if t is None else round(t * 1000)
    print(f'oculta={ms(oculta)} salida={ms(salida)}', flush=True)
