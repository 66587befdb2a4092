// Medians of the paths the client waits on: a message page, an insert-and-return, and the time
// from an insert to its realtime delivery to another client. Loopback only, bounded counts.
import crypto from 'node:crypto';
import { instancia, conectado, cerrar, suscrito, LUCIA, MARTIN } from '../pruebas/ayuda.js';

const N = Number(process.env.SKIRO_BENCH_N ?? 200);
const mediana = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const p95 = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length * 0.95)];
};

const inst = await instancia();
const lucia = await conectado(inst, LUCIA);
const martin = await conectado(inst, MARTIN);
martin.realtime.setAuth(martin.sesion.access_token);
const chat = inst.ids.chats.obra;
try {
  for (let i = 0; i < 60; i++) {
    await lucia
      .from('chat_messages')
      .insert({ thread_id: chat, sender_id: lucia.perfil.id, sender_name: 'L', content: 'relleno ' + i });
  }
  const pagina = [];
  for (let i = 0; i < N; i++) {
    const t = performance.now();
    const r = await lucia
      .from('chat_messages')
      .select('*')
      .eq('thread_id', chat)
      .order('created_at', { ascending: false })
      .limit(50);
    pagina.push(performance.now() - t);
    if (r.error || r.data.length !== 50) throw new Error('page read failed');
  }
  const llegadas = new Map();
  const canal = martin
    .channel(`tolvek_chat_${chat}`)
    .on(
      'postgres_changes',
      { event: 'INSERT', schema: 'public', table: 'chat_messages', filter: `thread_id=eq.${chat}` },
      (p) => llegadas.get(p.new.id)?.(performance.now()),
    );
  await suscrito(canal);
  const insercion = [],
    entrega = [];
  for (let i = 0; i < N; i++) {
    const id = crypto.randomUUID();
    const llego = new Promise((resolve) => llegadas.set(id, resolve));
    const t = performance.now();
    const r = await lucia
      .from('chat_messages')
      .insert({
        id,
        thread_id: chat,
        sender_id: lucia.perfil.id,
        sender_name: 'L',
        message_type: 'text',
        content: 'm' + i,
      })
      .select()
      .single();
    insercion.push(performance.now() - t);
    if (r.error) throw new Error('insert failed');
    const fin = await Promise.race([llego, new Promise((r2) => setTimeout(() => r2(null), 5000))]);
    if (fin === null) throw new Error('delivery lost');
    entrega.push(fin - t);
  }
  const f = (x) => x.toFixed(1);
  console.log(`backend-local, ${N} rounds each on loopback:`);
  console.log(`  message page (50 rows):        median ${f(mediana(pagina))} ms, p95 ${f(p95(pagina))} ms`);
  console.log(`  insert + return (.single()):    median ${f(mediana(insercion))} ms, p95 ${f(p95(insercion))} ms`);
  console.log(`  insert to delivery elsewhere:   median ${f(mediana(entrega))} ms, p95 ${f(p95(entrega))} ms`);
} finally {
  await cerrar(lucia, martin);
  await inst.detener();
}
