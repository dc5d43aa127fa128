import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";
import { faltas, grafo } from "../../scripts/capas.mjs";

function fuentes(archivos: Record<string, string>) {
  const raiz = mkdtempSync(join(tmpdir(), "kestrova-capas-"));
  for (const [ruta, texto] of Object.entries(archivos)) {
    mkdirSync(dirname(join(raiz, ruta)), { recursive: true });
    writeFileSync(join(raiz, ruta), texto);
  }
  return raiz;
}

describe("import graph", () => {
  it("the page's imports run one way, down the layers", () => {
    expect(faltas(grafo())).toEqual([]);
  });

  it("finds a cycle through a lazy import and an import from a layer above; type imports do not count", () => {
    const raiz = fuentes({
      "lista.ts": 'export const Panel = () => import("./panel/Panel");\n',
      "panel/Panel.tsx": 'import { Panel } from "../lista";\nexport default Panel;\n',
      "estado/tienda.ts": 'import type { X } from "../panel/Panel";\n\nimport { y } from "../panel/y";\n',
      "panel/y.ts": "export const y = 1;\n",
      "marco/raiz.tsx": 'import type { Z } from "../app/Raiz";\n',
      "app/Raiz.tsx": 'import { y } from "../panel/y";\n',
    });
    try {
      expect(faltas(grafo(raiz))).toEqual([
        "estado/tienda.ts:3: imports panel/y.ts from the layer above (pantallas)",
        "cycle: lista.ts <-> panel/Panel.tsx",
      ]);
    } finally {
      rmSync(raiz, { recursive: true, force: true });
    }
  });
});
