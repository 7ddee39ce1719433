// The input file's language for the editor: colours for the query line (command and
// condition words, table and column names, quoted constants, and what cannot be right), for
// header lines (table name, column names and types) and for value lines; completion of the
// words and names that fit where the cursor stands; and the names of the query that the input
// declares nowhere, marked.
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { autocompletion } from '@codemirror/autocomplete';
import { Decoration, EditorView, ViewPlugin } from '@codemirror/view';
import { StateEffect, StateField, RangeSetBuilder } from '@codemirror/state';
import { tags as t, Tag } from '@lezer/highlight';
import { edittables, readtables } from './schema.js';
import { commands, conditions, comparisons } from './words.js';

// The words of the language (commands and conditions, each with the shape of its operands as
// the completion shows it) come from words.js, which the build writes from the evaluator's
// word table.
const commandwords = Object.keys(commands);
const conditionwords = Object.keys(conditions);

// What a name stands for where it stands in the query.
const role = {
  table: 'table',          // a table expression: a table name or a command
  column: 'column',        // a column of project's list
  operand: 'operand',      // a comparison's operand: a column or a quoted constant
  condition: 'condition',  // a condition: a condition word
  newtable: 'newtable',    // rename's new table name
  newcolumn: 'newcolumn',  // one of rename's new column names
  other: 'other',          // inside a parenthesis the language gives no meaning
};

// The role of the text at the innermost open parenthesis of `stack`.
function roleat(stack) {
  const top = stack.at(-1);
  if (!top) return role.table;
  switch (top.word) {
    case 'union': case 'minus': case 'product': return role.table;
    case 'project': return top.arg === 0 ? role.table : role.column;
    case 'rename': return top.arg === 0 ? role.table : role.newtable;
    case 'select': return top.arg === 0 ? role.table : role.condition;
    case 'AND': case 'OR': case 'NOT': return role.condition;
    case 'renamehead': return role.newcolumn;
    default: return comparisons.has(top.word) ? role.operand : role.other;
  }
}

// Where the names of a table expression's columns come from: tables by name, or columns
// named in the query (a projection's list, a rename's new names).
function addsource(frame, source) {
  if (frame) (frame.operands[frame.arg] ??= []).push(source);
}

// The sources of the table an expression gives, once its parenthesis closes.
function sourcesof(frame) {
  switch (frame.word) {
    case 'product': return [...(frame.operands[0] ?? []), ...(frame.operands[1] ?? [])];
    case 'project': return [{ columns: frame.operands.slice(1).flat().flatMap((source) => source.columns ?? []) }];
    case 'rename': return frame.renamed ? [{ columns: frame.renamed }] : frame.operands[0] ?? [];
    default: return frame.operands[0] ?? [];
  }
}

// An open parenthesis of the query: the word before it (its head), which operand the text
// is at, and where each operand's columns come from. A head opens its frame, and the "(" right
// after it takes that frame.
function newframe(word, at, opened = false) {
  return { word, at, arg: 0, operands: [], opened };
}

const namechars = /[^ (),']/y;

// The next token of the query line from `at`, given the parentheses open before it (`stack`,
// changed as the token opens or closes one): {from, to, style, name?, role?}. Blanks give
// a token of style null.
export function querytoken(text, at, stack) {
  const c = text[at];
  const token = (to, style, more = {}) => ({ from: at, to, style, ...more });
  if (c === ' ' || c === '\t') {
    let to = at;
    while (text[to] === ' ' || text[to] === '\t') to++;
    return token(to, null);
  }
  if (c === "'") {
    const close = text.indexOf("'", at + 1);
    return token(close < 0 ? text.length : close + 1, 'string');
  }
  if (c === '(') {
    const top = stack.at(-1);
    if (top && !top.opened) top.opened = true;
    else stack.push(newframe('other', at, true));
    return token(at + 1, 'paren');
  }
  if (c === ')') {
    const frame = stack.pop();
    if (!frame) return token(at + 1, 'invalid');
    const parent = stack.at(-1);
    if (frame.word === 'renamehead') {
      if (parent?.word === 'rename') parent.renamed = frame.names;
    } else if (frame.word !== 'other') {
      for (const source of sourcesof(frame)) addsource(parent, source);
    }
    return token(at + 1, 'paren');
  }
  if (c === ',') {
    const frame = stack.at(-1);
    if (!frame) return token(at + 1, 'invalid');
    frame.arg++;
    return token(at + 1, 'separator');
  }
  let to = at;
  namechars.lastIndex = at;
  while (to < text.length && namechars.test(text)) to = namechars.lastIndex;
  const word = text.slice(at, to);
  const where = roleat(stack);
  const head = text[to] === '(';
  if (head) return headtoken(word, where, stack, token(to));
  const frame = stack.at(-1);
  // A name that holds a command word is taken for a command ("union (R, S)" is no union).
  if (where === role.table && commandwords.some((command) => word.includes(command))) {
    return { ...token(to, 'invalid'), name: word, role: where };
  }
  if (where === role.table) addsource(frame, { table: word });
  if (where === role.column) addsource(frame, { columns: [word] });
  if (where === role.newcolumn) (frame.names ??= []).push(word);
  const styles = {
    [role.table]: 'tableName',
    [role.column]: 'columnName',
    [role.operand]: 'columnName',
    [role.newtable]: 'newTable',
    [role.newcolumn]: 'newColumn',
    // A condition is a condition word and its parenthesis; a bare name is none.
    [role.condition]: 'invalid',
    [role.other]: null,
  };
  return { ...token(to, styles[where]), name: word, role: where };
}

// A word right before "(": a command or condition word, rename's new table name, or a table
// name with a parenthesized tail (which the evaluator ignores). A head that holds a command
// or condition word without being one ("preselect", "ANDX") is evaluated as select or NOT,
// which is hardly what it means.
function headtoken(word, where, stack, token) {
  const at = token.to;
  const open = (name) => stack.push(newframe(name, at));
  if (where === role.table || where === role.other) {
    if (commandwords.includes(word)) {
      open(word);
      return { ...token, style: 'keyword', word };
    }
    const holds = commandwords.some((command) => word.includes(command));
    if (where === role.table && !holds) addsource(stack.at(-1), { table: word });
    open('other');
    return { ...token, style: holds ? 'invalid' : where === role.table ? 'tableName' : null, name: word, role: where };
  }
  if (where === role.condition) {
    if (conditionwords.includes(word)) {
      open(word);
      return { ...token, style: 'operatorKeyword', word };
    }
    open(word.includes('NOT') ? 'NOT' : 'other');
    return { ...token, style: 'invalid' };
  }
  if (where === role.newtable) {
    open('renamehead');
    return { ...token, style: 'newTable' };
  }
  open('other');
  return { ...token, style: null };
}

// The query line's tokens, each with what it stands for.
export function querytokens(text) {
  const stack = [];
  const tokens = [];
  for (let at = 0; at < text.length;) {
    const token = querytoken(text, at, stack);
    tokens.push(token);
    at = token.to;
  }
  return tokens;
}

// Where the cursor stands in the query line: the role of the word being typed, the
// parentheses open there, and the word's start.
export function querycontext(text, pos) {
  const stack = [];
  let at = 0;
  while (at < pos) {
    const token = querytoken(text, at, stack);
    // The word under the cursor is the one being typed: its start counts, not its end.
    if (token.to >= pos && token.name !== undefined) return { role: roleat(stack), stack, from: token.from };
    if (token.to > pos) return { role: null, stack, from: pos };
    at = token.to;
  }
  return { role: roleat(stack), stack, from: pos };
}

// Header lines: the table name, then each column's name and type.
function headertoken(stream, state) {
  if (stream.eatSpace()) return null;
  if (state.header === 'name') {
    if (!stream.string.includes('(')) {
      stream.skipToEnd();
      return 'invalid';
    }
    stream.skipTo('(');
    state.header = 'open';
    return 'tableDefinition';
  }
  if (state.header === 'open') {
    stream.next();
    state.header = 'column';
    return 'paren';
  }
  // The line's last character closes the list, whatever it is.
  const last = stream.string.replace(/ +$/, '').length - 1;
  if (stream.pos >= last) {
    stream.skipToEnd();
    return 'paren';
  }
  if (stream.peek() === ',') {
    stream.next();
    state.header = 'column';
    return 'separator';
  }
  const word = /^[^ ,]+/.exec(stream.string.slice(stream.pos, last))?.[0] ?? '';
  if (!word) {
    stream.next();
    return null;
  }
  stream.pos += word.length;
  if (state.header === 'column') {
    state.header = 'type';
    return 'columnDefinition';
  }
  if (state.header === 'type') {
    state.header = 'rest';
    return 'typeName';
  }
  return null;
}

// Value lines: quoted values and bare numbers.
function valuetoken(stream) {
  if (stream.eatSpace()) return null;
  const c = stream.next();
  if (c === ',') return 'separator';
  if (c === "'") {
    if (!stream.skipTo(',')) stream.skipToEnd();
    return 'string';
  }
  stream.eatWhile(/[^,]/);
  return /^-?\d+(\.\d+)?$/.test(stream.current().trim()) ? 'number' : null;
}

// Token names as the style below colours them (the query file's language uses them too).
const tableName = Tag.define();
const columnName = Tag.define();
export const tokentable = {
  tableName,
  columnName,
  newTable: t.definition(tableName),
  newColumn: t.definition(columnName),
  tableDefinition: t.definition(tableName),
  columnDefinition: t.definition(columnName),
};

// The parser: each line's part (the query, a gap between blocks, a header or values) from the
// line before; on the query line, the parentheses open so far.
export const relquerylanguage = StreamLanguage.define({
  name: 'relquery',
  startState: () => ({ line: 0, part: 'query', stack: [], header: 'name' }),
  copyState: (state) => ({ ...state, stack: state.stack.map((frame) => ({ ...frame, operands: frame.operands.map((list) => [...list]) })) }),
  blankLine(state) {
    state.line++;
    if (state.line > 1) state.part = 'gap';
  },
  token(stream, state) {
    if (stream.sol()) {
      state.line++;
      if (state.line > 1) {
        state.stack = [];
        if (/^ *$/.test(stream.string)) state.part = 'gap';
        else if (state.part === 'gap' || state.part === 'query') state.part = 'header';
        else state.part = 'values';
        state.header = 'name';
      }
    }
    if (state.part === 'query') {
      const token = querytoken(stream.string, stream.pos, state.stack);
      stream.pos = token.to;
      return token.style;
    }
    if (state.part === 'header') return headertoken(stream, state);
    if (state.part === 'values') return valuetoken(stream);
    stream.skipToEnd();
    return null;
  },
  tokenTable: tokentable,
  languageData: { closeBrackets: { brackets: ['(', "'"] } },
});

// Colours from the page's variables, so that they follow light and dark mode.
export const relqueryhighlight = HighlightStyle.define([
  { tag: t.keyword, color: 'var(--syntax-command)', fontWeight: '600' },
  { tag: t.operatorKeyword, color: 'var(--syntax-condition)', fontWeight: '600' },
  { tag: tableName, color: 'var(--syntax-table)' },
  { tag: columnName, color: 'var(--syntax-column)' },
  { tag: t.definition(tableName), color: 'var(--syntax-table)', fontWeight: '600' },
  { tag: t.definition(columnName), color: 'var(--syntax-column)', fontWeight: '600' },
  { tag: t.typeName, color: 'var(--syntax-type)' },
  { tag: t.string, color: 'var(--syntax-constant)' },
  { tag: t.number, color: 'var(--syntax-constant)' },
  { tag: t.invalid, color: 'var(--error)', textDecoration: 'underline dotted' },
]);

// The tables of an editor's document.
export function tablesof(doc) {
  return readtables(doc.iterLines());
}

// The input's tables, for the completions and the marks of unknown names: read once, then
// kept up to date by each edit from the lines it wrote alone (an input can have millions of
// lines, and each keystroke must cost no more than in a short one).
export const settables = StateEffect.define();
export const tablesfield = StateField.define({
  create: (state) => tablesof(state.doc),
  update(tables, transaction) {
    for (const effect of transaction.effects) if (effect.is(settables)) return effect.value;
    if (!transaction.docChanged) return tables;
    // Several changes at once (several cursors) are taken as one from the first to the last.
    let from = Infinity;
    let to = 0;
    let written = 0;
    transaction.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      from = Math.min(from, fromA);
      to = Math.max(to, toA);
      written = Math.max(written, toB);
    });
    const before = transaction.startState.doc;
    const after = transaction.newDoc;
    return edittables(tables, after, before.lineAt(from).number, before.lineAt(to).number, after.lineAt(written).number);
  },
});

const tellafter = 150;

// Tells `ontables` of the tables once the text has rested (and of them at first), and marks the
// query line anew for them.
export function tablesreader(ontables) {
  return ViewPlugin.define((view) => {
    let timer = null;
    ontables(view.state.field(tablesfield));
    return {
      update(update) {
        if (!update.docChanged) return;
        clearTimeout(timer);
        timer = setTimeout(() => {
          const tables = view.state.field(tablesfield);
          view.dispatch({ effects: settables.of(tables) });
          ontables(tables);
        }, tellafter);
      },
      destroy: () => clearTimeout(timer),
    };
  });
}

// The column names that the sources stand for, and whether every source was known.
function columnsof(sources, tables) {
  const names = new Set();
  let known = true;
  for (const source of sources) {
    if (source.columns) source.columns.forEach((name) => names.add(name));
    const table = source.table !== undefined && tables.find((candidate) => candidate.name === source.table);
    if (table) table.columns.forEach((column) => names.add(column.name));
    else if (source.table !== undefined) known = false;
  }
  return { names, known };
}

// The columns that a column name at the cursor can be: those of the table that the nearest
// project or select works on, or every column of the input when that is not known.
function columnsinreach(stack, tables) {
  const frame = stack.findLast((open) => open.word === 'project' || open.word === 'select');
  const found = frame ? columnsof(frame.operands[0] ?? [], tables) : { names: new Set(), known: false };
  if (!found.known || found.names.size === 0) {
    for (const table of tables) table.columns.forEach((column) => found.names.add(column.name));
  }
  return [...found.names];
}

// Completions on the query line: table names and command words where a table expression
// goes, column names where a column goes, condition words where a condition goes.
function complete(context) {
  const line = context.state.doc.line(1);
  if (context.pos > line.to) return null;
  const { role: where, stack, from } = querycontext(line.text, context.pos - line.from);
  const typed = context.state.sliceDoc(line.from + from, context.pos);
  if (!context.explicit && typed === '' && where !== role.column && where !== role.operand) return null;
  const tables = context.state.field(tablesfield);
  const words = (list, type) => Object.entries(list).map(([label, info]) => ({
    label, type, detail: info.split(':')[0], info: info.split(': ')[1], apply: `${label}(`, boost: -1,
  }));
  let options;
  if (where === role.table || where === role.other) {
    options = [...tables.map((table) => ({ label: table.name, type: 'class', detail: `table, ${table.rows} ${table.rows === 1 ? 'row' : 'rows'}` })), ...words(commands, 'keyword')];
  } else if (where === role.column || where === role.operand) {
    options = columnsinreach(stack, tables).map((name) => ({ label: name, type: 'property', detail: 'column' }));
  } else if (where === role.condition) {
    options = words(conditions, 'keyword');
  } else {
    return null;
  }
  return { from: line.from + from, options, validFor: /^[^ (),']*$/ };
}

export const relquerycompletion = autocompletion({ override: [complete], icons: false });

// Names of the query line that no table of the input declares: a table name that is no
// table, a column name that no table has. Marked and titled, before any run.
const unknownmark = (title) => Decoration.mark({ class: 'cm-unknownname', attributes: { title } });

function unknownnames(state) {
  const tables = state.field(tablesfield);
  const line = state.doc.line(1);
  const builder = new RangeSetBuilder();
  const stack = [];
  for (let at = 0; at < line.text.length;) {
    const token = querytoken(line.text, at, stack);
    at = token.to;
    if (!token.name || token.style === 'invalid') continue;
    // A column token changes no first operand, which is where its table comes from.
    if (token.role === role.table && !tables.some((table) => table.name === token.name)) {
      builder.add(line.from + token.from, line.from + token.to, unknownmark(`The input has no table named ${token.name}`));
    } else if ((token.role === role.column || token.role === role.operand) && !columnsinreach(stack, tables).includes(token.name)) {
      builder.add(line.from + token.from, line.from + token.to, unknownmark(`No table here has a column named ${token.name}`));
    }
  }
  return builder.finish();
}

export const unknownnamesfield = StateField.define({
  create: unknownnames,
  update(marks, transaction) {
    const reread = transaction.effects.some((effect) => effect.is(settables));
    const touched = transaction.docChanged && transaction.changes.touchesRange(0, transaction.startState.doc.line(1).to);
    return reread || touched ? unknownnames(transaction.state) : marks.map(transaction.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});

// Everything above, for the editor's extensions.
export function relquery(ontables) {
  return [relquerylanguage, syntaxHighlighting(relqueryhighlight), tablesfield, tablesreader(ontables), unknownnamesfield, relquerycompletion];
}
