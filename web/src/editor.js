// The input editor: CodeMirror with line numbers, the input file's language (colours,
// completions, unknown names marked; see language.js), the run's errors and warnings
// underlined (message on hover, marker in the gutter), and one highlighted piece of the query
// for the chosen tree step.
import { basicSetup } from 'codemirror';
import { EditorView, keymap, Decoration } from '@codemirror/view';
import { EditorState, EditorSelection, StateEffect, StateField, Prec } from '@codemirror/state';
import { setDiagnostics, lintGutter, diagnosticCount } from '@codemirror/lint';
import { rangeof } from './places.js';
import { relquery, settables, tablesof } from './language.js';

const setpiece = StateEffect.define();

// The highlighted piece follows edits, and goes when another is set or none is.
const piecefield = StateField.define({
  create: () => Decoration.none,
  update(pieces, transaction) {
    pieces = pieces.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (effect.is(setpiece)) {
        pieces = effect.value
          ? Decoration.set([Decoration.mark({ class: 'cm-piece' }).range(effect.value.from, effect.value.to)])
          : Decoration.none;
      }
    }
    return pieces;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// Colours come from the page's variables, so the editor follows light and dark mode.
const theme = EditorView.theme({
  '&': { backgroundColor: 'var(--bg)', color: 'var(--fg)', fontSize: '14px' },
  // The focus ring of the rest of the page, inside the editor's box (which clips what
  // stands outside it), in place of the thin dotted line that cannot be seen on a dark page.
  '&.cm-focused': { outline: '3px solid var(--focus)', outlineOffset: '-3px' },
  '.cm-content': { caretColor: 'var(--fg)' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--fg)' },
  '.cm-gutters': { backgroundColor: 'var(--gutter)', color: 'var(--muted)', borderRight: '1px solid var(--border)' },
  '.cm-activeLine': { backgroundColor: 'color-mix(in srgb, var(--panel) 60%, transparent)' },
  '.cm-activeLineGutter': { backgroundColor: 'var(--panel)' },
  '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': {
    backgroundColor: 'color-mix(in srgb, var(--accent) 30%, transparent)',
  },
  '.cm-tooltip': { backgroundColor: 'var(--panel)', color: 'var(--fg)', border: '1px solid var(--border)' },
  '.cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]': { backgroundColor: 'var(--accent)', color: 'var(--accent-fg)' },
  '.cm-completionDetail': { fontStyle: 'normal', opacity: '0.8', marginLeft: '1em' },
  '.cm-completionInfo': { maxWidth: '24em' },
  '.cm-panels': { backgroundColor: 'var(--panel)', color: 'var(--fg)' },
  // Underlines of errors, warnings and notes: a thick wavy line in the page's colour for the
  // level, which is chosen to stand out on the background of either scheme.
  '.cm-lintRange': { backgroundImage: 'none', textDecorationLine: 'underline', textDecorationStyle: 'wavy',
    textDecorationThickness: '2px', textUnderlineOffset: '3px', textDecorationSkipInk: 'none' },
  '.cm-lintRange-error': { textDecorationColor: 'var(--error)' },
  '.cm-lintRange-warning': { textDecorationColor: 'var(--warning)' },
  '.cm-lintRange-info, .cm-lintRange-hint': { textDecorationColor: 'var(--note)' },
});

// `onrun` runs the input, `onedit` hears of every change of the text, `ontables` gets the
// input's tables each time they are read (at first, and after the text has changed).
// `language` and `label` make an editor of another text (the query file) than the input file.
export function makeeditor(parent, { onrun, onedit = () => {}, ontables = () => {}, text, language, label }) {
  // A step's piece is scrolled into view inside the editor only: the page stays where it is,
  // by the tree that the step was chosen in.
  let pieceonly = false;
  let marked = false;
  const piecescroll = EditorView.scrollHandler.of((view, range) => {
    if (!pieceonly) return false;
    pieceonly = false;
    view.requestMeasure({
      read() {
        const from = view.coordsAtPos(range.from, 1);
        const to = view.coordsAtPos(range.to, -1) ?? from;
        return from && { top: Math.min(from.top, to.top), bottom: Math.max(from.bottom, to.bottom), box: view.scrollDOM.getBoundingClientRect() };
      },
      write(piece) {
        if (!piece) return;
        const { top, bottom, box } = piece;
        if (top >= box.top && bottom <= box.bottom) return;
        // The piece's start, and as much of it as fits, in the middle of the editor.
        view.scrollDOM.scrollTop += (top + Math.min(bottom, top + box.height)) / 2 - (box.top + box.bottom) / 2;
      },
    });
    return true;
  });
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: text,
      extensions: [
        Prec.highest(keymap.of([{ key: 'Mod-Enter', run: () => (onrun(), true) }])),
        basicSetup,
        language ?? relquery(ontables),
        lintGutter(),
        piecefield,
        piecescroll,
        EditorView.updateListener.of((update) => { if (update.docChanged) onedit(); }),
        EditorView.lineWrapping,
        theme,
        // The text is a Tab stop as any editable text is; saying so tells checkers that the
        // scroller around it is reached by the keyboard.
        // The text is a Tab stop as any editable text is; saying so tells checkers that the
        // scroller around it is reached by the keyboard.
        EditorView.contentAttributes.of({ 'aria-label': label ?? 'Input file: the query on the first line, then the tables', tabindex: '0' }),
      ],
    }),
  });
  return {
    view,
    text: () => view.state.doc.toString(),
    // The text as the editor holds it (immutable: a later edit makes another), and whether
    // the editor still holds the text `doc`. Neither copies it: an input of 100,000 lines
    // costs no more than a short one.
    doc: () => view.state.doc,
    holds: (doc) => doc !== null && (view.state.doc === doc || view.state.doc.eq(doc)),
    // Replaces the whole text (an example, a file, a shared input), as one step that undo
    // takes back. The view is set up anew for it: an edit that replaces everything while the
    // editor is scrolled out of the window would keep the old text's lines in view, which map
    // to all of the new text's, and draw every one of them.
    settext(value) {
      const replaced = view.state.update({ changes: { from: 0, to: view.state.doc.length, insert: value } }).state;
      view.setState(replaced.update({ effects: settables.of(tablesof(replaced.doc)) }).state);
      view.scrollDOM.scrollTop = 0;
      view.dispatch(setDiagnostics(view.state, []));
      marked = false;
      onedit();
    },
    // The run's diagnostics, each with its place; notes with a place of their own are
    // underlined too, as hints.
    showdiagnostics(diagnostics) {
      const doc = view.state.doc;
      const marks = [];
      const add = (found, severity, message) => {
        const range = rangeof(doc, found.line, found.column, found.length);
        if (range) marks.push({ ...range, severity, message });
      };
      for (const found of diagnostics) {
        const notes = found.notes.map((note) => `note: ${note.message}`);
        add(found, found.level === 'note' ? 'info' : found.level, [found.message, ...notes].join('\n'));
        // A note at a place of its own gets its own underline; one at the same place is
        // already in the message above.
        for (const note of found.notes) {
          if (note.line !== found.line || note.column !== found.column) add(note, 'info', note.message);
        }
      }
      // None to show where none are shown: the editor is left as it is. An edit can take the
      // last underline away while the gutter keeps its marker, so `marked` remembers that
      // some were set.
      if (marks.length === 0 && !marked && diagnosticCount(view.state) === 0) return;
      marked = marks.length > 0;
      view.dispatch(setDiagnostics(view.state, marks));
    },
    // Marks a piece of the input and scrolls the editor to it, or clears the mark (null).
    showpiece(place) {
      const range = place && rangeof(view.state.doc, place.line, place.column, place.length);
      if (!range && view.state.field(piecefield).size === 0) return null;
      pieceonly = Boolean(range);
      view.dispatch({
        effects: [setpiece.of(range), ...(range ? [EditorView.scrollIntoView(EditorSelection.range(range.from, range.to))] : [])],
      });
      return range;
    },
    // Puts a text at the cursor (in place of the selection), and the focus in the editor.
    insert(text) {
      view.dispatch(view.state.replaceSelection(text));
      view.focus();
    },
    // Puts the cursor at a place and the focus in the editor.
    goto(place) {
      const range = rangeof(view.state.doc, place.line, place.column, place.length);
      if (!range) return;
      view.dispatch({ selection: { anchor: range.from, head: range.to }, scrollIntoView: true });
      view.focus();
    },
  };
}
