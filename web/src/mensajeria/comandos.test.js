import { describe, expect, test } from 'vitest';
import { esComando, mensajeDeComando, sugerenciasMencion, elegirMencion, consultaMencion } from './comandos.js';

const yo = { userId: 'u1', displayName: 'Lucía' };

describe('esComando', () => {
  test.each([
    ['/ask hola', true],
    ['/ask', true],
    ['  /ASK x', true],
    ['/asking', false],
    ['/celebrar', true],
    ['/Celebrate now', true],
    ['/celebration', false],
    ['/up', true],
    ['/up\nmás', true],
    ['/updates', false],
    ['/nudge @Ana', true],
    ['/nudger', false],
    ['hola /up', false],
    ['', false],
  ])('%j → %s', (t, esperado) => expect(esComando(t)).toBe(esperado));
});

describe('mensajeDeComando', () => {
  const personas = [
    { id: 'a', name: 'Ana' },
    { id: 'b', name: 'Ana María' },
    { id: 'c', name: '' },
  ];
  test.each([
    ['  /CELEBRAR  ', { name: 'Ventas' }, { content: 'Lucía celebró 🎉', metadata: { action: 'celebrate' } }],
    ['/celebrate x', { name: 'Ventas' }, null],
    ['/up', {}, { content: 'Lucía 👍', metadata: { action: 'up' } }],
    [
      '/up Buen Trabajo',
      {},
      { content: 'Lucía 👍\nBuen Trabajo', metadata: { action: 'up', up_message: 'Buen Trabajo' } },
    ],
    ['/up\nmás', {}, null],
    [
      '/nudge',
      { name: 'Ventas' },
      { content: 'Lucía pidió la atención de Ventas', metadata: { action: 'nudge', nudge_target: 'Ventas' } },
    ],
    [
      '/nudge',
      { name: '' },
      { content: 'Lucía pidió la atención de el grupo', metadata: { action: 'nudge', nudge_target: 'el grupo' } },
    ],
    [
      '/nudge @Ana María revisá esto',
      {},
      {
        content: 'Lucía pidió la atención de Ana María\nrevisá esto',
        metadata: { action: 'nudge', nudge_target: 'Ana María', nudge_message: 'revisá esto' },
      },
    ],
    [
      '/nudge @Pedro ya',
      {},
      {
        content: 'Lucía pidió la atención de Pedro\nya',
        metadata: { action: 'nudge', nudge_target: 'Pedro', nudge_message: 'ya' },
      },
    ],
    ['/nudge @', {}, { content: 'Lucía pidió la atención de ', metadata: { action: 'nudge', nudge_target: '' } }],
    [
      '/nudge @ ya mismo',
      {},
      {
        content: 'Lucía pidió la atención de \nya mismo',
        metadata: { action: 'nudge', nudge_target: '', nudge_message: 'ya mismo' },
      },
    ],
    ['/nudge\tya', {}, null],
    ['/ask hola', {}, null],
  ])('%j', (texto, chat, esperado) => {
    expect(mensajeDeComando(yo, chat, texto, personas)).toEqual(esperado);
  });
});

describe('menciones', () => {
  const personas = [
    'u1:Lucía',
    'a:Ana',
    'b:Ana María',
    'c:Mariano',
    'd:Bruno',
    'e:Carla',
    'f:Dario',
    'g:Elena',
    'h:Fabio',
  ].map((s) => ({ id: s.split(':')[0], name: s.split(':')[1] }));
  test('a bare @ suggests the first six, never oneself', () => {
    const s = sugerenciasMencion('hola @', personas, 'u1');
    expect(s.map((p) => p.id)).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
  });
  test('query matches anywhere, any case', () => {
    expect(sugerenciasMencion('@MAR', personas, 'u1').map((p) => p.name)).toEqual(['Ana María', 'Mariano']);
  });
  test('no query after a line break or another @', () => {
    expect(consultaMencion('@ana\nhola')).toBeNull();
    expect(consultaMencion('sin arroba')).toBeNull();
  });
  test('choosing replaces the trailing part', () => {
    expect(elegirMencion('hola @an', { name: 'Ana María' })).toBe('hola @Ana María ');
  });
});
