// A static file server for the built meadow, on 127.0.0.1 only.
//   node web/serve.mjs <folder> [port]     (port 0 or none: any free port)
// Prints "web: serving <folder> at http://127.0.0.1:<port>/" once it listens.
// Also imported by the browser test: serve(folder, port) resolves to
// { server, url }.
import { createServer } from "node:http";
import { createReadStream, statSync } from "node:fs";
import { extname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".png": "image/png",
};

export function serve(folder, port = 0) {
  const root = resolve(folder);
  const server = createServer((request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (path.endsWith("/")) path += "index.html";
    const file = resolve(join(root, path));
    // Only files inside the folder are served, whatever the path says.
    let stat;
    if (!file.startsWith(root + sep) || !(stat = statSafe(file))?.isFile() ||
        (request.method !== "GET" && request.method !== "HEAD")) {
      response.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
      return;
    }
    response.writeHead(200, {
      "Content-Type": types[extname(file)] ?? "application/octet-stream",
      "Content-Length": stat.size,
      "Cache-Control": "no-cache",
    });
    if (request.method === "HEAD") response.end();
    else createReadStream(file).pipe(response);
  });
  return new Promise((done, failed) => {
    server.once("error", failed);
    server.listen(port, "127.0.0.1", () => {
      done({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

function statSafe(file) {
  try {
    return statSync(file);
  } catch {
    return undefined;
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [folder, port] = process.argv.slice(2);
  if (!folder) {
    console.error("usage: node serve.mjs <folder> [port]");
    process.exit(2);
  }
  try {
    const { url } = await serve(folder, Number(port ?? 0));
    console.log(`web: serving ${resolve(folder)} at ${url} (Ctrl-C stops)`);
  } catch (error) {
    console.error(`web: cannot serve on 127.0.0.1:${port}: ${error.code ?? error.message}` +
                  (error.code === "EADDRINUSE" ? " (another port: VERDANTA_WEB_PORT)" : ""));
    process.exit(1);
  }
}
