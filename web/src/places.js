// Places in the input: relquery counts lines from 1 and columns in bytes from 1; the editor
// counts characters (UTF-16 code units) from the start of the document.

function utf8length(codepoint) {
  if (codepoint < 0x80) return 1;
  if (codepoint < 0x800) return 2;
  if (codepoint < 0x10000) return 3;
  return 4;
}

// The character index in `text` where its first `bytes` UTF-8 bytes end.
export function charsforbytes(text, bytes) {
  let used = 0;
  let i = 0;
  while (i < text.length && used < bytes) {
    const codepoint = text.codePointAt(i);
    used += utf8length(codepoint);
    i += codepoint > 0xffff ? 2 : 1;
  }
  return i;
}

// The editor range {from, to} of LINE:COLUMN and LENGTH bytes, or null when the place lies
// outside the document. A piece of length 0 still marks one character.
export function rangeof(doc, line, column, length) {
  if (!line || line < 1 || line > doc.lines || column < 1) return null;
  const at = doc.line(line);
  const from = at.from + charsforbytes(at.text, column - 1);
  const startbyte = column - 1;
  let to = at.from + charsforbytes(at.text, startbyte + Math.max(length, 1));
  if (to > at.to) to = at.to;
  if (to <= from) to = Math.min(from + 1, doc.length);
  return { from: Math.min(from, at.to), to };
}
