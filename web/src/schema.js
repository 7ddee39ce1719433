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

export const blank = /^ *$/;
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

// The tables after an edit, from the tables before it, with work in proportion to the lines
// the edit wrote and to the number of tables, never to the whole text: an input of 50 MB is
// edited as fast as a short one. The tables are the runs of non-blank lines after the first;
// lines that the edit left alone are what they were (in a run or between runs), so only the
// lines it wrote are read. The edit took lines [from, to] of the text before it and wrote
// lines [from, written] of `after` (CodeMirror's Text) in their place.
export function edittables(tables, after, from, to, written) {
  const delta = written - to;
  // The tables that end above the line over the edit, and those that start below the line
  // under it, are as they were (the latter moved by the lines added or taken).
  const kept = tables.filter((table) => table.line + table.rows < from - 1);
  const moved = tables.filter((table) => table.line > to + 1).map((table) => ({ ...table, line: table.line + delta }));
  const touched = tables.filter((table) => table.line + table.rows >= from - 1 && table.line <= to + 1);
  const made = [];
  let current = null;
  const start = (line, header) => {
    current = {
      name: header.name,
      columns: header.columns,
      ...(header.problem ? { problem: header.problem } : {}),
      line,
      ordered: header.ordered ?? [...header.columns].sort((a, b) => byteorder(a.name, b.name)),
      rows: 0,
    };
    made.push(current);
  };
  // The lines of a touched table above the edit stay in it, its header as read before.
  const first = touched[0];
  if (first && first.line < from) {
    start(first.line, first);
    current.rows = from - first.line - 1;
  }
  let number = from;
  for (const text of after.iterLines(from, written + 1)) {
    if (number === 1 || blank.test(text)) current = null;
    else if (current) current.rows++;
    else start(number, readheader(text));
    number++;
  }
  // And so do those below it, up to the end of the last touched table.
  const last = touched.at(-1);
  const end = last ? last.line + last.rows + delta : written;
  if (end > written) {
    if (current) {
      current.rows += end - written;
    } else {
      start(written + 1, last.line > to ? last : readheader(after.line(written + 1).text));
      current.rows = end - written - 1;
    }
  }
  return [...kept, ...made, ...moved];
}
