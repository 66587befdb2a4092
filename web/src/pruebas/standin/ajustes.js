// The settings module pointed at a stand-in instance (for vi.mock of nucleo/ajustes.js).
// It imports nothing: the mocked module must not wait on itself.
export function ajustesDe(inst) {
  return {
    urlBackend: inst.urlBackend,
    claveBackend: inst.claveBackend,
    apiSkiro: inst.apiSkiro,
    servicioAsistente: inst.servicioAsistente,
    sitio: inst.sitio,
    urlInstaladorLinux: inst.apiSkiro + '/instalador',
    soloEscritorio: false,
    versionWeb: '0.0.0',
    numeroCompilacion: '0',
  };
}
