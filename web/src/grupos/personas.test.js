import { describe, expect, test } from 'vitest';
import { conExternos, elegirPersona, fusionarPorId, personasEditor } from './personas.js';

const p = (id, empresa = 'A', name = id) => ({ id, name, email: id + '@x', institution_id: empresa });

describe('people lists', () => {
  test("new chat: the company part stays, the other companies' part is the latest answer", () => {
    const lista = [p('a1'), p('x1', 'B'), p('a2'), p('x2', 'C')];
    expect(conExternos(lista, [p('x3', 'B'), p('a1', 'A', 'otra')], 'A').map((x) => x.id)).toEqual(['a1', 'a2', 'x3']);
    expect(conExternos(lista, [], 'A').map((x) => x.id)).toEqual(['a1', 'a2']);
  });

  test('editor: an answer replaces entries in place and appends new ones; nothing is dropped', () => {
    const r = fusionarPorId([p('a1'), p('x1', 'B'), p('a2')], [p('x2', 'C'), p('x1', 'B', 'Nuevo')]);
    expect(r.map((x) => [x.id, x.name])).toEqual([
      ['a1', 'a1'],
      ['x1', 'Nuevo'],
      ['a2', 'a2'],
      ['x2', 'x2'],
    ]);
  });

  test("editor: company users first, a member who is a user keeps the user's place with the member's entry", () => {
    const r = personasEditor([p('a1'), p('a2'), p('a3')], [p('x1', 'B'), p('a2', 'A', 'Miembro'), p('x2', 'C')]);
    expect(r.map((x) => [x.id, x.name])).toEqual([
      ['a1', 'a1'],
      ['a2', 'Miembro'],
      ['a3', 'a3'],
      ['x1', 'x1'],
      ['x2', 'x2'],
    ]);
  });

  test.each([
    [['a'], 'b', true, ['a', 'b']],
    [['a', 'b'], 'a', true, ['b']],
    [['a', 'b'], 'c', false, ['c']],
  ])('choosing %j + %s (group: %s) → %j', (elegidos, id, grupo, esperado) => {
    expect(elegirPersona(elegidos, id, grupo)).toEqual(esperado);
  });
});
