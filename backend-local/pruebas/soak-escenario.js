// The 20-client loopback soak, shared by its test and the benchmark: each client sends, reads and
// listens at once; the answer holds what every subscriber received and the latencies.
import crypto from 'node:crypto';
import { cliente, cerrar, suscrito, esperar } from './ayuda.js';

export const CLIENTES = 20,
  CHATS = 4,
  MENSAJES = 25;

export async function sembrarSoak(inst) {
  const clave = 'soak-' + crypto.randomBytes(6).toString('hex');
  const personas = Array.from({ length: CLIENTES }, (_, i) => ({
    clave: `p${i}`,
    name: `Persona ${i}`,
    email: `p${i}@soak.example`,
    password: clave,
    empresa: 'e',
  }));
  // each person is in two of the four chats
  const chats = Array.from({ length: CHATS }, (_, c) => ({
    clave: `c${c}`,
    empresa: 'e',
    tipo: 'project',
    name: `Chat ${c}`,
    miembros: personas.filter((_, i) => i % CHATS === c || (i + 1) % CHATS === c).map((p) => p.clave),
  }));
  const ids = await inst.control.sembrar({ empresas: [{ clave: 'e', name: 'Soak' }], personas, chats });
  return { ids, clave };
}

export async function correrSoak(inst, { ids, clave }) {
  const clientes = [];
  try {
    for (let i = 0; i < CLIENTES; i++) {
      const c = cliente(inst);
      const { data, error } = await c.auth.signInWithPassword({ email: `p${i}@soak.example`, password: clave });
      if (error) throw error;
      c.realtime.setAuth(data.session.access_token);
      c.yo = ids.personas[`p${i}`];
      c.chats = [...new Set([ids.chats[`c${i % CHATS}`], ids.chats[`c${(i + 1) % CHATS}`]])];
      c.recibidos = new Map(); // chat -> ids in arrival order
      c.latencias = [];
      for (const chat of c.chats) {
        c.recibidos.set(chat, []);
        const canal = c
          .channel(`tolvek_chat_${chat}`)
          .on(
            'postgres_changes',
            { event: 'INSERT', schema: 'public', table: 'chat_messages', filter: `thread_id=eq.${chat}` },
            (p) => {
              c.recibidos.get(chat).push(p.new.id);
              const enviado = Number(p.new.metadata?.t);
              if (enviado) c.latencias.push(Date.now() - enviado);
            },
          );
        await suscrito(canal);
      }
      clientes.push(c);
    }

    const aceptados = new Map(Object.values(ids.chats).map((ch) => [ch, new Set()]));
    const inicio = Date.now();
    let lecturas = 0,
      lecturasFallidas = 0;
    await Promise.all(
      clientes.map(async (c, n) => {
        for (let k = 0; k < MENSAJES; k++) {
          const chat = c.chats[(n + k) % c.chats.length];
          const id = crypto.randomUUID();
          const { error } = await c.from('chat_messages').insert({
            id,
            thread_id: chat,
            sender_id: c.yo,
            sender_name: `Persona ${n}`,
            message_type: 'text',
            content: `m${k}`,
            metadata: { t: Date.now() },
          });
          if (!error) aceptados.get(chat).add(id);
          if (k % 5 === 0) {
            const r = await c
              .from('chat_messages')
              .select('id,created_at')
              .eq('thread_id', chat)
              .order('created_at', { ascending: false })
              .limit(50);
            if (r.error) lecturasFallidas++;
            lecturas++;
            await c
              .from('chat_read_state')
              .upsert(
                { thread_id: chat, user_id: c.yo, last_read_at: new Date().toISOString(), manually_unread: false },
                { onConflict: 'thread_id,user_id' },
              );
          }
        }
      }),
    );
    const duracion = Date.now() - inicio;
    const total = [...aceptados.values()].reduce((s, x) => s + x.size, 0);
    const completo = () =>
      clientes.every((c) => c.chats.every((ch) => c.recibidos.get(ch).length >= aceptados.get(ch).size));
    await esperar(completo, { ms: 30000, paso: 50, que: 'todas las entregas' });
    await new Promise((r) => setTimeout(r, 300)); // late duplicates would show here
    const recibidos = clientes.map((c) => c.chats.map((ch) => ({ chat: ch, lista: c.recibidos.get(ch) }))).flat();
    const lat = clientes.flatMap((c) => c.latencias).sort((a, b) => a - b);
    return {
      aceptados,
      recibidos,
      total,
      lecturas,
      lecturasFallidas,
      duracion,
      entregas: recibidos.reduce((s, r) => s + r.lista.length, 0),
      mediana: lat[Math.floor(lat.length / 2)],
      p95: lat[Math.floor(lat.length * 0.95)],
    };
  } finally {
    await cerrar(...clientes);
  }
}
