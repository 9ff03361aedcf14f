// Serves a folder of static files on 127.0.0.1 only: serve-site.js FOLDER [PORT]. Port 0 picks a
// free port; the first line on standard output is then the address.
//
// Every request is answered and the server goes on: a path that cannot be decoded (a malformed
// percent escape, a NUL byte) is a 400, a path that would leave the folder, directly or through a
// symbolic link, a 403, anything that is not a regular file inside it a 404. Only GET and HEAD are
// served, and gzip-compressed to a client that asks for it.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm',
  '.vrx': 'text/plain; charset=utf-8', '.png': 'image/png', '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.txt': 'text/plain; charset=utf-8',
  '.gz': 'application/gzip',
};

function answer(response, status, message, head) {
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
  response.end(head ? undefined : `${message}\n`);
}

// The request's path, decoded, or null when it cannot be: a malformed escape, or a NUL, which no
// file name holds. The path is taken as sent, without the URL parser's clean-up of dot segments,
// so a request that tries to climb out is seen and refused rather than quietly redirected.
function decodePath(target) {
  let raw = target.split(/[?#]/, 1)[0];
  try {
    if (!raw.startsWith('/')) {
      // The absolute form a proxy would send: http://host/path.
      raw = new URL(target).pathname;
    }
    const pathname = decodeURIComponent(raw);
    return pathname.includes('\0') ? null : pathname;
  } catch {
    return null;
  }
}

// Whether a decoded path climbs above the folder ("/../x", "/a/../../x", "/..%2Fx").
function climbsOut(name) {
  let depth = 0;
  for (const segment of name.split('/')) {
    if (segment === '..') {
      depth -= 1;
      if (depth < 0) {
        return true;
      }
    } else if (segment !== '' && segment !== '.') {
      depth += 1;
    }
  }
  return false;
}

// The real file a name stands for when it lies inside the folder (after every symbolic link is
// followed), else a status saying why not.
async function resolveInside(root, name) {
  let file = path.join(root, path.normalize(`/${name}`));
  let real;
  try {
    real = await fs.promises.realpath(file);
    if ((await fs.promises.stat(real)).isDirectory()) {
      file = path.join(file, 'index.html');
      real = await fs.promises.realpath(file);
    }
  } catch {
    return { status: 404 };
  }
  const relative = path.relative(root, real);
  if (relative.startsWith(`..${path.sep}`) || relative === '..' || path.isAbsolute(relative)) {
    return { status: 403 };
  }
  const stat = await fs.promises.stat(real).catch(() => null);
  return stat && stat.isFile() ? { status: 200, real } : { status: 404 };
}

async function serve(root, request, response) {
  const head = request.method === 'HEAD';
  if (request.method !== 'GET' && !head) {
    response.setHeader('Allow', 'GET, HEAD');
    answer(response, 405, 'only GET and HEAD are served', head);
    return;
  }
  const name = decodePath(request.url);
  if (name === null) {
    answer(response, 400, 'the path is not a valid name', head);
    return;
  }
  const found = climbsOut(name) ? { status: 403 } : await resolveInside(root, name);
  if (found.status === 403) {
    answer(response, 403, 'outside the served folder', head);
    return;
  }
  if (found.status !== 200) {
    answer(response, 404, 'not found', head);
    return;
  }
  let data;
  try {
    data = await fs.promises.readFile(found.real);
  } catch {
    answer(response, 404, 'not found', head);
    return;
  }
  const type = types[path.extname(found.real)] || 'application/octet-stream';
  const headers = { 'Content-Type': type, 'Cache-Control': 'no-cache', 'Vary': 'Accept-Encoding' };
  // Sent compressed where the client takes it, as a static host would; pictures and archives are
  // already.
  if (!type.startsWith('image/') && type !== 'application/gzip' &&
    /\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
    data = zlib.gzipSync(data);
    headers['Content-Encoding'] = 'gzip';
  }
  headers['Content-Length'] = data.length;
  response.writeHead(200, headers);
  response.end(head ? undefined : data);
}

function main() {
  const folder = process.argv[2] || '.';
  const port = Number(process.argv[3] || 8000);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`serve-site.js: the port must be a whole number from 0 to 65535, not ${process.argv[3]}`);
    process.exit(2);
  }
  let root;
  try {
    root = fs.realpathSync(folder);
    if (!fs.statSync(root).isDirectory()) {
      throw new Error('not a folder');
    }
  } catch {
    console.error(`serve-site.js: ${folder} is not a folder that can be served`);
    process.exit(1);
  }
  const server = http.createServer((request, response) => {
    serve(root, request, response).catch(() => {
      if (!response.headersSent) {
        answer(response, 500, 'the file could not be read', false);
      } else {
        response.destroy();
      }
    });
  });
  // A client that sends garbage gets its 400 from Node and the server goes on.
  server.on('clientError', (error, socket) => {
    if (socket.writable) {
      socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    } else {
      socket.destroy();
    }
  });
  server.on('error', error => {
    console.error(`serve-site.js: cannot serve on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  });
  server.listen(port, '127.0.0.1', () => {
    console.log(`http://127.0.0.1:${server.address().port}/`);
  });
}

main();
