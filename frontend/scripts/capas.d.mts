export type Importacion = { modulo: string; linea: number };
export function grafo(raiz?: string): Map<string, Importacion[]>;
export function faltas(aristas: Map<string, Importacion[]>): string[];
