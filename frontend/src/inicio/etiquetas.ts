import { SERVICIOS, type Servicio } from "../estado/servicios";

// The feature tags of each service, in the order of its panel. Name: "escaparate.etiquetas." + service +
// "." + tag; description: "escaparate.detalle." + the same.
export const ETIQUETAS: Record<Servicio, readonly string[]> = {
  crm: [
    "contactos",
    "oportunidades",
    "kanban",
    "agenda",
    "automatizaciones",
    "campanas",
    "modulos",
    "sinConexion",
    "escaner",
  ],
  tareas: ["proyectos", "tableros", "equipo"],
  fichaje: ["fichar", "kiosco", "horarios", "informes"],
  facturacion: ["presupuestos", "facturas", "gastosFoto", "cobros", "cuotas", "catalogo", "verifactu"],
  estadisticas: ["visitas", "fuentes", "eventos"],
};

export interface Etiqueta {
  servicio: Servicio;
  etiqueta: string;
}

// The cloud deals the tags out by position: the first of each service in service order, then the
// second of each, and so on, skipping services that have run out.
export function ordenDeLaNube(): Etiqueta[] {
  const salida: Etiqueta[] = [];
  const mas = Math.max(...SERVICIOS.map((f) => ETIQUETAS[f.servicio].length));
  for (let i = 0; i < mas; i++) {
    for (const { servicio } of SERVICIOS) {
      const etiqueta = ETIQUETAS[servicio][i];
      if (etiqueta !== undefined) salida.push({ servicio, etiqueta });
    }
  }
  return salida;
}

export const NUBE: readonly Etiqueta[] = ordenDeLaNube();
