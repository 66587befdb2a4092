// The benchmarks' figures: medians, the machine's load beside each figure, and ratios that say
// when a busy machine makes them not comparable.
import { readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';

export const mediana = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
export const r = (x) => Math.round(x);
export const carga = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
export const NUCLEOS = availableParallelism();

// A figure's values with the machine's load (1 min) when each was taken.
export const serie = () => Object.assign([], { cargas: [] });
export function anotar(s, x) {
  s.push(x);
  s.cargas.push(Number(carga()));
}
const tramoCarga = (cargas) =>
  cargas?.length ? `load ${Math.min(...cargas).toFixed(1)}–${Math.max(...cargas).toFixed(1)}` : `load ${carga()}`;
// A ratio between medians compares like with like only on a quiet machine: above half the cores
// it is printed as not comparable (BENCH_RAZONES=1 prints it plainly all the same).
export function razon(a, b) {
  const cargas = [...(a.cargas ?? []), ...(b.cargas ?? [])];
  const max = cargas.length ? Math.max(...cargas) : Number(carga());
  const fin = (xs) => xs.filter((x) => Number.isFinite(x));
  const valor = (mediana(fin(a)) / mediana(fin(b))).toFixed(2);
  if (max <= NUCLEOS / 2 || process.env.BENCH_RAZONES === '1') return valor;
  return `${valor} (not comparable: load up to ${max.toFixed(1)} on ${NUCLEOS} cores)`;
}
// "median 123 ms (min 100, max 150; n 10; load 3.1–3.6)" of a figure's values, leaving out
// the rounds that could not be timed (said so).
export function resumen(xs) {
  const buenos = xs.filter((x) => Number.isFinite(x));
  const faltan = xs.length - buenos.length;
  const cargas = xs.cargas?.filter((_, i) => Number.isFinite(xs[i]));
  if (!buenos.length) return `no value (${xs.length} rounds untimed; ${tramoCarga(xs.cargas)})`;
  return (
    `median ${r(mediana(buenos))} ms (min ${r(Math.min(...buenos))}, max ${r(Math.max(...buenos))}; ` +
    `n ${buenos.length}${faltan ? `, ${faltan} untimed` : ''}; ${tramoCarga(cargas)})`
  );
}
