// What the access rules cost: the 20-client soak on an instance without the rules and on one with
// them, alternating, in one run; medians of insert-to-delivery latency and their ratio.
import { loadavg, availableParallelism } from 'node:os';
import { instancia } from '../pruebas/ayuda.js';
import { sembrarSoak, correrSoak, CLIENTES } from '../pruebas/soak-escenario.js';

const RONDAS = Number(process.env.SKIRO_BENCH_RONDAS ?? 3);
const mediana = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

// The machine's load (1 min) while the rounds ran: above half the cores the ratio compares
// nothing (BENCH_RAZONES=1 prints it plainly all the same).
const cargas = [];
const nucleos = availableParallelism();

const casos = {
  sin: { reglas: false, medianas: [], p95: [], duraciones: [] },
  con: { reglas: true, medianas: [], p95: [], duraciones: [] },
};
for (const caso of Object.values(casos)) {
  caso.inst = await instancia({ demo: false, reglas: caso.reglas });
  caso.sembrado = await sembrarSoak(caso.inst);
}
try {
  for (let i = 0; i < RONDAS; i++) {
    for (const caso of Object.values(casos)) {
      const r = await correrSoak(caso.inst, caso.sembrado);
      cargas.push(loadavg()[0]);
      caso.medianas.push(r.mediana);
      caso.p95.push(r.p95);
      caso.duraciones.push(r.duracion);
    }
  }
  const maxCarga = Math.max(...cargas);
  console.log(
    `backend-local soak, ${CLIENTES} clients, ${RONDAS} alternating rounds each (medians over rounds; ` +
      `load ${Math.min(...cargas).toFixed(1)}–${maxCarga.toFixed(1)} on ${nucleos} cores):`,
  );
  for (const [nombre, c] of Object.entries(casos)) {
    console.log(
      `  ${nombre === 'sin' ? 'without rules' : 'with rules   '}: insert-to-delivery median ${mediana(c.medianas)} ms, p95 ${mediana(c.p95)} ms, run ${mediana(c.duraciones)} ms`,
    );
  }
  const comparable = maxCarga <= nucleos / 2 || process.env.BENCH_RAZONES === '1';
  console.log(
    `  ratio (with / without), delivery median: ${(mediana(casos.con.medianas) / mediana(casos.sin.medianas)).toFixed(2)}x` +
      (comparable ? '' : ` (not comparable: load up to ${maxCarga.toFixed(1)})`),
  );
} finally {
  for (const c of Object.values(casos)) await c.inst.detener();
}
