// Reads a tar archive (ustar, with the pax headers git archive writes) into its entries: each
// regular file's bytes by name, and the comment of the global header, where git archive puts the
// commit.
'use strict';

// The records of a pax header, "LENGTH KEY=VALUE\n" each.
function paxRecords(body) {
  const records = {};
  for (let at = 0; at < body.length;) {
    const space = body.indexOf(0x20, at);
    const length = Number(body.subarray(at, space).toString('latin1'));
    if (!(length > 0)) {
      throw new Error(`a pax record of length ${length}`);
    }
    const record = body.subarray(space + 1, at + length - 1).toString('utf8');
    const equals = record.indexOf('=');
    records[record.slice(0, equals)] = record.slice(equals + 1);
    at += length;
  }
  return records;
}

function readTar(tar) {
  const files = new Map();
  let comment = null;
  let longName = null;
  for (let at = 0; at + 512 <= tar.length;) {
    const header = tar.subarray(at, at + 512);
    if (header.every(b => b === 0)) {
      break;
    }
    const field = (from, length) =>
      header.subarray(from, from + length).toString('latin1').replace(/\0[\s\S]*$/, '');
    const size = parseInt(field(124, 12).trim() || '0', 8);
    const type = field(156, 1) || '0';
    const prefix = field(345, 155);
    const body = tar.subarray(at + 512, at + 512 + size);
    const name = longName || (prefix ? `${prefix}/${field(0, 100)}` : field(0, 100));
    longName = null;
    if (type === 'x') {
      longName = paxRecords(body).path || null;
    } else if (type === 'g') {
      comment = paxRecords(body).comment || null;
    } else if (type === '0' || type === '2') {
      files.set(name, type === '0' ? Buffer.from(body) : Buffer.from(field(157, 100)));
    }
    at += 512 + Math.ceil(size / 512) * 512;
  }
  return { files, comment };
}

module.exports = { readTar };
