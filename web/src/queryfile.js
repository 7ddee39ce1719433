// The page's two ways of holding the query: on the input file's first line, or in a query file
// beside the tables. The query file has an editor of its own, which knows the notation and the
// input's tables; a run sends it with the input (as --query=query.ra) and shows the one-line
// query it expanded to; the places of a run that stand in it are underlined there.
import { Compartment, StateEffect, Text } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin } from '@codemirror/view';
import { makeeditor } from './editor.js';
import { notation } from './notation.js';
import { querytokens, settables, tablesfield } from './language.js';
import { textof } from './engine.js';
import { el } from './render.js';
import { readkept, writekept } from './history.js';

// The name runs give the query file: messages show it.
export const queryname = 'query.ra';

const $ = (id) => document.getElementById(id);

// The mode and the query file's text are kept for the next visit, as the input is.
const lastkey = 'relquery-last-queryfile';
const keptlongest = 2_000_000;

function readlast() {
  try {
    const kept = JSON.parse(readkept(lastkey) ?? 'null');
    return typeof kept?.text === 'string' ? { on: kept.on === true, text: kept.text } : null;
  } catch {
    return null;
  }
}

// Storage full, turned off or refused: nothing is kept.
function writelast(on, text) {
  writekept(lastkey, text.length > keptlongest ? null : JSON.stringify({ on, text }));
}

// The expanded query is coloured up to this many characters (it can be megabytes long), and
// shown up to the second count; Copy takes all of it.
const colouredchars = 20_000;
const shownchars = 200_000;

const styleclass = {
  keyword: 'tok-command',
  operatorKeyword: 'tok-condition',
  tableName: 'tok-table',
  newTable: 'tok-table tok-new',
  columnName: 'tok-column',
  newColumn: 'tok-column tok-new',
  string: 'tok-constant',
};

// The one-line query as coloured pieces of text.
function colouredline(text) {
  const coloured = text.slice(0, colouredchars);
  const parts = querytokens(coloured).map((token) => {
    const piece = coloured.slice(token.from, token.to);
    const kind = styleclass[token.style];
    return kind ? el('span', { class: kind }, piece) : piece;
  });
  if (text.length > colouredchars) parts.push(text.slice(colouredchars, shownchars));
  if (text.length > shownchars) parts.push(`… (${text.length.toLocaleString('en')} characters in all: Copy takes the whole line)`);
  return parts;
}

// With a query file, the input's first line is not read: it is shown dimmed.
const ignoredfirstline = EditorView.decorations.of(Decoration.set([Decoration.line({
  class: 'cm-ignoredline',
  attributes: { title: 'With a query file, the input file’s first line is ignored' },
}).range(0)]));

// `input` is the input file's editor; `onrun` runs, `onedit` hears of every change of the
// query file's text and of the mode that the person makes.
export function makequeryfile({ input, onrun, onedit }) {
  const kept = readlast();
  let on = false;
  let editor = null;
  // The query file's text until its editor is made.
  let pending = kept?.text ?? '';
  // The query file's text of the run under way, and of the answer shown (null for a run
  // of the one-line input); whether the answer's steps stand in it.
  let running = null;
  let shown = null;
  let stepsinfile = false;
  let expanded = '';
  let rereadmarks = () => {};
  let keeping = null;
  // While a text is put in the editor by the page rather than typed.
  let quiet = false;

  const text = () => (editor ? editor.text() : pending);
  const keep = () => {
    clearTimeout(keeping);
    keeping = null;
    writelast(on, text());
  };
  window.addEventListener('pagehide', () => { if (keeping !== null) keep(); });

  // The input's first line is dimmed in this mode; the query file's marks of unknown names
  // are read again when the input's tables are. The input's editor is given these only once
  // this mode is first turned on: its configuration stays as it was made until then.
  const firstline = new Compartment();
  const tableswatch = ViewPlugin.define(() => {
    rereadmarks();
    return {
      update(update) {
        if (update.transactions.some((transaction) => transaction.effects.some((effect) => effect.is(settables)))) rereadmarks();
      },
    };
  });

  function make() {
    if (editor) return;
    input.view.dispatch({ effects: StateEffect.appendConfig.of([firstline.of([]), tableswatch]) });
    const language = notation(() => input.view.state.field(tablesfield));
    editor = makeeditor($('queryeditor'), {
      onrun,
      onedit: () => {
        clearTimeout(keeping);
        keeping = setTimeout(keep, 400);
        if (!quiet) onedit();
      },
      text: pending,
      language: language.extension,
      label: 'Query file: statements ending with ";", the last one the query',
    });
    rereadmarks = () => language.rereadmarks(editor.view);
  }

  // Puts a text in the editor, or keeps it for the editor yet to be made.
  function settext(value) {
    pending = value;
    quiet = true;
    editor?.settext(value);
    quiet = false;
  }

  function setmode(fileon) {
    on = fileon;
    if (on) make();
    $('queryfile-box').hidden = !on;
    $('mode-file').checked = on;
    $('mode-line').checked = !on;
    for (const part of document.querySelectorAll('[data-mode]')) part.hidden = part.dataset.mode !== (on ? 'file' : 'line');
    if (editor) input.view.dispatch({ effects: firstline.reconfigure(on ? ignoredfirstline : []) });
  }

  // The switch, turned by the person: a query file started from nothing takes the input's
  // query line as its one statement, so the same query runs either way.
  for (const radio of [$('mode-line'), $('mode-file')]) {
    radio.addEventListener('change', () => {
      const fileon = $('mode-file').checked;
      const query = input.view.state.doc.line(1).text.trim();
      if (fileon && text().trim() === '' && query !== '') settext(`${query}\n`);
      setmode(fileon);
      keep();
      onedit();
    });
  }

  $('loadqueryfile').addEventListener('change', async () => {
    const file = $('loadqueryfile').files[0];
    if (!file) return;
    make();
    editor.settext(new TextDecoder('utf-8').decode(await file.arrayBuffer()));
    $('loadqueryfile').value = '';
  });
  $('savequeryfile').addEventListener('click', () => {
    const url = URL.createObjectURL(new Blob([text()], { type: 'text/plain' }));
    el('a', { href: url, download: queryname }).click();
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
  });
  $('copyexpanded').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(expanded);
    } catch {
      getSelection().selectAllChildren($('expanded'));
    }
  });

  setmode(kept?.on === true);

  // Whether the query file's editor still holds the text of the answer shown.
  const holds = () => editor !== null && shown !== null && editor.text() === shown;

  return {
    // The query file's text in this mode, null in the one-line mode.
    current: () => (on ? text() : null),
    // Opens a query file (an example's, a shared or a past run's), or the one-line mode for
    // null. The text replaced is not heard of as an edit.
    set(queryfile) {
      if (queryfile !== null) settext(queryfile);
      setmode(queryfile !== null);
      keep();
    },
    // What a run sends beside the input: the query file and the option that names it.
    torun(options) {
      running = on ? text() : null;
      return on ? { options: [...options, `--query=${queryname}`], queryfile: running } : { options };
    },
    // The editor the answer shown places its steps in.
    stepeditor: () => (stepsinfile && editor ? editor : input),
    // The query file's text that ran, as a document, when the answer's steps are placed in it.
    stepsdoc: () => (stepsinfile && shown !== null ? Text.of(shown.split('\n')) : null),
    // The editor a diagnostic's place is in: for the query file, its mode is turned on.
    editorfor(place) {
      if (!place.inqueryfile || !editor) return input;
      if (!on) setmode(true);
      return editor;
    },
    // A step's piece, marked in the query file while it holds the text that ran; false when
    // the steps are the input's to mark.
    showpiece(step) {
      if (!stepsinfile) return false;
      // The run was of the query file even if the one-line mode was turned on since: its
      // piece is shown where it stands, never in an editor out of sight.
      if (!on) {
        // Shown first, then marked once laid out: an editor scrolled while out of sight
        // measures nothing.
        setmode(true);
        requestAnimationFrame(() => editor.showpiece(holds() ? step : null));
        return true;
      }
      editor.showpiece(holds() ? step : null);
      return true;
    },
    // The answer of the run just ended: the line its query file expanded to, and its
    // diagnostics placed in the query file, underlined there.
    show(answer) {
      shown = running;
      running = null;
      expanded = shown !== null ? textof(answer.expanded ?? '') : '';
      stepsinfile = expanded !== '';
      $('expanded-box').hidden = expanded === '';
      $('expanded').replaceChildren(...colouredline(expanded));
      if (!editor) return;
      editor.showpiece(null);
      const placed = holds() ? (answer.diagnostics ?? []).filter((found) => found.inqueryfile) : [];
      editor.showdiagnostics(placed.map((found) => ({
        ...found,
        message: textof(found.message),
        notes: found.notes.map((note) => ({ ...note, message: textof(note.message) })),
      })));
    },
    // Takes the answer shown off the query file's editor and the page.
    clear() {
      shown = null;
      stepsinfile = false;
      $('expanded-box').hidden = true;
      expanded = '';
      $('expanded').replaceChildren();
      editor?.showpiece(null);
      editor?.showdiagnostics([]);
    },
  };
}
