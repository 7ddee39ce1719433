// The tables an input declares, read from the editor's text as the evaluator reads the file:
// for the schema panel, the editor's colours and its completions, live as one types and
// before any run. Only header lines are taken apart; value lines are counted.
//
// The first line is the query. Then blocks follow: a header line and its value lines, up to a
// line that is empty or holds only blanks; such lines between blocks are skipped. A header
// line is the table name, "(", and column definitions separated by commas, the last one
// ending before the line's last character; a definition is the column's name and its type,
// each the first word after blanks. Values of a value line are given in column order: the
// byte order of the column names.

const blank = /^ *$/;
const encoder = new TextEncoder();

// Byte order of two texts' UTF-8 forms (JavaScript compares UTF-16 code units, which orders
// characters beyond U+FFFF differently).
export function byteorder(a, b) {
  const x = encoder.encode(a);
  const y = encoder.encode(b);
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; i++) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}

// Leading and trailing blanks off (blanks are spaces: a tab is content).
function trimblanks(text) {
  return text.replace(/^ +/, '').replace(/ +$/, '');
}

// The first word of a text after its blanks, and what follows it.
function firstword(text) {
  const rest = text.replace(/^ +/, '');
  const end = rest.indexOf(' ');
  return end < 0 ? [rest, ''] : [rest.slice(0, end), rest.slice(end)];
}

// A header line taken apart: {name, columns: [{name, type}] in declaration order}, or
// {name: the line, problem} when it has no "(".
export function readheader(line) {
  const text = trimblanks(line);
  const open = text.indexOf('(');
  if (open < 0) return { name: text, columns: [], problem: 'a header line needs "(" after the table name' };
  const definitions = [];
  let start = open + 1;
  for (let comma = text.indexOf(',', start); comma >= 0; comma = text.indexOf(',', start)) {
    definitions.push(text.slice(start, comma));
    start = comma + 1;
  }
  definitions.push(start < text.length - 1 ? text.slice(start, text.length - 1) : '');
  const columns = definitions.map((definition) => {
    const [name, rest] = firstword(definition);
    const [typeword] = firstword(rest);
    return { name, type: typeword.split(',')[0] };
  });
  return { name: text.slice(0, open), columns };
}

// The tables of an input given as its lines, from the first (the query):
// [{name, line, columns (declaration order), ordered (name order), rows, problem?}].
export function readtables(lines) {
  const tables = [];
  let current = null;
  let number = 0;
  for (const line of lines) {
    if (++number === 1) continue;
    const isblank = blank.test(line);
    if (current && !isblank) {
      current.rows++;
    } else if (current) {
      current = null;
    } else if (!isblank) {
      const header = readheader(line);
      current = {
        ...header,
        line: number,
        ordered: [...header.columns].sort((a, b) => byteorder(a.name, b.name)),
        rows: 0,
      };
      tables.push(current);
    }
  }
  return tables;
}

// The same from a whole text, its lines ended by a line feed (a carriage return before it is
// not part of the line) and a last line without one counted too.
export function readtext(text) {
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return readtables(lines.map((line) => line.replace(/\r$/, '')));
}
