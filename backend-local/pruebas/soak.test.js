// Bounded loopback soak: 20 clients send, read and subscribe at once; every accepted insert must
// reach each subscriber of its chat exactly once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { instancia, cliente, cerrar, suscrito, esperar } from './ayuda.js';

const CLIENTES = 20, CHATS = 4, MENSAJES = 25, CLAVE = 'soak-' + crypto.randomBytes(6).toString('hex');
let inst, ids;
const clientes = [];

before(async () => {
  inst = await instancia({ demo: false });
  const personas = Array.from({ length: CLIENTES }, (_, i) => ({ clave: `p${i}`, name: `Persona ${i}`, email: `p${i}@soak.example`, password: CLAVE, empresa: 'e' }));
  // each person is in two of the four chats
  const chats = Array.from({ length: CHATS }, (_, c) => ({ clave: `c${c}`, empresa: 'e', tipo: 'project', name: `Chat ${c}`,
    miembros: personas.filter((_, i) => i % CHATS === c || (i + 1) % CHATS === c).map((p) => p.clave) }));
  ids = await inst.control.sembrar({ empresas: [{ clave: 'e', name: 'Soak' }], personas, chats });
});
after(async () => { await cerrar(...clientes); await inst.detener(); });

test('20 clients for a bounded run: nothing lost, nothing duplicated', { timeout: 120000 }, async () => {
  for (let i = 0; i < CLIENTES; i++) {
    const c = cliente(inst);
    const { data, error } = await c.auth.signInWithPassword({ email: `p${i}@soak.example`, password: CLAVE });
    if (error) throw error;
    c.realtime.setAuth(data.session.access_token);
    c.yo = ids.personas[`p${i}`];
    c.chats = [...new Set([ids.chats[`c${i % CHATS}`], ids.chats[`c${(i + 1) % CHATS}`]])];
    c.recibidos = new Map(); // chat -> ids in arrival order
    c.latencias = [];
    for (const chat of c.chats) {
      c.recibidos.set(chat, []);
      const canal = c.channel(`tolvek_chat_${chat}`).on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'chat_messages', filter: `thread_id=eq.${chat}` }, (p) => {
        c.recibidos.get(chat).push(p.new.id);
        const enviado = Number(p.new.metadata?.t);
        if (enviado) c.latencias.push(Date.now() - enviado);
      });
      await suscrito(canal);
    }
    clientes.push(c);
  }

  const aceptados = new Map(Object.values(ids.chats).map((ch) => [ch, new Set()]));
  const inicio = Date.now();
  let lecturas = 0;
  await Promise.all(clientes.map(async (c, n) => {
    for (let k = 0; k < MENSAJES; k++) {
      const chat = c.chats[(n + k) % c.chats.length];
      const id = crypto.randomUUID();
      const { error } = await c.from('chat_messages').insert({ id, thread_id: chat, sender_id: c.yo, sender_name: `Persona ${n}`, message_type: 'text', content: `m${k}`, metadata: { t: Date.now() } });
      if (!error) aceptados.get(chat).add(id);
      if (k % 5 === 0) {
        const r = await c.from('chat_messages').select('id,created_at').eq('thread_id', chat).order('created_at', { ascending: false }).limit(50);
        assert.equal(r.error, null);
        lecturas++;
        await c.from('chat_read_state').upsert({ thread_id: chat, user_id: c.yo, last_read_at: new Date().toISOString(), manually_unread: false }, { onConflict: 'thread_id,user_id' });
      }
    }
  }));
  const duracion = Date.now() - inicio;
  const total = [...aceptados.values()].reduce((s, x) => s + x.size, 0);
  assert.equal(total, CLIENTES * MENSAJES, 'every insert accepted');

  const completo = () => clientes.every((c) => c.chats.every((ch) => c.recibidos.get(ch).length >= aceptados.get(ch).size));
  await esperar(completo, { ms: 30000, paso: 50, que: 'todas las entregas' });
  await new Promise((r) => setTimeout(r, 300)); // late duplicates would show here
  let entregas = 0;
  for (const c of clientes) {
    for (const ch of c.chats) {
      const lista = c.recibidos.get(ch);
      entregas += lista.length;
      assert.equal(new Set(lista).size, lista.length, 'no duplicates');
      assert.deepEqual(new Set(lista), aceptados.get(ch), 'exactly the accepted inserts of the chat');
    }
  }
  const lat = clientes.flatMap((c) => c.latencias).sort((a, b) => a - b);
  const mediana = lat[Math.floor(lat.length / 2)];
  console.log(`soak: ${total} inserts, ${lecturas} page reads, ${entregas} deliveries to ${CLIENTES} clients in ${duracion} ms; delivery latency median ${mediana} ms, p95 ${lat[Math.floor(lat.length * 0.95)]} ms`);
});
