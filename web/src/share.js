// A link that carries the input in the URL's fragment, which is never sent to a server.
// The fragment is "#input=~" and the input's UTF-8 bytes compressed (raw deflate) in
// base64url; with a query file, "&queryfile=~" and its bytes the same way follow. Links made
// before compression, "#input=" and the bytes themselves in base64url, are still read; "~" is
// not a base64url character, so the two never mix, and neither is "&".

const prefix = '#input=';
const compressed = '~';
const queryfilepart = '&queryfile=';

// The longest link offered: Chromium opens URLs of up to 2 MiB (2,097,152 characters). A
// longer one would be copied but could not be opened.
export const longestlink = 2_000_000;

// The most bytes a link's input may unpack to. A link of 2 MB holds about 1.5 MB packed,
// a few megabytes of a real input; only the most repetitive text unpacks to tens of them, and
// an editor given that much stalls the page for seconds. Such a link is refused, with what it
// would have unpacked to (and Share link offers no link to more); a file that large is
// loaded as a file.
export const largestinput = 8 * 1024 * 1024;

function base64url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function frombase64url(text) {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

// All the bytes a stream gives, or an error past `limit` of them.
async function readall(stream, limit = Infinity) {
  const parts = [];
  let size = 0;
  const reader = stream.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel();
      throw new RangeError('too large');
    }
    parts.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

const through = (bytes, transform, limit) => readall(new Blob([bytes]).stream().pipeThrough(transform), limit);

const pack = async (text) => compressed + base64url(await through(new TextEncoder().encode(text), new CompressionStream('deflate-raw')));

// The link to `text`, and to the query file `queryfile` unless null, from the page at
// `location` (its length is the caller's to check).
export async function linkfor(text, location, queryfile = null) {
  const link = location.href.split('#')[0] + prefix + await pack(text);
  return queryfile === null ? link : link + queryfilepart + await pack(queryfile);
}

async function unpack(encoded) {
  const bytes = encoded.startsWith(compressed)
    ? await through(frombase64url(encoded.slice(compressed.length)), new DecompressionStream('deflate-raw'), largestinput)
    : frombase64url(encoded);
  // A link made here always holds UTF-8: bytes that are not are a damaged link.
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

// A fragment as it was made: mail programs and chat tools percent-encode characters of a
// link ("~" as %7E, "&" as %26), which a link made here never holds encoded.
function undone(hash) {
  try {
    return decodeURIComponent(hash);
  } catch {
    return hash;
  }
}

// What a fragment carries: `shared` is its input, or null when it carries none, and
// `queryfile` its query file, or null; `damaged` says it was meant to carry one that cannot
// be read, `toolarge` that it unpacks to more than largestinput.
export async function readlink(hash) {
  hash = undone(hash);
  if (!hash.startsWith(prefix)) return { shared: null, queryfile: null, damaged: false };
  try {
    const [input, queryfile] = hash.slice(prefix.length).split(queryfilepart);
    return { shared: await unpack(input), queryfile: queryfile === undefined ? null : await unpack(queryfile), damaged: false };
  } catch (error) {
    return { shared: null, queryfile: null, damaged: true, toolarge: error instanceof RangeError && error.message === 'too large' };
  }
}
