// The query file's language for its editor: colours for the notation (command, sugar and
// condition words, table and column names, names of statements, quoted values, comments,
// and what cannot be right), completion of the words and names that fit where the cursor
// stands, and the names the input declares nowhere, marked. The tables come from the input
// editor beside it.
//
// The notation: statements separated by ";", blanks and line breaks anywhere between tokens,
// comments from "--" to the end of a line, "Name = expression;" naming a result that later
// statements use. Every token lies on one line (a value ends on its line), so the text is cut
// a line at a time; what a name stands for follows from the parentheses open around it.
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { autocompletion } from '@codemirror/autocomplete';
import { Decoration, EditorView, ViewPlugin } from '@codemirror/view';
import { StateEffect, StateField } from '@codemirror/state';
import { tags as t } from '@lezer/highlight';
import { relqueryhighlight, tokentable } from './language.js';
import { commands, conditions, comparisons, notationcommands } from './words.js';

// notationcommands (words.js): the one-line language's commands, rename with its second form,
// and the four sugar words.
const commandwords = Object.keys(notationcommands);
const conditionwords = Object.keys(conditions);
// The one-line query reads a name holding one of these as that command.
const onelinewords = Object.keys(commands);

// Tokens of a line ---------------------------------------------------------------------------

const blanks = /[ \t\r\v\f\ufeff]/;

function isdelimiter(c) {
  return blanks.test(c) || c === '(' || c === ')' || c === ',' || c === ';' || c === '=' || c === "'";
}

// The end of the value whose quote stands at `open`: the first later quote on the line that is
// followed, past blanks, by ",", ")", ";", a comment or the line's end; -1 when none is.
function valueend(line, open) {
  for (let close = line.indexOf("'", open + 1); close >= 0; close = line.indexOf("'", close + 1)) {
    let after = close + 1;
    while (after < line.length && blanks.test(line[after])) after++;
    const c = line[after];
    if (c === undefined || c === ',' || c === ')' || c === ';' || line.startsWith('--', after)) return close + 1;
  }
  return -1;
}

// The token of `line` that starts at `at`: {kind, to}. Kinds: blank, comment, name, value,
// badvalue (unclosed, or holding a parenthesis), open, close, comma, semicolon, equals, arrow.
export function linetoken(line, at) {
  const c = line[at];
  if (blanks.test(c)) {
    let to = at + 1;
    while (to < line.length && blanks.test(line[to])) to++;
    return { kind: 'blank', to };
  }
  if (line.startsWith('--', at)) return { kind: 'comment', to: line.length };
  if (line.startsWith('->', at)) return { kind: 'arrow', to: at + 2 };
  if (c === "'") {
    const end = valueend(line, at);
    if (end < 0) return { kind: 'badvalue', to: line.length };
    return { kind: /[()]/.test(line.slice(at, end)) ? 'badvalue' : 'value', to: end };
  }
  const single = { '(': 'open', ')': 'close', ',': 'comma', ';': 'semicolon', '=': 'equals' }[c];
  if (single) return { kind: single, to: at + 1 };
  let to = at;
  while (to < line.length && !isdelimiter(line[to]) && !(line[to] === '-' && (line[to + 1] === '-' || line[to + 1] === '>'))) to++;
  return { kind: 'name', to };
}

// The kind of the next token of the line after `at` that is not a blank ('' at its end).
function nextkind(line, at) {
  while (at < line.length) {
    const token = linetoken(line, at);
    if (token.kind !== 'blank') return token.kind === 'comment' ? '' : token.kind;
    at = token.to;
  }
  return '';
}

// What a name stands for where it stands ------------------------------------------------------

export const role = {
  binding: 'binding',      // the name a statement is given: Name = …
  table: 'table',          // a table expression: a table, a statement's name or a command
  column: 'column',        // a column of project's list
  operand: 'operand',      // a comparison's operand: a column or a quoted value
  condition: 'condition',  // a condition: a condition word
  renamed: 'renamed',      // rename's new names: a -> x, or Name(x, y)
  newcolumn: 'newcolumn',  // a new column name: after "->" or in Name(x, y)
  other: 'other',          // where the notation gives no meaning
};

// Operands past a word's last are nothing the notation reads: they get role.other.
function roleat(state) {
  if (state.afterarrow) return role.newcolumn;
  const top = state.stack.at(-1);
  if (!top) return role.table;
  const { word, arg } = top;
  switch (word) {
    case 'union': case 'minus': case 'product': case 'intersect': case 'divide': case 'natjoin':
      return arg < 2 ? role.table : role.other;
    case 'project': return arg === 0 ? role.table : role.column;
    case 'rename': return arg === 0 ? role.table : role.renamed;
    case 'select': return [role.table, role.condition][arg] ?? role.other;
    case 'join': return [role.table, role.table, role.condition][arg] ?? role.other;
    case 'AND': case 'OR': return arg < 2 ? role.condition : role.other;
    case 'NOT': return arg < 1 ? role.condition : role.other;
    case 'renamehead': return role.newcolumn;
    default: return comparisons.has(word) && arg < 2 ? role.operand : role.other;
  }
}

// The reader's state between tokens: the parentheses open (each a frame: the word before it,
// which operand the text is at, and what each operand's columns are, when tables are known),
// where the statement stands, and the names bound by the statements before.
export function startstate() {
  return { stack: [], phase: 'start', binding: null, afterarrow: false, arrowfrom: null, result: null, bound: new Map() };
}

export function copystate(state) {
  return {
    ...state,
    stack: state.stack.map((frame) => ({ ...frame, operands: [...frame.operands], listed: [...frame.listed], arrows: [...frame.arrows] })),
    bound: new Map(state.bound),
  };
}

function newframe(word) {
  return { word, arg: 0, opened: false, operands: [], listed: [], arrows: [], renamed: null };
}

// The columns of a frame's result once its ")" is read, or null when they are not known.
function columnsof(frame) {
  const [first, second] = frame.operands;
  const both = first && second;
  switch (frame.word) {
    case 'product': case 'join': return both ? [...first, ...second] : null;
    case 'natjoin': return both ? [...first, ...second.filter((name) => !first.includes(name))] : null;
    case 'divide': return both ? first.filter((name) => !second.includes(name)) : null;
    case 'union': case 'minus': case 'intersect': case 'select': return first ?? null;
    case 'project': return frame.listed;
    case 'rename': {
      if (frame.renamed) return frame.renamed;
      if (!first) return null;
      const to = new Map(frame.arrows);
      return first.map((name) => to.get(name) ?? name);
    }
    default: return null;
  }
}

// An operand of the innermost frame got its columns (a table, or a frame just closed).
function setoperand(state, columns) {
  const top = state.stack.at(-1);
  if (top) top.operands[top.arg] = columns;
  else state.result = columns;
}

// Reads one token at `at` of `line`, given the tables ({name, columns}) when columns are
// followed, or null. Gives {from, to, style, kind, name?, role?} and moves the state on.
export function readtoken(line, at, state, tables = null) {
  const { kind, to } = linetoken(line, at);
  const token = (style, more = {}) => ({ from: at, to, kind, style, ...more });
  switch (kind) {
    case 'blank': return token(null);
    case 'comment': return token('comment');
    case 'semicolon': {
      const closed = state.stack.length === 0;
      if (state.binding !== null && closed) state.bound.set(state.binding, state.result);
      Object.assign(state, { stack: [], phase: 'start', binding: null, afterarrow: false, arrowfrom: null, result: null });
      return token(closed ? 'separator' : 'invalid');
    }
    case 'equals':
      if (state.phase !== 'named') return token('invalid');
      state.phase = 'expression';
      return token('definitionOperator');
    case 'arrow': {
      const top = state.stack.at(-1);
      if (state.arrowfrom === null || top?.word !== 'rename') return token('invalid');
      state.afterarrow = true;
      return token('operator');
    }
    case 'open': {
      const top = state.stack.at(-1);
      if (top && !top.opened) {
        top.opened = true;
        return token('paren');
      }
      // A "(" after no word opens a parenthesis that means nothing.
      const frame = newframe('other');
      frame.opened = true;
      state.stack.push(frame);
      return token('invalid');
    }
    case 'close': {
      const frame = state.stack.pop();
      if (!frame) return token('invalid');
      if (frame.word === 'renamehead') {
        const parent = state.stack.at(-1);
        if (parent?.word === 'rename') parent.renamed = frame.listed;
      } else if (frame.word !== 'other' && !conditionwords.includes(frame.word)) {
        setoperand(state, tables ? columnsof(frame) : null);
      }
      if (state.stack.length === 0) state.phase = 'done';
      return token('paren');
    }
    case 'comma': {
      const top = state.stack.at(-1);
      if (!top) return token('invalid');
      top.arg++;
      state.afterarrow = false;
      state.arrowfrom = null;
      return token('separator');
    }
    case 'value': case 'badvalue': {
      const where = roleat(state);
      if (state.stack.length === 0) state.phase = 'done';
      return token(kind === 'value' && where === role.operand ? 'string' : 'invalid', { role: where });
    }
    default: return nametoken(line.slice(at, to), nextkind(line, to), state, tables, token);
  }
}

// A name, and the kind of the token after it on its line.
function nametoken(name, after, state, tables, token) {
  // "Name =" at the start of a statement names it.
  if (state.phase === 'start' && after === 'equals') {
    state.binding = name;
    state.phase = 'named';
    return token('newTable', { name, role: role.binding });
  }
  if (state.phase === 'done') return token('invalid', { name, role: role.other });
  const where = roleat(state);
  const toplevel = state.stack.length === 0;
  if (toplevel) state.phase = 'expression';
  if (after === 'open') return headtoken(name, where, state, token);
  if (where === role.renamed && after === 'arrow') {
    state.arrowfrom = name;
    return token('columnName', { name, role: role.renamed });
  }
  if (where === role.newcolumn && state.afterarrow) {
    state.stack.at(-1).arrows.push([state.arrowfrom, name]);
    state.afterarrow = false;
    state.arrowfrom = null;
    return token('newColumn', { name, role: where });
  }
  if (toplevel) state.phase = 'done';
  if (where === role.table) {
    // A statement's name stands for its result, before any table of that name.
    const table = tables?.find((candidate) => candidate.name === name);
    if (tables) setoperand(state, state.bound.has(name) ? state.bound.get(name) : table?.columns.map((column) => column.name) ?? null);
    return token('tableName', { name, role: where });
  }
  if (where === role.column) state.stack.at(-1).listed.push(name);
  if (where === role.newcolumn) state.stack.at(-1).listed.push(name);
  const styles = {
    [role.column]: 'columnName',
    [role.operand]: 'columnName',
    [role.newcolumn]: 'newColumn',
    // A condition is a condition word and its parenthesis; rename's new names are a -> x.
    [role.condition]: 'invalid',
    [role.renamed]: 'invalid',
    [role.other]: null,
  };
  return token(styles[where], { name, role: where });
}

// A word right before "(": a command or sugar word, a condition word, or rename's new table
// name; anything else cannot stand there.
function headtoken(name, where, state, token) {
  const open = (word) => state.stack.push(newframe(word));
  if (where === role.table && commandwords.includes(name)) {
    open(name);
    return token('keyword', { word: name, role: where });
  }
  if (where === role.condition && conditionwords.includes(name)) {
    open(name);
    return token('operatorKeyword', { word: name, role: where });
  }
  if (where === role.renamed && state.stack.at(-1).arg === 1) {
    open('renamehead');
    return token('newTable', { name, role: where });
  }
  open('other');
  return token('invalid', { name, role: where });
}

// The tokens of a whole text, each with the line it stands on ({line, from, to} in the line);
// with tables, the names of statements are followed to their columns.
export function readnotation(text, tables = null) {
  const state = startstate();
  const tokens = [];
  let number = 0;
  let offset = 0;
  for (const line of text.split('\n')) {
    number++;
    for (let at = 0; at < line.length;) {
      const token = readtoken(line, at, state, tables);
      token.line = number;
      token.offset = offset + at;
      tokens.push(token);
      at = token.to;
    }
    offset += line.length + 1;
  }
  return { tokens, state };
}

// The editor ----------------------------------------------------------------------------------

export const notationlanguage = StreamLanguage.define({
  name: 'relquery-notation',
  startState: startstate,
  copyState: copystate,
  token(stream, state) {
    const token = readtoken(stream.string, stream.pos, state);
    stream.pos = token.to;
    return token.style;
  },
  tokenTable: tokentable,
  languageData: { commentTokens: { line: '--' }, closeBrackets: { brackets: ['(', "'"] } },
});

const notationhighlight = HighlightStyle.define([
  { tag: t.comment, color: 'var(--syntax-comment)', fontStyle: 'italic' },
  { tag: [t.operator, t.definitionOperator], color: 'var(--syntax-command)' },
]);

// The columns that a column name at the cursor can be: those of the table that the nearest
// project, select or join works on, or every column there is when they are not known.
export function columnsinreach(state, tables) {
  const frame = state.stack.findLast((open) => ['project', 'select', 'join', 'rename'].includes(open.word));
  let found = null;
  if (frame?.word === 'join') found = frame.operands[0] && frame.operands[1] ? [...frame.operands[0], ...frame.operands[1]] : null;
  else if (frame) found = frame.operands[0] ?? null;
  if (found && found.length > 0) return { names: [...new Set(found)], known: true };
  const all = new Set();
  for (const table of tables) table.columns.forEach((column) => all.add(column.name));
  for (const columns of state.bound.values()) columns?.forEach((name) => all.add(name));
  return { names: [...all], known: false };
}

// Where the cursor stands in the text: the role of the word being typed, the reader's state
// there and the word's start.
export function notationcontext(text, pos, tables = []) {
  const state = startstate();
  const lines = text.slice(0, pos).split('\n');
  const last = lines.pop();
  let offset = 0;
  for (const line of lines) {
    for (let at = 0; at < line.length;) at = readtoken(line, at, state, tables).to;
    offset += line.length + 1;
  }
  // The last line is read whole, so that a word knows what follows it; the cursor is in it.
  const whole = text.slice(offset).split('\n')[0];
  const cursor = last.length;
  for (let at = 0; at < whole.length;) {
    const before = copystate(state);
    const { kind, to } = linetoken(whole, at);
    if (at >= cursor) return { role: roleat(state), state, from: offset + cursor };
    if (to >= cursor && kind === 'name') {
      return { role: nextkind(whole, to) === 'equals' && before.phase === 'start' ? role.binding : roleat(before), state: before, from: offset + at };
    }
    // Inside a token (a comment or an unclosed value runs on to the line's end) nothing is
    // offered.
    if (to > cursor || (to === cursor && (kind === 'comment' || kind === 'badvalue'))) return { role: null, state, from: offset + cursor };
    readtoken(whole, at, state, tables);
    at = to;
  }
  return { role: roleat(state), state, from: offset + cursor };
}

function complete(gettables) {
  return (context) => {
    const tables = gettables();
    const text = context.state.doc.toString();
    const { role: where, state, from } = notationcontext(text, context.pos, tables);
    const typed = context.state.sliceDoc(from, context.pos);
    if (!context.explicit && typed === '' && where !== role.column && where !== role.operand) return null;
    const words = (list, type) => Object.entries(list).map(([label, info]) => ({
      label, type, detail: info.split(':')[0], info: info.split(': ')[1], apply: `${label}(`, boost: -1,
    }));
    let options;
    if (where === role.table) {
      const named = [...state.bound.keys()].map((name) => ({ label: name, type: 'variable', detail: 'statement' }));
      const declared = tables.map((table) => ({ label: table.name, type: 'class', detail: `table, ${table.rows} ${table.rows === 1 ? 'row' : 'rows'}` }));
      options = [...named, ...declared, ...words(notationcommands, 'keyword')];
    } else if (where === role.column || where === role.operand || where === role.renamed) {
      options = columnsinreach(state, tables).names.map((name) => ({ label: name, type: 'property', detail: 'column' }));
    } else if (where === role.condition) {
      options = words(conditions, 'keyword');
    } else {
      return null;
    }
    return { from, options, validFor: /^[^ \t(),;=']*$/ };
  };
}

// Names that no table of the input declares and no statement before names, and columns that
// the table at hand lacks. Marked and titled, before any run.
const mark = (title) => Decoration.mark({ class: 'cm-unknownname', attributes: { title } });

export function unknownnames(text, tables) {
  const found = [];
  const state = startstate();
  let offset = 0;
  for (const line of text.split('\n')) {
    for (let at = 0; at < line.length;) {
      const reach = () => columnsinreach(state, tables);
      const token = readtoken(line, at, state, tables);
      at = token.to;
      if (token.kind !== 'name' || token.style === 'invalid') continue;
      const place = { from: offset + token.from, to: offset + token.to };
      if (token.role === role.table && token.style === 'tableName' && !state.bound.has(token.name)) {
        const table = tables.some((candidate) => candidate.name === token.name);
        const word = onelinewords.find((command) => token.name.includes(command));
        if (!table) found.push({ ...place, title: `The input has no table named ${token.name}, and no statement before names it` });
        else if (word) found.push({ ...place, title: `The one-line query reads a name holding ${word} as that command: this table cannot be used` });
      }
      if (token.role === role.column || token.role === role.operand || (token.role === role.renamed && token.style === 'columnName')) {
        // Read after the token, the reach of a column of project's list is still its table's.
        const { names, known } = reach();
        if (known && !names.includes(token.name)) found.push({ ...place, title: `No table here has a column named ${token.name}` });
      }
    }
    offset += line.length + 1;
  }
  return found;
}

// Marks are read again a moment after the text or the input's tables stop changing.
const setmarks = StateEffect.define();
const marksfield = StateField.define({
  create: () => Decoration.none,
  update(marks, transaction) {
    for (const effect of transaction.effects) if (effect.is(setmarks)) return effect.value;
    return marks.map(transaction.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});

const rereadafter = 150;

function marksreader(gettables) {
  return ViewPlugin.define((view) => {
    let timer = null;
    const reread = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        const found = unknownnames(view.state.doc.toString(), gettables());
        view.dispatch({ effects: setmarks.of(Decoration.set(found.map((at) => mark(at.title).range(at.from, at.to)), true)) });
      }, rereadafter);
    };
    reread();
    return {
      update(update) { if (update.docChanged) reread(); },
      reread,
      destroy: () => clearTimeout(timer),
    };
  });
}

// Everything above, for the query file's editor. `gettables` gives the input's tables as last
// read; the plugin's `reread` (see rereadmarks) is called when they change.
export function notation(gettables) {
  const reader = marksreader(gettables);
  return {
    extension: [notationlanguage, syntaxHighlighting(relqueryhighlight), syntaxHighlighting(notationhighlight), marksfield, reader,
      autocompletion({ override: [complete(gettables)], icons: false })],
    rereadmarks: (view) => view.plugin(reader)?.reread(),
  };
}
