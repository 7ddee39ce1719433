// A link that carries the input in the URL's fragment, which is never sent to a server.
// The fragment is "#input=" and the input's UTF-8 bytes in base64url.

const prefix = '#input=';

export function linkfor(text, location) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  const encoded = btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return location.href.split('#')[0] + prefix + encoded;
}

// The input a fragment carries, or null when it carries none (or is damaged).
export function inputfrom(hash) {
  if (!hash.startsWith(prefix)) return null;
  try {
    const encoded = hash.slice(prefix.length).replace(/-/g, '+').replace(/_/g, '/');
    const binary = atob(encoded);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    // A link made here always holds UTF-8: bytes that are not are a damaged link.
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

// Whether a fragment meant to carry an input carries none that can be read.
export function damaged(hash) {
  return hash.startsWith(prefix) && inputfrom(hash) === null;
}
