// @ts-check
// The page's one error shape, and its one way of letting a failure go.

/**
 * A failure of the page: a short word (`codigo`, such as the shell's error words
 * "credencial_no_disponible" or the page's own "session") and, where there was one, the failure
 * beneath it (`cause`). The message is the cause's message, else the word.
 */
export class ErrorPagina extends Error {
  /**
   * @param {string} codigo
   * @param {unknown} [causa]
   */
  constructor(codigo, causa) {
    const mensaje =
      causa instanceof Object && 'message' in causa && typeof causa.message === 'string' && causa.message
        ? causa.message
        : codigo;
    super(mensaje, causa === undefined ? undefined : { cause: causa });
    this.name = 'ErrorPagina';
    /** @type {string} */
    this.codigo = codigo;
  }
}

/**
 * The word of any failure: the page's own `codigo`, a bare word (as a stand-in of the bridge may
 * still reject with), else the message.
 * @param {unknown} fallo
 * @returns {string}
 */
export function codigoDe(fallo) {
  if (fallo instanceof ErrorPagina) return fallo.codigo;
  if (typeof fallo === 'string') return fallo;
  if (fallo instanceof Object && 'message' in fallo && typeof fallo.message === 'string') return fallo.message;
  return String(fallo ?? '');
}

/** @param {unknown} x @returns {x is PromiseLike<unknown>} */
const esPromesa = (x) => x instanceof Object && 'then' in x && typeof x.then === 'function';

/**
 * Best effort: runs `trabajo` (a function, or a promise already started) for what it gives, and
 * lets its failure go, as the system means to for pushes, hints, clean-ups and writes whose
 * outcome nobody waits for. The failure is said on the console (so test runs show it) instead
 * of vanishing. A function's result comes back as is; a promise's failure gives undefined.
 * @template T
 * @param {string} motivo what was tried, for the console
 * @param {(() => T) | PromiseLike<T>} trabajo
 * @returns {T | Promise<Awaited<T> | undefined> | undefined}
 */
export function intentar(motivo, trabajo) {
  /** @param {unknown} fallo */
  const dejar = (fallo) => {
    console.warn(`[ignorado] ${motivo}:`, fallo);
    return undefined;
  };
  if (esPromesa(trabajo)) return Promise.resolve(trabajo).then((v) => v, dejar);
  try {
    const r = /** @type {() => T} */ (trabajo)();
    return esPromesa(r) ? Promise.resolve(r).then((v) => v, dejar) : r;
  } catch (fallo) {
    return dejar(fallo);
  }
}
