// Prints what the built page transfers at start (entry script + style sheet, gzip) and its script pieces.
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

const dist = resolve(import.meta.dirname, "../../dist");
const html = readFileSync(join(dist, "index.html"), "utf8");
const inicio = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
let total = 0;
for (const ruta of inicio) {
  const bytes = gzipSync(readFileSync(join(dist, ruta)), { level: 9 }).length;
  total += bytes;
  console.log(`${ruta}: ${bytes} B gzip`);
}
const scripts = readdirSync(join(dist, "assets")).filter((f) => f.endsWith(".js"));
console.log(`at start: ${total} B gzip (${(total / 1024).toFixed(1)} KiB); script files: ${scripts.length}`);
