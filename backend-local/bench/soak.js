// What the access rules cost: the 20-client soak on an instance without the rules and on one with
// them, interleaved in one run (the order flips every round, so a drift of the machine's load
// weighs on both alike); medians of insert-to-delivery latency, their ratio, and the load average
// beside them, since on a shared machine the figures mean little without it.
import os from 'node:os';
import { instancia } from '../pruebas/ayuda.js';
import { sembrarSoak, correrSoak, CLIENTES } from '../pruebas/soak-escenario.js';

const RONDAS = Number(process.env.SKIRO_BENCH_RONDAS ?? 5);
const mediana = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const carga = () =>
  os
    .loadavg()
    .map((x) => x.toFixed(2))
    .join(' ');

// The machine's load (1 min) while the rounds ran: above half the cores the ratio compares
// nothing (BENCH_RAZONES=1 prints it plainly all the same).
const cargas = [];
const nucleos = os.availableParallelism();

const casos = {
  sin: { reglas: false, medianas: [], p95: [], duraciones: [] },
  con: { reglas: true, medianas: [], p95: [], duraciones: [] },
};
for (const caso of Object.values(casos)) {
  caso.inst = await instancia({ demo: false, reglas: caso.reglas });
  caso.sembrado = await sembrarSoak(caso.inst);
}
const cargaInicial = carga();
const cocientes = [];
try {
  // one round of each first, uncounted: the first runs warm the caches of both instances
  for (const caso of Object.values(casos)) await correrSoak(caso.inst, caso.sembrado);
  for (let i = 0; i < RONDAS; i++) {
    const orden = i % 2 ? [casos.con, casos.sin] : [casos.sin, casos.con];
    for (const caso of orden) {
      const r = await correrSoak(caso.inst, caso.sembrado);
      cargas.push(os.loadavg()[0]);
      caso.medianas.push(r.mediana);
      caso.p95.push(r.p95);
      caso.duraciones.push(r.duracion);
    }
    cocientes.push(casos.con.medianas[i] / casos.sin.medianas[i]);
  }
  const maxCarga = Math.max(...cargas);
  console.log(
    `backend-local soak, ${CLIENTES} clients, ${RONDAS} interleaved rounds each (medians over rounds; ` +
      `load ${Math.min(...cargas).toFixed(1)}–${maxCarga.toFixed(1)} on ${nucleos} cores):`,
  );
  for (const [nombre, c] of Object.entries(casos)) {
    console.log(
      `  ${nombre === 'sin' ? 'rules off' : 'rules on '}: insert-to-delivery median ${mediana(c.medianas)} ms (rounds ${c.medianas.join(', ')}), p95 ${mediana(c.p95)} ms, run ${mediana(c.duraciones)} ms`,
    );
  }
  const comparable = maxCarga <= nucleos / 2 || process.env.BENCH_RAZONES === '1';
  console.log(
    `  ratio (on / off), delivery median: ${(mediana(casos.con.medianas) / mediana(casos.sin.medianas)).toFixed(2)}x; median of the rounds' ratios ${mediana(cocientes).toFixed(2)}x` +
      (comparable ? '' : ` (not comparable: load up to ${maxCarga.toFixed(1)})`),
  );
  console.log(`  load average (1, 5, 15 min): ${cargaInicial} at the start, ${carga()} at the end`);
} finally {
  for (const c of Object.values(casos)) await c.inst.detener();
}
