import { act, cleanup, render } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import VistaAdjunto from './VistaAdjunto.jsx';
import { MARGEN_ABANDONO_MS, mientrasSube, plazoSubidaMs } from './adjuntos.js';
import textos from './textos.js';

afterEach(cleanup);
const t = (k) => textos.en.chat[k] ?? k;
const yo = { userId: 'u1' };
const haceMs = (ms) => new Date(Date.now() - ms).toISOString();
const placeholder = (extra) => ({
  id: 'm1',
  thread_id: 'c1',
  sender_id: 'u1',
  message_type: 'text',
  content: '📎 [plan.pdf](#)',
  metadata: { uploading: true, file_name: 'plan.pdf', file_size: 1000 },
  created_at: haceMs(1000),
  ...extra,
});
const viejo = plazoSubidaMs(1000) + MARGEN_ABANDONO_MS + 1000;

test.each([
  // Another window of the same person may be uploading it right now.
  ['one’s own, made in another window or an earlier run, just made', {}, false, false],
  ['one’s own, made elsewhere, older than any transfer may last', { created_at: haceMs(viejo) }, false, true],
  ['one’s own, uploading here', {}, true, false],
  ['someone else’s, just made', { sender_id: 'u2' }, false, false],
  ['someone else’s, older than any transfer may last', { sender_id: 'u2', created_at: haceMs(viejo) }, false, true],
  [
    'a completed attachment',
    { metadata: { uploading: false, reference_id: 'r1', file_name: 'plan.pdf' } },
    false,
    false,
  ],
])('%s', async (_, extra, subiendoAqui, fallida) => {
  const fila = placeholder(extra);
  let terminar;
  const subida = subiendoAqui
    ? mientrasSube(
        fila.id,
        () =>
          new Promise((r) => {
            terminar = r;
          }),
      )
    : null;
  const { container } = render(<VistaAdjunto fila={fila} perfil={yo} t={t} />);
  const marca = () => container.querySelector('.attachment-failed')?.textContent ?? null;
  expect(marca()).toBe(fallida ? 'The file could not be uploaded.' : null);
  expect(container.querySelector('.attachment').classList.contains('failed')).toBe(fallida);
  if (subida) {
    // the upload here ends without completing the row: from then on it is a failed one
    await act(async () => {
      terminar();
      await subida;
    });
    expect(marca()).toBe('The file could not be uploaded.');
  }
});
