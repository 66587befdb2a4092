#!/usr/bin/env python3
"""Loopback HTTPS server for the native tests.

It makes a throw-away CA and a leaf for IP:127.0.0.1 and IP:127.0.0.2 in the folder given as the
first argument, listens on 127.0.0.1:<port> and 127.0.0.2:<port> (the same port), and prints one
line "LISTO <port> <ca.pem>" when it is ready. It ends when its standard input closes.

Each request is scripted by its query string, so a test only has to build the URL:
  estado=N        status of the final answer (default 200)
  archivo=RUTA    body: the bytes of this file (default: empty body)
  extra=N         N more bytes (0x5a) after the file's bytes
  limite=N        send only the first N bytes of the body
  sin_largo=1     no Content-Length; the body ends with a clean TLS close
  cortar=N        announce the full length, send N bytes, then drop the connection
  pausa=N         after N bytes, stop sending for `espera` seconds (default 30), then drop
  redir=K         answer 302 K times before the final answer
  redir_host=H    host of the redirects (default the one asked)
  redir_esquema=S scheme of the redirects (default https)
  cabecera=K:V    one extra header on the final answer
Control: GET /_cuenta gives the number of scripted requests so far; /_cuenta?reiniciar=1 also
resets it. /_peticiones gives one line per scripted request: method, path and query.
"""
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

cerrojo = threading.Lock()
peticiones = []


def crear_certificados(carpeta):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ca_key, ca_pem = os.path.join(carpeta, "ca.key"), os.path.join(carpeta, "ca.pem")
    key, csr, pem = (os.path.join(carpeta, n) for n in ("hoja.key", "hoja.csr", "hoja.pem"))
    ext = os.path.join(carpeta, "hoja.ext")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Prueba loopback CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,IP:127.0.0.2\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
            "-out", pem, "-days", "2", "-extfile", ext)
    return ca_pem, pem, key


class Manejador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # one request per connection; a missing length means "until close"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/_cuenta":
            with cerrojo:
                n = len(peticiones)
                if q.get("reiniciar"):
                    peticiones.clear()
            return self.texto(str(n))
        if url.path == "/_peticiones":
            with cerrojo:
                return self.texto("".join(p + "\n" for p in peticiones))
        with cerrojo:
            peticiones.append(f"GET {self.path}")
        self.guion(url, q)

    def texto(self, t):
        cuerpo = t.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)

    def guion(self, url, q):
        redir = int(q.get("redir", "0"))
        if redir > 0:
            q2 = dict(q, redir=str(redir - 1))
            host = q.get("redir_host") or self.headers.get("Host", "127.0.0.1").rsplit(":", 1)[0]
            esquema = q.get("redir_esquema", "https")
            destino = f"{esquema}://{host}:{self.server.server_address[1]}{url.path}?{urllib.parse.urlencode(q2)}"
            self.send_response(302)
            self.send_header("Location", destino)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        cuerpo = b""
        if "archivo" in q:
            with open(q["archivo"], "rb") as f:
                cuerpo = f.read()
        cuerpo += b"\x5a" * int(q.get("extra", "0"))
        if "limite" in q:
            cuerpo = cuerpo[: int(q["limite"])]
        self.send_response(int(q.get("estado", "200")))
        if "cabecera" in q:
            k, v = q["cabecera"].split(":", 1)
            self.send_header(k, v)
        if not q.get("sin_largo"):
            self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        if "cortar" in q:
            self.enviar(cuerpo[: int(q["cortar"])])
            return self.soltar()
        if "pausa" in q:
            n = int(q["pausa"])
            self.enviar(cuerpo[:n])
            time.sleep(float(q.get("espera", "30")))
            return self.soltar()
        self.enviar(cuerpo)
        self.wfile.flush()
        try:
            self.connection.unwrap()  # clean TLS close: the body ends here
        except (OSError, ssl.SSLError):
            pass

    def enviar(self, datos):
        try:
            for i in range(0, len(datos), 1 << 16):
                self.wfile.write(datos[i:i + (1 << 16)])
            self.wfile.flush()
        except (OSError, ssl.SSLError):
            pass

    def soltar(self):
        # Drop the TCP connection without a TLS close: the client sees a cut transfer.
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.close_connection = True


class Servidor(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, direccion, contexto):
        super().__init__(direccion, Manejador)
        self.socket = contexto.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        pass


def main():
    carpeta = sys.argv[1]
    os.makedirs(carpeta, exist_ok=True)
    ca, pem, key = crear_certificados(carpeta)
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(pem, key)
    uno = Servidor(("127.0.0.1", 0), contexto)
    puerto = uno.server_address[1]
    servidores = [uno]
    try:
        servidores.append(Servidor(("127.0.0.2", puerto), contexto))
    except OSError:
        pass  # 127.0.0.2 unavailable: tests that need it will see it fail
    for s in servidores:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print(f"LISTO {puerto} {ca}", flush=True)
    sys.stdin.read()  # the test's end closes the pipe
    os._exit(0)


if __name__ == "__main__":
    main()
