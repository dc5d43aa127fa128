// Serves the built page as the application's scheme does: files by path, index.html for client routes.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize } from "node:path";

const TIPOS = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".ico": "image/x-icon",
};

export async function servir(carpeta) {
  const servidor = createServer(async (pet, res) => {
    const ruta = normalize(decodeURIComponent(new URL(pet.url, "http://x").pathname));
    let fichero = join(carpeta, ruta);
    if (!fichero.startsWith(carpeta)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!(await stat(fichero)).isFile()) throw new Error("no es fichero");
    } catch {
      if (ruta.startsWith("/assets/") || ruta.startsWith("/marca/")) {
        res.writeHead(404).end();
        return;
      }
      fichero = join(carpeta, "index.html");
    }
    const cuerpo = await readFile(fichero);
    res.writeHead(200, { "content-type": TIPOS[extname(fichero)] ?? "application/octet-stream" }).end(cuerpo);
  });
  await new Promise((r) => servidor.listen(0, "127.0.0.1", r));
  const { port } = servidor.address();
  return { url: `http://127.0.0.1:${port}`, cerrar: () => new Promise((r) => servidor.close(r)) };
}
