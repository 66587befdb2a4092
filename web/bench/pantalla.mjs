// What the display server saw, for the window benchmarks: every press it received and every
// drawing it did on the screen, read from the build's reloj_x with the server's own times and
// turned into epoch milliseconds (the page's marks are epoch milliseconds too). A figure then
// runs from the press as the server got it to the first drawing over the place where the
// change shows that came after the page began the frame showing it (a drawing before that
// frame's start belongs to an earlier frame).
import { spawn } from 'node:child_process';
import { pausa } from '../e2e/programa.mjs';

// Of the server-to-epoch round trips, the tightest of the last few gives the offset.
const RONDAS = 8;

export class Pantalla {
  constructor(binario) {
    this.proceso = spawn(binario, [], { stdio: ['ignore', 'pipe', 'inherit'] });
    this.entradas = [];
    this.danos = [];
    this.rondas = [];
    let resto = '';
    this.proceso.stdout.on('data', (b) => {
      resto += b.toString();
      const lineas = resto.split('\n');
      resto = lineas.pop();
      for (const l of lineas) this.linea(l);
    });
  }

  linea(l) {
    const p = l.split(' ');
    if (p[0] === 'reloj') {
      const [servidor, ida, vuelta] = p.slice(1).map(Number);
      this.rondas.push({ desfase: (ida + vuelta) / 2 - servidor, ancho: vuelta - ida });
      if (this.rondas.length > RONDAS) this.rondas.shift();
      return;
    }
    if (!this.rondas.length) return;
    if (p[0] === 'entrada') this.entradas.push({ tipo: p[1], t: this.epoca(Number(p[2])), detalle: Number(p[3]) });
    else if (p[0] === 'dano') {
      const [servidor, ventana, x, y, ancho, alto] = p.slice(1).map(Number);
      this.danos.push({ t: this.epoca(servidor), ventana, x, y, ancho, alto });
      if (this.danos.length > 200_000) this.danos.splice(0, 100_000);
    }
  }

  // Server milliseconds as epoch milliseconds.
  epoca(servidor) {
    const mejor = this.rondas.reduce((a, b) => (b.ancho < a.ancho ? b : a));
    return servidor + mejor.desfase;
  }

  // The offset's uncertainty now (half the tightest round trip), to print beside the figures.
  incertidumbre() {
    return this.rondas.length ? Math.min(...this.rondas.map((x) => x.ancho)) / 2 : Infinity;
  }

  async lista() {
    const fin = Date.now() + 10_000;
    while (!this.rondas.length) {
      if (Date.now() > fin || this.proceso.exitCode !== null) throw new Error('reloj_x gave no time');
      await pausa(20);
    }
  }

  // The first press of `tipo` ("boton" or "tecla") the server took at or after epoch `desde`.
  entradaTras(desde, tipo = 'boton') {
    return this.entradas.find((e) => e.tipo === tipo && e.t >= desde - 1) ?? null;
  }

  // The first drawing into window `ventana` (its X id) at or after epoch `desde` that covers
  // part of `rect` (x, y, ancho, alto in the window's coordinates: the page's, as the window has
  // nothing but the web view); waits up to `ms` for it.
  async pixelesTras(desde, ventana, rect, ms = 5000) {
    if (!rect) return null;
    const id = Number(ventana);
    const fin = Date.now() + ms;
    for (;;) {
      const d = this.danos.find((x) => x.t >= desde && x.ventana === id && cruzan(x, rect));
      if (d) return d;
      if (Date.now() > fin) return null;
      await pausa(20);
    }
  }

  cerrar() {
    this.proceso.kill('SIGTERM');
  }
}

const cruzan = (a, b) => a.x < b.x + b.ancho && b.x < a.x + a.ancho && a.y < b.y + b.alto && b.y < a.y + a.alto;
