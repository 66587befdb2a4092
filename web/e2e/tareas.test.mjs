// End-to-end: tasks — creation from a conversation (for a colleague, by e-mail), the card's
// approval flow between two windows, My tasks and the way back from a task chat.
// node --test e2e/tareas.test.mjs
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { LUCIA, MARTIN, SOFIA, abrirChat, esperarQue, suiteDeMensajeria } from './suite.mjs';

const e = suiteDeMensajeria();
const { ventana } = e;

const tareasCon = (nombre) => e.control.leer('app_tasks', { name: `eq.${nombre}` });
const tarjeta = (p, nombre) =>
  p.locator(`.messages article.bubble:has(p:text-is("${nombre}"))`).locator('.task-actions');
const estadoDe = (p, nombre) => tarjeta(p, nombre).locator('.task-status').textContent();

async function abrirFormulario(p) {
  await p.click('.composer button[title="Crear tarea"]');
  return p.locator('form.task-modal');
}

describe('creating a task', () => {
  test('for a colleague: the row and its card appear, the colleague is told, and sees it in the chat', async () => {
    const { p, errores } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const f = await abrirFormulario(p);
    await f.locator('input[type=text]').first().fill('Revisar el encofrado del tercer piso');
    await esperarQue(async () => (await f.locator('select option').count()) >= 4, 5000);
    await f.locator('select').selectOption({ label: 'Martín Gómez' });
    await f.locator('button[type=submit]').click();
    await f.waitFor({ state: 'detached' });
    await tarjeta(p, 'Revisar el encofrado del tercer piso').waitFor();
    assert.equal(await estadoDe(p, 'Revisar el encofrado del tercer piso'), 'Pendiente');
    const [t] = await tareasCon('Revisar el encofrado del tercer piso');
    assert.equal(t.user_responsability_id, e.ids.personas.martin);
    await esperarQue(
      async () =>
        (await e.control.avisos()).some(
          (a) =>
            a.tipo === 'task' &&
            a.cuerpo.action === 'assigned' &&
            a.cuerpo.target_user_id === e.ids.personas.martin &&
            a.cuerpo.task_id === t.id,
        ),
      5000,
    );

    const martin = await ventana(MARTIN);
    await abrirChat(martin.p, 'Obra Mirador');
    const suya = tarjeta(martin.p, 'Revisar el encofrado del tercer piso');
    await suya.waitFor();
    assert.deepEqual(await suya.locator('button').allTextContents(), [
      'Chat de tarea',
      'Iniciar',
      'Terminar',
      'Abandonar',
    ]);
    assert.deepEqual(errores, []);
  });

  test('the responsible, with the chat open, sees the new task there at once, without opening the chat again', async () => {
    const martin = await ventana(MARTIN);
    await abrirChat(martin.p, 'Obra Mirador');
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const f = await abrirFormulario(p);
    await f.locator('input[type=text]').first().fill('Pedir la grúa para el lunes');
    await esperarQue(async () => (await f.locator('select option').count()) >= 4, 5000);
    await f.locator('select').selectOption({ label: 'Martín Gómez' });
    await f.locator('button[type=submit]').click();
    await f.waitFor({ state: 'detached' });
    await tarjeta(martin.p, 'Pedir la grúa para el lunes').waitFor({ timeout: 10000 });
    assert.equal(await estadoDe(martin.p, 'Pedir la grúa para el lunes'), 'Pendiente');
    assert.deepEqual(martin.errores, []);
  });

  test("by e-mail: another company's user, an unknown address, a refusal and a passing failure", async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const porCorreo = async (tarea, nombre, correo) => {
      const f = p.locator('form.task-modal');
      if (!(await f.count())) await abrirFormulario(p);
      await f.locator('input[type=text]').first().fill(tarea);
      await f.locator('.task-email-toggle input').check();
      await f.locator('input[type=text]').nth(1).fill(nombre);
      await f.locator('input[type=email]').fill(correo);
      await f.locator('button[type=submit]').click();
      return f;
    };

    let f = await porCorreo('Diseñar el cartel de obra', 'Camila', 'Camila.Rojas@lumbre.example ');
    await f.waitFor({ state: 'detached' });
    const [cartel] = await tareasCon('Diseñar el cartel de obra');
    assert.equal(cartel.institution_id, e.ids.empresas.lumbre);
    assert.equal(cartel.creator_institution_id, e.ids.empresas.andina);
    assert.equal(cartel.user_responsability_id, e.ids.personas.camila);
    await tarjeta(p, 'Diseñar el cartel de obra').waitFor();

    f = await porCorreo('Estudio de suelos', 'Ana Quispe', 'ana@geotecnia.example');
    await f.waitFor({ state: 'detached' });
    const [suelos] = await tareasCon('Estudio de suelos');
    assert.equal(suelos.user_responsability_id, null);
    await tarjeta(p, 'Estudio de suelos').waitFor();
    assert.deepEqual(await tarjeta(p, 'Estudio de suelos').locator('button').allTextContents(), [
      'Chat de tarea',
      'Terminar',
      'Abandonar',
    ]);

    // The resolve step passes (the first matching rule wins); the outside assignee is refused.
    await e.control.fallar({ servicio: 'api', ruta: '/tasks/external/resolve', retraso: 1 });
    await e.control.fallar({ servicio: 'api', metodo: 'POST', ruta: '/tasks/*', estado: 422, veces: 1 });
    f = await porCorreo('Permiso municipal', 'Gestor', 'gestor@municipio.example');
    await p.waitForSelector('.toast');
    assert.equal(await f.count(), 1, 'the dialog stays open');
    await esperarQue(
      async () =>
        (await e.control.registro({ servicio: 'backend', metodo: 'DELETE', ruta: '/rest/v1/app_tasks' })).length === 1,
      5000,
    );
    assert.deepEqual(await tareasCon('Permiso municipal'), []);
    await f.locator('button.quiet').click();
    await p.locator('.toast button').click();

    await e.control.fallar({ servicio: 'api', metodo: 'POST', ruta: '/tasks/*', estado: 503, veces: 1 });
    f = await porCorreo('Inspección eléctrica', 'Ing. Paredes', 'paredes@inspecciones.example');
    await esperarQue(
      async () => (await e.control.registro({ servicio: 'api', ruta: '/tasks/*' })).some((x) => x.estado === 503),
      5000,
    );
    assert.equal(await f.count(), 1);
    assert.equal((await tareasCon('Inspección eléctrica')).length, 1);
    await f.locator('button[type=submit]').click();
    await f.waitFor({ state: 'detached' });
    assert.equal((await tareasCon('Inspección eléctrica')).length, 1);
    await tarjeta(p, 'Inspección eléctrica').waitFor();
  });
});

describe('the approval flow', () => {
  test('finish with a comment, reject with a reason, finish again, approve, reactivate — seen in both windows', async () => {
    const nombre = 'Cotizar ventanas del lobby';
    await e.control.insertar('app_tasks', {
      institution_id: e.ids.empresas.andina,
      user_id: e.ids.personas.lucia,
      user_responsability_id: e.ids.personas.sofia,
      thread_id: e.ids.chats.obra,
      source_type: 'chat',
      source_id: e.ids.chats.obra,
      source_label: 'Obra Mirador',
      name: nombre,
      status: 'working',
      working: true,
      requires_approval: true,
    });
    const sofia = await ventana(SOFIA);
    const lucia = await ventana(LUCIA);
    await abrirChat(sofia.p, 'Obra Mirador');
    await abrirChat(lucia.p, 'Obra Mirador');
    const s = tarjeta(sofia.p, nombre);
    const l = tarjeta(lucia.p, nombre);
    await s.waitFor();

    const conNota = async (p, tarjetaLoc, boton, nota) => {
      await tarjetaLoc.locator(`button:text-is("${boton}")`).click();
      const d = p.locator('form.task-modal[role=dialog]');
      await d.locator('textarea').fill(nota);
      await d.locator('button[type=submit]').click();
      await d.waitFor({ state: 'detached' });
    };
    const estadoEs = (p, texto) => esperarQue(async () => (await estadoDe(p, nombre).catch(() => '')) === texto, 8000);
    const sistema = (p, texto) =>
      p.locator(`.messages article.system:has-text("${texto}")`).first().waitFor({ timeout: 8000 });

    await conNota(sofia.p, s, 'Terminar', 'Tres cotizaciones adjuntas');
    await estadoEs(sofia.p, 'Esperando aprobación');
    await sistema(sofia.p, 'Sofía Ramírez envió la tarea a aprobación');
    await estadoEs(lucia.p, 'Esperando aprobación');
    await sistema(lucia.p, 'Tres cotizaciones adjuntas');
    assert.deepEqual(await s.locator('button').allTextContents(), ['Chat de tarea', 'Cancelar aprobación']);
    assert.deepEqual(await l.locator('button').allTextContents(), ['Chat de tarea', 'Aprobar', 'Rechazar']);
    const [t] = await tareasCon(nombre);
    const [chatTarea] = await e.control.leer('chat_threads', { context_type: 'eq.task', context_id: `eq.${t.id}` });
    const enChatTarea = await e.control.leer('chat_messages', { thread_id: `eq.${chatTarea.id}` });
    assert.deepEqual(
      enChatTarea.map((m) => m.content),
      ['Sofía Ramírez envió la tarea a aprobación: "Cotizar ventanas del lobby"\nTres cotizaciones adjuntas'],
    );

    await conNota(lucia.p, l, 'Rechazar', 'Falta la opción con vidrio templado');
    await estadoEs(lucia.p, 'En curso');
    await estadoEs(sofia.p, 'En curso');
    await sistema(sofia.p, 'Falta la opción con vidrio templado');

    await conNota(sofia.p, s, 'Terminar', 'Agregada la cuarta cotización');
    await estadoEs(lucia.p, 'Esperando aprobación');
    await l.locator('button:text-is("Aprobar")').click();
    await estadoEs(lucia.p, 'Terminada');
    await estadoEs(sofia.p, 'Terminada');
    await sistema(sofia.p, 'Lucía Fernández aprobó como finalizada la tarea');

    await l.locator('button:text-is("Reactivar")').click();
    await estadoEs(lucia.p, 'Pendiente');
    await estadoEs(sofia.p, 'Pendiente');
    // The pushes are not awaited by the actions: the other window may show a state first.
    const pushesTarea = async () =>
      (await e.control.avisos())
        .filter((a) => a.tipo === 'task')
        .map((a) => [a.cuerpo.action, a.cuerpo.target_user_id]);
    await esperarQue(async () => (await pushesTarea()).length >= 5, 5000);
    assert.deepEqual(await pushesTarea(), [
      ['sent_for_approval', e.ids.personas.lucia],
      ['rejected', e.ids.personas.sofia],
      ['sent_for_approval', e.ids.personas.lucia],
      ['approved', e.ids.personas.sofia],
      ['reactivated', e.ids.personas.sofia],
    ]);
    assert.deepEqual(lucia.errores, []);
    assert.deepEqual(sofia.errores, []);
  });
});

describe('My tasks and the task chat', () => {
  test('My tasks → a task → its chat with the way back; after a company switch no way back shows', async () => {
    const { p } = await ventana(LUCIA);
    await p.click('.rail button[title="Mis tareas"]');
    const lista = p.locator('.task-modal.my-tasks');
    await lista.waitFor();
    const nombres = await lista.locator('.file-list button .task-name').allTextContents();
    assert.ok(nombres.includes('Confirmar horario de la grúa'), nombres.join('|'));
    await lista.locator('.file-list button:has-text("Confirmar horario de la grúa")').click();
    await lista.waitFor({ state: 'detached' });
    const volver = p.locator('main.conversation header button:text-is("← Obra Mirador")');
    await volver.waitFor();
    assert.equal(await p.locator('main.conversation h2').textContent(), 'Confirmar horario de la grúa');
    await volver.click();
    await esperarQue(async () => (await p.locator('main.conversation h2').textContent()) === 'Obra Mirador', 5000);

    // Back into the task chat from the card, then to the other company.
    await tarjeta(p, 'Confirmar horario de la grúa').locator('button:text-is("Chat de tarea")').click();
    await volver.waitFor();
    await p.click('.rail button[title="Ajustes"]');
    await p.locator('main.settings select').first().selectOption({ label: 'Estudio Lumbre' });
    await e.control.insertar('app_tasks', {
      institution_id: e.ids.empresas.lumbre,
      user_id: e.ids.personas.camila,
      user_responsability_id: e.ids.personas.lucia,
      thread_id: null,
      source_type: 'chat',
      name: 'Revisar la portada final',
      status: 'pending',
    });
    await p.click('.rail button[title="Mis tareas"]');
    await lista.locator('.file-list button:has-text("Revisar la portada final")').click();
    await esperarQue(
      async () =>
        (await p
          .locator('main.conversation h2')
          .textContent()
          .catch(() => '')) === 'Revisar la portada final',
      8000,
    );
    assert.equal(await p.locator('main.conversation header button:has-text("←")').count(), 0);
  });
});
