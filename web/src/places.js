// Places in the input: relquery counts lines from 1 and columns in bytes from 1; the editor
// counts characters (UTF-16 code units) from the start of the document.

function utf8length(codepoint) {
  if (codepoint < 0x80) return 1;
  if (codepoint < 0x800) return 2;
  if (codepoint < 0x10000) return 3;
  return 4;
}

// The editor range {from, to} of LINE:COLUMN and LENGTH bytes, or null when the place lies
// outside the document. A piece of length 0 still marks one character.
export function rangeof(doc, line, column, length) {
  return placesin(doc)(line, column, length);
}

const ascii = /^[\x00-\x7f]*$/;

// For each count of UTF-8 bytes from the start of `text`, the character index where they end
// (a count that ends inside a character takes all of it).
function charsforbytes(text) {
  const at = [0];
  for (let i = 0; i < text.length;) {
    const codepoint = text.codePointAt(i);
    i += codepoint > 0xffff ? 2 : 1;
    for (let k = utf8length(codepoint); k > 0; k--) at.push(i);
  }
  return at;
}

// rangeof for many places in one document, such as every step of a query thousands of steps
// long: each line is read once, and a place in it is found without counting from its start.
export function placesin(doc) {
  const lines = new Map();
  const lineat = (line) => {
    let found = lines.get(line);
    if (!found) {
      const { from, to, text } = doc.line(line);
      found = { from, to, bytes: ascii.test(text) ? null : charsforbytes(text) };
      lines.set(line, found);
    }
    return found;
  };
  return (line, column, length) => {
    if (!line || line < 1 || line > doc.lines || column < 1) return null;
    const at = lineat(line);
    const chars = (bytes) => (at.bytes ? at.bytes[Math.min(bytes, at.bytes.length - 1)] : Math.min(bytes, at.to - at.from));
    const from = at.from + chars(column - 1);
    let to = at.from + chars(column - 1 + Math.max(length, 1));
    if (to > at.to) to = at.to;
    if (to <= from) to = Math.min(from + 1, doc.length);
    return { from: Math.min(from, at.to), to };
  };
}
