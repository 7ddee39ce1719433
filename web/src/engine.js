// The evaluator's WebAssembly module behind two calls: run(input bytes, options) gives the
// run's answer, steptable(index) the table of one of its steps. Shared by the page's worker
// and the Node.js tests.

// Texts in the answer are "byte strings": one character per byte (see relquery_wasm.cpp);
// the output file comes as its bytes. Either gives its bytes here.
export function bytesof(bytestring) {
  if (bytestring instanceof Uint8Array) return bytestring;
  const bytes = new Uint8Array(bytestring.length);
  for (let i = 0; i < bytestring.length; i++) bytes[i] = bytestring.charCodeAt(i);
  return bytes;
}

// The options of the page's runs: warnings are wanted there, to be underlined.
export const pageoptions = ['--warnings=always'];

const utf8 = new TextDecoder('utf-8');
const ascii = /^[\x00-\x7f]*$/;

// The text a person reads: UTF-8 decoded, invalid bytes shown as U+FFFD. ASCII, most names
// and values, reads as it is.
export function textof(bytestring) {
  if (typeof bytestring === 'string' && ascii.test(bytestring)) return bytestring;
  return utf8.decode(bytesof(bytestring));
}

// `module` is the instance that createRelquery() resolved to.
export function engine(module) {
  const encoder = new TextEncoder();
  const answerdecoder = new TextDecoder('latin1');
  // The JSON text the module wrote at `at`, parsed; the answer is plain ASCII, and HEAPU8 is
  // read after the call, as memory may grow.
  // Addresses and sizes come back as signed 32-bit numbers: past 2 GB of memory they read as
  // negative, so each is taken as unsigned.
  const readanswer = (at) => {
    const from = at >>> 0;
    return JSON.parse(answerdecoder.decode(module.HEAPU8.subarray(from, from + (module._relquery_answer_size() >>> 0))));
  };
  // The first `most` bytes of the last run's output file, a Uint8Array of their own.
  const outputbytes = (most) => {
    const at = module._relquery_output() >>> 0;
    return module.HEAPU8.slice(at, at + Math.min(most, module._relquery_output_size() >>> 0));
  };
  const relquery = {
    // input: a Uint8Array or a string (sent as UTF-8); options: command-line options such
    // as ['--explain']; keepsteps: keep every step's table for steptable(); queryfile: the
    // text (or bytes) of the query file that a --query option names. The answer's `output`
    // is the output file's first `outputstart` bytes (all of them unless it says otherwise),
    // a Uint8Array of its own, and `outputsize` their number in all; the module holds all of
    // them until output() takes them.
    start(input, options = [], keepsteps = false, outputstart = Infinity, queryfile = '') {
      const bytes = typeof input === 'string' ? encoder.encode(input) : input;
      const querybytes = typeof queryfile === 'string' ? encoder.encode(queryfile) : queryfile;
      const optionbytes = encoder.encode(options.join('\n') + '\0');
      const inputat = module._malloc(Math.max(bytes.length, 1)) >>> 0;
      const queryat = module._malloc(Math.max(querybytes.length, 1)) >>> 0;
      const optionsat = module._malloc(optionbytes.length) >>> 0;
      try {
        if (!inputat || !queryat || !optionsat) {
          return { status: 1, output: new Uint8Array(), outputsize: 0, out: '', err: 'Out of memory!', diagnostics: [], steps: [] };
        }
        module.HEAPU8.set(bytes, inputat);
        module.HEAPU8.set(querybytes, queryat);
        module.HEAPU8.set(optionbytes, optionsat);
        const answer = readanswer(module._relquery_run(inputat, bytes.length, queryat, querybytes.length, optionsat, keepsteps ? 1 : 0));
        answer.output = outputbytes(outputstart);
        answer.outputsize = module._relquery_output_size() >>> 0;
        return answer;
      } finally {
        for (const at of [inputat, queryat, optionsat]) if (at) module._free(at);
      }
    },
    // How deep a query line nests by the reader's rule (see relquery_query_depth): its
    // deepest level, or -1 past the deepest that the command line evaluates.
    depth(query) {
      const bytes = encoder.encode(query);
      const at = module._malloc(Math.max(bytes.length, 1)) >>> 0;
      if (!at) return null;
      try {
        module.HEAPU8.set(bytes, at);
        return module._relquery_query_depth(at, bytes.length);
      } finally {
        module._free(at);
      }
    },
    // The whole output file of the last start(), a Uint8Array of its own; the module lets go
    // of it.
    output() {
      const bytes = outputbytes(Infinity);
      module._relquery_release();
      return bytes;
    },
    // start() and output() at once: the answer with the whole output file.
    run(input, options = [], keepsteps = false, queryfile = '') {
      const answer = relquery.start(input, options, keepsteps, Infinity, queryfile);
      answer.output = relquery.output();
      return answer;
    },
    // The table of step `index` of the last run with keepsteps ({name, columns, rows,
    // values}: its first rows and the count of all), or null when it has no such step.
    steptable(index) {
      const table = readanswer(module._relquery_step_table(index));
      module._relquery_release();
      return table;
    },
  };
  return relquery;
}
