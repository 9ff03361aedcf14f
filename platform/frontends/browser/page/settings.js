// The page's settings: the window's picture settings and pace, the screenshot's size; from the
// address (so a link carries them), else from the browser's local storage, else the defaults.
export const Choices = {
  scale: ['sharp', 'integer', 'nearest'],
  aspect: ['4:3', 'square'],
  screenshot: ['320x200', '1600x1200'],
};
export const Defaults = { scale: 'sharp', aspect: '4:3', pace: '70', screenshot: '320x200' };
const StoragePrefix = 'kalidrome.';

// A pace is a whole number of frames a second from 1 to 1000000, as the window's --fps,
// "unlimited" (0 too, as the page has always taken it) or "display", one frame to each of the
// display's refreshes; its canonical spelling, or null.
export function parsePace(value) {
  if (value === 'unlimited' || value === '0') {
    return '0';
  }
  if (value === 'display') {
    return value;
  }
  if (/^[1-9][0-9]{0,6}$/.test(value) && Number(value) <= 1000000) {
    return value;
  }
  return null;
}

function valid(name, value) {
  if (typeof value !== 'string') {
    return null;
  }
  if (name === 'pace') {
    return parsePace(value);
  }
  return Choices[name].includes(value) ? value : null;
}

// Local storage may be missing or refused (a private window, storage turned off): the page then
// works with the address and the defaults alone.
function stored(name) {
  try {
    return window.localStorage.getItem(StoragePrefix + name);
  } catch {
    return null;
  }
}

// The settings to start with, and the address's values that were not understood.
export function readSettings(query) {
  const settings = {};
  const ignored = [];
  for (const name of Object.keys(Defaults)) {
    const asked = query.get(name);
    const fromAddress = asked === null ? null : valid(name, asked);
    if (asked !== null && fromAddress === null) {
      ignored.push(`${name}=${asked}`);
    }
    settings[name] = fromAddress ?? valid(name, stored(name)) ?? Defaults[name];
  }
  return { settings, ignored };
}

// Keeps a changed setting for the next visit, and in the address so a copied link carries it.
export function keepSetting(name, value) {
  try {
    window.localStorage.setItem(StoragePrefix + name, value);
  } catch {
    // Without storage the setting lasts as long as the page.
  }
  const url = new URL(window.location.href);
  url.searchParams.set(name, name === 'pace' && value === '0' ? 'unlimited' : value);
  window.history.replaceState(null, '', url);
}
