// scripts/serve-site.js as a real server on 127.0.0.1, sent raw requests: names that cannot be
// decoded get a 400 and the server goes on; names that would leave the folder, by dot segments or
// by symbolic links, are refused and never show what lies outside; the files inside are served
// with their types. Usage: serve_site_test.js
'use strict';
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { serveSite } = require('./chromium');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalidrome-serve-'));
const site = path.join(scratch, 'site');
const Secret = 'the secret outside the site';

let failures = 0;
function check(condition, message) {
  if (!condition) {
    failures += 1;
    console.error(`serve_site_test: ${message}`);
  }
  return condition;
}

// A folder to serve with a file outside it beside it, a sibling whose name begins with the
// folder's, and links inside pointing in and out.
function makeSite() {
  fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(site, 'index.html'), '<!doctype html><title>top</title>\n');
  fs.writeFileSync(path.join(site, 'sub', 'index.html'), '<!doctype html><title>sub</title>\n');
  fs.writeFileSync(path.join(site, 'kalidrome.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
  fs.writeFileSync(path.join(site, 'a b.txt'), 'spaced\n');
  fs.writeFileSync(path.join(site, 'source.tar.gz'), zlib.gzipSync('an archive\n'));
  fs.writeFileSync(path.join(scratch, 'secret.txt'), Secret);
  fs.mkdirSync(path.join(`${site}-private`));
  fs.writeFileSync(path.join(`${site}-private`, 'secret.txt'), Secret);
  fs.symlinkSync(path.join(scratch, 'secret.txt'), path.join(site, 'out-file'));
  fs.symlinkSync(scratch, path.join(site, 'out-folder'));
  fs.symlinkSync('index.html', path.join(site, 'in-link'));
}

// One raw request line, sent as is (no client cleans its path), and the status and body back.
function request(port, method, target, extra = '') {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.setTimeout(5000, () => socket.destroy(new Error(`no answer to ${method} ${target}`)));
    socket.on('connect', () =>
      socket.write(`${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n${extra}` +
        'Connection: close\r\n\r\n'));
    socket.on('data', chunk => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('end', () => {
      const text = Buffer.concat(chunks).toString('latin1');
      const status = Number((/^HTTP\/1\.1 (\d{3})/.exec(text) || [])[1]);
      const split = text.indexOf('\r\n\r\n');
      const type = (/\r\ncontent-type: ([^\r]*)/i.exec(text) || [])[1];
      const encoding = (/\r\ncontent-encoding: ([^\r]*)/i.exec(text) || [])[1];
      const raw = Buffer.concat(chunks);
      resolve({ status, type, encoding, body: split < 0 ? '' : text.slice(split + 4),
        bytes: split < 0 ? Buffer.alloc(0) : raw.subarray(split + 4) });
    });
  });
}

const cases = [
  // [method, target, status, what the body or type must be]
  ['GET', '/', 200, { body: /<title>top<\/title>/, type: /^text\/html/ }],
  ['GET', '/index.html?x=1#y', 200, { body: /<title>top<\/title>/ }],
  ['GET', '/sub/', 200, { body: /<title>sub<\/title>/ }],
  ['GET', '/kalidrome.wasm', 200, { type: /^application\/wasm$/ }],
  ['GET', '/a%20b.txt', 200, { body: /^spaced\n$/ }],
  ['GET', '/in-link', 200, { body: /<title>top<\/title>/ }],
  ['HEAD', '/index.html', 200, { body: /^$/ }],
  ['GET', '/missing.js', 404, {}],
  ['POST', '/index.html', 405, {}],
  // Names that cannot be decoded.
  ['GET', '/%', 400, {}],
  ['GET', '/%zz', 400, {}],
  ['GET', '/%E0%A4%A', 400, {}],
  ['GET', '/%C0%AF', 400, {}],
  ['GET', '/%00', 400, {}],
  ['GET', '/index.html%00.png', 400, {}],
  ['GET', '/sub/%00/', 400, {}],
  // Names that would leave the folder.
  ['GET', '/../secret.txt', 403, {}],
  ['GET', '/sub/../../secret.txt', 403, {}],
  ['GET', '/..%2Fsecret.txt', 403, {}],
  ['GET', '/%2e%2e/secret.txt', 403, {}],
  ['GET', '/%2E%2E%2F%2E%2E%2Fsecret.txt', 403, {}],
  ['GET', '/../site-private/secret.txt', 403, {}],
  ['GET', '/out-file', 403, {}],
  ['GET', '/out-folder/secret.txt', 403, {}],
  ['GET', '/out-folder/site-private/secret.txt', 403, {}],
];

async function main() {
  makeSite();
  const { server, url } = await serveSite(site);
  let exited = null;
  server.on('exit', code => { exited = code; });
  const port = Number(new URL(url).port);
  try {
    for (const [method, target, status, want] of cases) {
      const got = await request(port, method, target).catch(error => ({ status: `${error}` }));
      check(got.status === status, `${method} ${target}: status ${got.status}, not ${status}`);
      check(!(got.body || '').includes(Secret), `${method} ${target} showed the file outside`);
      if (want.body) {
        check(want.body.test(got.body), `${method} ${target}: body ${JSON.stringify(got.body)}`);
      }
      if (want.type) {
        check(want.type.test(got.type), `${method} ${target}: type ${got.type}`);
      }
      // After every answer, bad or good, the server is still there and serves the page.
      const after = await request(port, 'GET', '/').catch(error => ({ status: `${error}` }));
      check(after.status === 200 && exited === null,
        `after ${method} ${target} the server answers ${after.status} (exit ${exited})`);
    }
    // A client that takes gzip gets the page compressed, and it unpacks to the file.
    const packed = await request(port, 'GET', '/index.html', 'Accept-Encoding: gzip, br\r\n');
    const unpacked = packed.encoding === 'gzip' ? zlib.gunzipSync(packed.bytes).toString() : '';
    check(packed.status === 200 && unpacked === fs.readFileSync(path.join(site, 'index.html'),
      'utf8'), `gzip: status ${packed.status}, encoding ${packed.encoding}`);
    // An archive is sent as it is, as application/gzip, never compressed a second time.
    const archive = await request(port, 'GET', '/source.tar.gz', 'Accept-Encoding: gzip\r\n');
    check(archive.status === 200 && archive.type === 'application/gzip' && !archive.encoding &&
      archive.bytes.equals(fs.readFileSync(path.join(site, 'source.tar.gz'))),
    `the archive: status ${archive.status}, type ${archive.type}, encoding ${archive.encoding}`);
  } finally {
    server.kill();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  if (failures > 0) {
    process.exit(1);
  }
  console.log(`serve-site.js answered ${cases.length} requests rightly and stayed up`);
}
main().catch(error => {
  console.error(`serve_site_test: ${error.stack || error}`);
  process.exit(1);
});
