// The page's site served on 127.0.0.1 only, and the system's Chromium, headless, to look at it.
'use strict';
const { spawn, execFileSync } = require('child_process');
const path = require('path');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '..', '..');

// Resolves to { server, url } once the server listens on a free port.
function serveSite(site) {
  const server = spawn(process.execPath, [path.join(root, 'scripts', 'serve-site.js'), site, '0'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    server.stdout.once('data', chunk => resolve({ server, url: chunk.toString().trim() }));
    server.once('exit', code => reject(new Error(`the server ended with ${code}`)));
  });
}

function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no Chromium on PATH');
}

// Chromium as installed, without its background traffic; the sandbox needs an ordinary user.
function launchChromium() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}

module.exports = { serveSite, launchChromium };
