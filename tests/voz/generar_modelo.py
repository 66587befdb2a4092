#!/usr/bin/env python3
"""Writes a small speech model in the library's legacy file format whose output is known.

Every weight is zero except the decoder's: its positional row p is 100*e_p and the token wanted as
the output at position p gets +3*e_p in its embedding row, so greedy decoding emits a fixed token
list whatever the audio holds. Conv and matrix tensors are F16 (or Q5_1 for the benchmark), as the
loader expects; anything else aborts inside ggml.

  generar_modelo.py SALIDA [--variante hola|tres|sin_espacio|byte_invalido]
                           [--dims minimo|base] [--q5_1] [--tam BYTES] [--semilla N]

--tam pads the file to exactly that many bytes through one unused vocabulary entry.
--semilla fills every F16 weight with seeded noise and steers nothing: the output is garbage,
but it depends on the audio through the whole encoder, so two runs can be compared byte for byte.
"""
import argparse
import random
import struct

MAGIA = 0x67676D6C
F32, F16, Q5_1 = 0, 1, 7
N_VOCAB = 51865
N_TEXTO = 50257  # tokens written in the file; the library adds the special ones
EOT, SOT = 50257, 50258
LANG = {"en": 50259, "es": 50262}
TS0 = 50364  # <|0.00|>; one step is 0.02 s


def ts(segundos):
    return TS0 + round(segundos / 0.02)


# Token wanted as the output of each decoder position. Position 0 is the language question,
# positions 1 and 2 are the prompt (language, transcribe); the output at 2 is the first sampled token.
VARIANTES = {
    "hola": ("es", [ts(0), 1000, ts(0.5), ts(0.5), 1001, ts(1.0), EOT]),
    "tres": ("en", [ts(0), 1000, ts(0.5), ts(0.5), 220, ts(0.7), ts(0.7), 1001, ts(1.0), EOT]),
    "byte_invalido": ("es", [ts(0), 1002, ts(1.0), EOT]),
}
VARIANTES["sin_espacio"] = VARIANTES["hola"]


def palabras(variante):
    v = [b"t%d" % i for i in range(N_TEXTO)]
    v[220] = b" " if variante != "sin_espacio" else b"t220"
    v[1000], v[1001], v[1002] = b" hola", b" mundo", b"\xff"
    return v


RUIDO = None  # random.Random when --semilla is given


def ceros_f16(n):
    if RUIDO is None:
        return bytearray(2 * n)
    return bytearray(struct.pack("<%de" % n, *(RUIDO.gauss(0.0, 0.3) for _ in range(n))))


def f16_unos(n, uno_en=None, valor=0.0):
    datos = bytearray(2 * n)
    if uno_en is not None:
        struct.pack_into("<e", datos, 2 * uno_en, valor)
    return datos


def tensor(nombre, ne, tipo, datos):
    nb = nombre.encode()
    return struct.pack("<iii", len(ne), len(nb), tipo) + struct.pack("<%di" % len(ne), *ne) + nb + bytes(datos)


def matriz(tipo, filas, columnas, marcas=()):
    """filas x columnas (ne = [columnas, filas]); marcas = {(fila, columna): valor}."""
    if tipo == F16:
        datos = ceros_f16(filas * columnas)
        for (f, c), v in marcas:
            struct.pack_into("<e", datos, 2 * (f * columnas + c), v)
        return datos
    # Q5_1 blocks of 32: f16 d, f16 m, u32 high bits, 16 bytes of low nibbles. value = d*q + m.
    assert columnas % 32 == 0
    datos = bytearray(filas * columnas // 32 * 24)
    for (f, c), v in marcas:
        bloque = (f * columnas + c) // 32
        j = c % 32
        o = bloque * 24
        struct.pack_into("<e", datos, o, v / 31)
        qh = struct.unpack_from("<I", datos, o + 4)[0] | (1 << j)
        struct.pack_into("<I", datos, o + 4, qh)
        datos[o + 8 + (j % 16)] |= 0x0F << (4 if j >= 16 else 0)
    return datos


def escribir(salida, variante, dims, q5_1, tam):
    if dims == "base":
        ctx_a, estado, cabezas, capas, ctx_t = 1500, 512, 8, 6, 448
    else:
        ctx_a, estado, cabezas, capas, ctx_t = 1500, 32, 1, 1, 448
    n_mels = 80
    w = Q5_1 if q5_1 else F16
    lang, salidas = VARIANTES[variante]
    objetivo = [LANG[lang], None] + salidas  # position -> token

    marcas_te = {}
    if RUIDO is not None:
        objetivo = []  # nothing steered: the output follows the audio through the encoder
        ctx_t = 16     # and a short text context bounds the garbage each window decodes
    for p, tok in enumerate(objetivo):
        if tok is not None:
            marcas_te[(tok, p)] = 3.0

    voc = palabras(variante)
    cuerpo = bytearray()
    t = []
    f32 = lambda n: bytearray(4 * n)

    def vec(nombre, n, uno=False):
        datos = bytearray(struct.pack("<f", 1.0) * n) if uno else f32(n)
        t.append(tensor(nombre, [n], F32, datos))

    def mat(nombre, filas, columnas):
        t.append(tensor(nombre, [columnas, filas], w, matriz(w, filas, columnas)))

    t.append(tensor("encoder.positional_embedding", [estado, ctx_a], F32, f32(estado * ctx_a)))
    t.append(tensor("encoder.conv1.weight", [3, n_mels, estado], F16, ceros_f16(3 * n_mels * estado)))
    t.append(tensor("encoder.conv1.bias", [1, estado], F32, f32(estado)))
    t.append(tensor("encoder.conv2.weight", [3, estado, estado], F16, ceros_f16(3 * estado * estado)))
    t.append(tensor("encoder.conv2.bias", [1, estado], F32, f32(estado)))
    vec("encoder.ln_post.weight", estado, True)
    vec("encoder.ln_post.bias", estado)
    for i in range(capas):
        b = "encoder.blocks.%d." % i
        for ln in ("mlp_ln", "attn_ln"):
            vec(b + ln + ".weight", estado, True)
            vec(b + ln + ".bias", estado)
        mat(b + "mlp.0.weight", 4 * estado, estado)
        vec(b + "mlp.0.bias", 4 * estado)
        mat(b + "mlp.2.weight", estado, 4 * estado)
        vec(b + "mlp.2.bias", estado)
        for m in ("query", "key", "value", "out"):
            mat(b + "attn.%s.weight" % m, estado, estado)
            if m != "key":
                vec(b + "attn.%s.bias" % m, estado)

    pe = bytearray(4 * estado * ctx_t)
    for p in range(min(len(objetivo), estado)):
        struct.pack_into("<f", pe, 4 * (p * estado + p), 100.0)
    t.append(tensor("decoder.positional_embedding", [estado, ctx_t], F32, pe))
    t.append(tensor("decoder.token_embedding.weight", [estado, N_VOCAB], w,
                    matriz(w, N_VOCAB, estado, marcas_te.items())))
    vec("decoder.ln.weight", estado, True)
    vec("decoder.ln.bias", estado)
    for i in range(capas):
        b = "decoder.blocks.%d." % i
        for ln in ("mlp_ln", "attn_ln", "cross_attn_ln"):
            vec(b + ln + ".weight", estado, True)
            vec(b + ln + ".bias", estado)
        mat(b + "mlp.0.weight", 4 * estado, estado)
        vec(b + "mlp.0.bias", 4 * estado)
        mat(b + "mlp.2.weight", estado, 4 * estado)
        vec(b + "mlp.2.bias", estado)
        for a in ("attn", "cross_attn"):
            for m in ("query", "key", "value", "out"):
                mat(b + "%s.%s.weight" % (a, m), estado, estado)
                if m != "key":
                    vec(b + "%s.%s.bias" % (a, m), estado)
    tensores = b"".join(t)

    cab = struct.pack("<I11i", MAGIA, N_VOCAB, ctx_a, estado, cabezas, capas, ctx_t, estado, cabezas, capas,
                      n_mels, 9 if q5_1 else 1)
    cab += struct.pack("<ii", n_mels, 201) + bytes(4 * n_mels * 201)

    def vocab_bytes(relleno):
        partes = [struct.pack("<i", N_TEXTO)]
        for i, p in enumerate(voc):
            if i == 5000 and relleno:
                p = p + b"x" * relleno
            partes.append(struct.pack("<I", len(p)) + p)
        return b"".join(partes)

    base = len(cab) + len(vocab_bytes(0)) + len(tensores)
    relleno = 0
    if tam:
        if tam < base:
            raise SystemExit("--tam below the model's own size %d" % base)
        relleno = tam - base
    with open(salida, "wb") as f:
        f.write(cab)
        f.write(vocab_bytes(relleno))
        f.write(tensores)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("salida")
    a.add_argument("--variante", default="hola", choices=sorted(VARIANTES))
    a.add_argument("--dims", default="minimo", choices=["minimo", "base"])
    a.add_argument("--q5_1", action="store_true")
    a.add_argument("--tam", type=int, default=0)
    a.add_argument("--semilla", type=int)
    x = a.parse_args()
    if x.semilla is not None:
        global RUIDO
        RUIDO = random.Random(x.semilla)
    escribir(x.salida, x.variante, x.dims, x.q5_1, x.tam)


if __name__ == "__main__":
    main()
