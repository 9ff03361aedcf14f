// Puts the source the page is built from into its site, as kalidrome-source.tar.gz, and writes the
// page's index.html with the sentence that links to it, its commit and its size.
// Usage: make_source_archive.js SOURCE_DIR SITE_DIR CONFIGURED_INDEX [SOURCE_URL]
//
// From a git checkout the archive is the commit checked out, with the changes to its files not yet
// committed (git stash create makes that tree without touching the checkout or its stashes); from
// a tree unpacked from such an archive, the files its list names. The archive carries that list,
// SOURCE_FILES, so a page built from it carries its source in turn. With neither, there is no
// archive, and the page names the repository in words.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const [source, site, configuredIndex, sourceUrl = ''] = process.argv.slice(2);
const Archive = 'kalidrome-source.tar.gz';
const Placeholder = '<!-- the source -->';

const run = (command, args, options = {}) =>
  execFileSync(command, args, { cwd: source, maxBuffer: 1 << 30, ...options });

// The checkout's commit (with "and changes not yet committed" when there are some) and the
// archive's bytes, or null where the source is not a checkout of its own.
function fromCheckout() {
  let top;
  try {
    top = run('git', ['rev-parse', '--show-toplevel'], { stdio: ['ignore', 'pipe', 'ignore'] })
      .toString().trim();
  } catch {
    return null;
  }
  if (fs.realpathSync(top) !== fs.realpathSync(source)) {
    return null;
  }
  // stash create makes a commit, which needs a name and an address even where none is set (a
  // build as root on a fresh machine, say); they are the stash commit's only, not the archive's.
  const changed = run('git', ['-c', 'user.name=Kalidrome build', '-c',
    'user.email=build@kalidrome.invalid', 'stash', 'create']).toString().trim();
  const tree = changed || 'HEAD';
  const commit = run('git', ['rev-parse', '--short=12', 'HEAD']).toString().trim();
  const scratch = fs.mkdtempSync(path.join(require('os').tmpdir(), 'kalidrome-source-'));
  try {
    const list = path.join(scratch, 'SOURCE_FILES');
    const names = run('git', ['ls-tree', '-r', '--name-only', '-z', tree]).toString()
      .split('\0').filter(Boolean);
    fs.writeFileSync(list, [...names, 'SOURCE_FILES'].join('\n') + '\n');
    const tar = run('git', ['archive', '--format=tar', '--prefix=kalidrome/',
      `--add-file=${list}`, tree]);
    return { commit, changed: changed !== '', bytes: zlib.gzipSync(tar, { level: 9 }) };
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

// The files that SOURCE_FILES lists, from a tree unpacked from an archive, or null.
function fromUnpackedArchive() {
  const list = path.join(source, 'SOURCE_FILES');
  if (!fs.existsSync(list)) {
    return null;
  }
  try {
    const tar = run('tar', ['--create', '--file=-', '--transform=s,^,kalidrome/,', '--owner=0',
      '--group=0', '--numeric-owner', '--sort=name', '--mtime=@0', `--files-from=${list}`]);
    return { commit: null, changed: false, bytes: zlib.gzipSync(tar, { level: 9 }) };
  } catch {
    // tar has said which file it could not read.
    return null;
  }
}

// Writes a file only when its bytes change, so that a build that changes nothing leaves it be.
function writeIfChanged(file, bytes) {
  if (fs.existsSync(file) && fs.readFileSync(file).equals(Buffer.from(bytes))) {
    return;
  }
  fs.writeFileSync(`${file}.part`, bytes);
  fs.renameSync(`${file}.part`, file);
}

function megabytes(size) {
  return `${(size / 1e6).toFixed(1)} MB`;
}

function sentence(archive) {
  const elsewhere = sourceUrl ? `, and at <a href="${sourceUrl}">${sourceUrl}</a>` : '';
  if (!archive) {
    return sourceUrl
      ? `The source, in C++20 with its tests: <a href="${sourceUrl}">${sourceUrl}</a>.`
      : 'The source, in C++20 with its tests, is Kalidrome\'s repository; its README says how ' +
        'to build this page and serve it.';
  }
  const which = archive.commit
    ? `commit <span id="source-commit">${archive.commit}</span>` +
      (archive.changed ? ' with changes not yet committed' : '')
    : 'unpacked from an archive such as this one';
  return `The source, in C++20 with its tests, is here: <a id="source" href="${Archive}" ` +
    `download>${Archive}</a> (${which}, ${megabytes(archive.bytes.length)}), the very tree this ` +
    `page was built from; its README says how to build the page and serve it${elsewhere}.`;
}

const archive = fromCheckout() || fromUnpackedArchive();
const target = path.join(site, Archive);
if (archive) {
  writeIfChanged(target, archive.bytes);
} else {
  fs.rmSync(target, { force: true });
  console.error(`${source} is neither a git checkout nor a whole unpacked source archive: ` +
    'the page names the repository in words');
}
const index = fs.readFileSync(configuredIndex, 'utf8');
if (!index.includes(Placeholder)) {
  throw new Error(`${configuredIndex} has no ${Placeholder}`);
}
writeIfChanged(path.join(site, 'index.html'), index.replace(Placeholder, sentence(archive)));
