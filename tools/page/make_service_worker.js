// Writes the page's service worker: the template with the site's files and a version drawn from
// their contents, so every build that changes a file gets a cache of its own.
// Usage: make_service_worker.js SITE_DIR TEMPLATE FILE...
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [site, template, ...files] = process.argv.slice(2);
const hash = crypto.createHash('sha256');
for (const name of files) {
  hash.update(name).update('\0').update(fs.readFileSync(path.join(site, name))).update('\0');
}
const worker = fs.readFileSync(template, 'utf8')
  .replace('@VERSION@', hash.digest('hex').slice(0, 16))
  .replace('@FILES@', JSON.stringify(['./', ...files]));
const out = path.join(site, 'sw.js');
fs.writeFileSync(`${out}.part`, worker);
fs.renameSync(`${out}.part`, out);
